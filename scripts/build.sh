#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh DIR [cmake options...]
# [--target NAME...]: with targets, only those (and what they need) are built.
# The tree is configured afresh whenever the options differ from those of its
# last configure, so a changed or dropped option never lingers in the cache.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
options=() targets=()
while (($#)); do
    if [[ $1 == --target && $# -ge 2 ]]; then
        targets+=(--target "$2")
        shift 2
    else
        options+=("$1")
        shift
    fi
done
stamp="$dir/melvaro-configure-options"
wanted=$(printf '%q ' -G Ninja "${options[@]}")
if [[ ! -f "$dir/build.ninja" || ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
    rm -f "$stamp"
    fresh=()
    [[ -f "$dir/CMakeCache.txt" ]] && fresh=(--fresh)
    cmake "${fresh[@]}" -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    printf '%s' "$wanted" >"$stamp"
fi
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
