#!/usr/bin/env bash
# Runs one fuzzer over its seeds. Usage: run_fuzzer.sh FUZZER SEEDS SCRATCH RUNS
# New inputs go to SCRATCH, emptied first so every run starts from the seeds
# alone; an input that fails is kept beside it and named in the output.
set -euo pipefail
fuzzer=$1 seeds=$2 scratch=$3 runs=$4
rm -rf "$scratch"
mkdir -p "$scratch"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "$fuzzer" -runs="$runs" -seed=1 -timeout=20 -rss_limit_mb=1024 -print_funcs=0 \
    -artifact_prefix="$scratch-" "$scratch" "$seeds"
