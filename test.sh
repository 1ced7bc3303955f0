#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources, builds, and
# runs every test: the full build, then the core libraries under
# AddressSanitizer+UBSan and under ThreadSanitizer, then a short run of each
# fuzz target over its seeds.
set -uo pipefail
cd "$(dirname "$0")"
scripts/setup.sh || exit 1

passed=0 failed=0 status=0

echo "=== format"
if scripts/check-format.sh; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    status=1
fi

# run_tree DIR PREFIX CMAKE-OPTIONS...; PREFIX runs ctest (empty: none)
run_tree() {
    local dir=$1 prefix=$2; shift 2
    echo "=== build $dir"
    if ! scripts/build.sh "$dir" "$@"; then
        echo "build of $dir failed"
        status=1
        return
    fi
    echo "=== test $dir"
    local log
    log=$(mktemp)
    QT_QPA_PLATFORM=offscreen $prefix ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
    [[ $rc -eq 0 ]] || status=1
    rm -f "$log"
}

# ThreadSanitizer's runtime in GCC 12 cannot map its shadow memory with the
# kernel's high mmap randomisation; run those tests without ASLR.
tsan_prefix=""
if [[ $(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28) -gt 28 ]]; then
    tsan_prefix="setarch $(uname -m) -R"
fi

run_tree build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tree build-asan "" -DCMAKE_BUILD_TYPE=Debug -DMELVARO_CORE_ONLY=ON -DMELVARO_SANITIZE=address
run_tree build-tsan "$tsan_prefix" -DCMAKE_BUILD_TYPE=Debug -DMELVARO_CORE_ONLY=ON -DMELVARO_SANITIZE=thread
# libFuzzer comes with clang (scripts/setup.sh installs it).
if command -v clang++ >/dev/null; then
    run_tree build-fuzz "" -DCMAKE_CXX_COMPILER=clang++ -DMELVARO_FUZZ=ON
else
    echo "=== fuzz: skipped, clang++ is missing"
fi

echo
echo "total: $passed passed, $failed failed"
exit $status
