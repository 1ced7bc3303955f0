#!/usr/bin/env bash
# Checks that every tracked C/C++ source is formatted as .clang-format says.
# Prints the files that are not and exits 1 if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "format: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
if ((${#files[@]} == 0)); then
    echo "format: no tracked C/C++ sources found (not a git checkout?)" >&2
    exit 1
fi
# One clang-format for all files; it names each place that differs.
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) && rc=0 || rc=$?
mapfile -t unformatted < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" |
                           cut -d: -f1 | sort -u)
if ((rc != 0 && ${#unformatted[@]} == 0)); then
    echo "format: clang-format failed:" >&2
    echo "$report" >&2
    exit 1
fi
if ((${#unformatted[@]})); then
    echo "format: ${#unformatted[@]} of ${#files[@]} files differ from clang-format" \
         "(fix with: clang-format -i FILE):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
echo "format: ${#files[@]} files formatted"
