#!/usr/bin/env bash
# Whole-process timing of melvaro-ctl with hyperfine, against melvaro-sim
# --pace (the device's 9600 baud 8N2 line): start-up, a read, a write, and a
# write to eight devices at once. A read or a write is 109 bytes on the wire,
# 124.9 ms. Usage: bench/ctl_timing.sh [BUILD-DIR] (RUNS=n for more runs)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ctl=$build/ctl/melvaro-ctl
sim=$build/sim/melvaro-sim
runs=${RUNS:-30}
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

ports=()
for i in 1 2 3 4 5 6 7 8; do
    "$sim" --pace --log /dev/null </dev/null >"$tmp/sim$i" 2>&1 &
    pids+=($!)
done
for i in 1 2 3 4 5 6 7 8; do
    for _ in $(seq 100); do [[ -s $tmp/sim$i ]] && break; sleep 0.05; done
    ports+=("$(head -n 1 "$tmp/sim$i")")
done
"$ctl" --port "${ports[0]}" read -o "$tmp/set.vpz"
all=()
for port in "${ports[@]}"; do all+=(--port "$port"); done

hyperfine -N -w 3 -r "$runs" --export-markdown "$tmp/table.md" \
    -n "start-up (--version)" "$ctl --version" \
    -n "read" "$ctl --port ${ports[0]} read" \
    -n "write, 1 device" "$ctl --port ${ports[0]} write $tmp/set.vpz" \
    -n "write, 8 devices" "$ctl ${all[*]} write $tmp/set.vpz" >&2
cat "$tmp/table.md"
