#!/usr/bin/env bash
# ./run.sh in a copy whose set-up, build and program are stubs that log their
# calls: without a display it says so before installing or building
# anything; with one it builds only the program and starts it in demo mode.
# Usage: run_script_test.sh SOURCE-DIR
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$tmp/scripts" "$tmp/build/app"
cp "$source/run.sh" "$tmp/"
for stub in scripts/setup.sh scripts/build.sh build/app/melvaro; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$stub" "$tmp" >"$tmp/$stub"
    chmod +x "$tmp/$stub"
done

if env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/run.sh" 2>"$tmp/err"; then
    fail "run.sh without a display succeeded"
fi
grep -q "No display" "$tmp/err" || fail "no word about the display: $(cat "$tmp/err")"
[[ ! -e "$tmp/calls" ]] || fail "installed or built before saying there is no display: $(cat "$tmp/calls")"

DISPLAY=:99 "$tmp/run.sh" --extra
expected="scripts/setup.sh 
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo --target melvaro
build/app/melvaro --demo --extra"
[[ "$(cat "$tmp/calls")" == "$expected" ]] || fail "calls were: $(cat "$tmp/calls")"
echo "run.sh: ok"
