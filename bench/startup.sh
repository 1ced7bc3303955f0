#!/usr/bin/env bash
# Start-up of melvaro against the minimal Qt program (bench/minimal_qt.cpp),
# both to their first paint, under one Xvfb at 1920 x 1080 with a fresh HOME.
# The two run as interleaved pairs (the order alternating from pair to pair),
# so that the load of a shared machine falls on both alike; the figures are
# the medians after the warm-up pairs:
#   CPU   user + system of the process, in milliseconds to the microsecond
#   wall  from start to exit
#   peak  maximum resident set
# (all three as the kernel counted them, through bench/timed_run)
# Usage: bench/startup.sh [BUILD-DIR]   (PAIRS=n, WARMUP=n; default 24 and 3;
# MELVARO=path times another build of the program against the same yardstick;
# BEFORE=path adds an earlier build to every round, interleaved with the two,
# and prints its figures beside them)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
melvaro=${MELVARO:-$build/app/melvaro}
minimal=$build/bench/minimal_qt
timed_run=$build/bench/timed_run
before=${BEFORE:-}
pairs=${PAIRS:-24}
warmup=${WARMUP:-3}
for program in "$melvaro" "$minimal" ${before:+"$before"} "$timed_run" Xvfb; do
    command -v "$program" >/dev/null || { echo "missing: $program" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.05; done
[[ -s $tmp/display ]] || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
mkdir "$tmp/home"
# Nothing of the caller's desktop session reaches the two programs.
run_env=(env -i "PATH=$PATH" "HOME=$tmp/home" "DISPLAY=:$(head -n 1 "$tmp/display")"
         QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "XDG_RUNTIME_DIR=$tmp/home")
chmod 700 "$tmp/home"

# One run: "cpu_ms wall_ms peak_kb" on stdout.
measure() {
    "${run_env[@]}" "$timed_run" -o "$tmp/run" "$@" >/dev/null 2>"$tmp/stderr" ||
        { echo "failed: $*" >&2; cat "$tmp/stderr" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %d\n", $1 / 1000, $2 / 1000, $3 }' "$tmp/run"
}

: >"$tmp/melvaro"
: >"$tmp/minimal"
: >"$tmp/before"
for ((i = 0; i < warmup + pairs; ++i)); do
    b=
    if ((i % 2 == 0)); then
        m=$(measure "$melvaro" --exit-after-paint)
        q=$(measure "$minimal")
        [[ -n $before ]] && b=$(measure "$before" --exit-after-paint)
    else
        [[ -n $before ]] && b=$(measure "$before" --exit-after-paint)
        q=$(measure "$minimal")
        m=$(measure "$melvaro" --exit-after-paint)
    fi
    if ((i >= warmup)); then
        echo "$m" >>"$tmp/melvaro"
        echo "$q" >>"$tmp/minimal"
        [[ -n $b ]] && echo "$b" >>"$tmp/before"
        paste -d ' ' <(echo "$m") <(echo "$q") >>"$tmp/pairs"
    fi
done

median() { # column of a file
    sort -n <(awk -v c="$2" '{ print $c }' "$1") |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The median of the pairs' own CPU ratios, beside the ratio of the medians.
awk '{ printf "%.4f\n", $1 / $4 }' "$tmp/pairs" >"$tmp/pair_ratios"

printf '%d pairs after %d warm-up pairs, Xvfb 1920x1080x24, fresh HOME\n' "$pairs" "$warmup"
ratio_table() { # name of the program, file of its figures
    local figures=$2
    printf '%-10s %12s %12s %8s\n' "median" "$1" "minimal_qt" "ratio"
    for column in "1 CPU_ms" "2 wall_ms" "3 peak_kB"; do
        set -- $column
        a=$(median "$figures" "$1")
        b=$(median "$tmp/minimal" "$1")
        awk -v n="$2" -v a="$a" -v b="$b" 'BEGIN { printf "%-10s %12.1f %12.1f %7.2fx\n", n, a, b, a / b }'
    done
}
ratio_table melvaro "$tmp/melvaro"
printf 'median of the pairs'"'"' CPU ratios: %.2fx\n' "$(median "$tmp/pair_ratios" 1)"
# How far the CPU ratio can be trusted: the pairs are drawn again with
# replacement, a thousand times, and the ratio of the medians taken each time;
# the middle 95 % of those ratios is printed. Two runs of one build against
# itself differ by a few per cent on a shared machine, so a ratio close to a
# target decides nothing unless the interval is on one side of it.
awk -v draws=1000 '
    function median(v, n,    i, j, t) {
        for (i = 2; i <= n; ++i) {
            t = v[i]
            for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]
            v[j + 1] = t
        }
        return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { m[NR] = $1; q[NR] = $4 }
    END {
        srand(1)
        for (d = 1; d <= draws; ++d) {
            for (i = 1; i <= NR; ++i) {
                k = int(rand() * NR) + 1
                a[i] = m[k]; b[i] = q[k]
            }
            r[d] = median(a, NR) / median(b, NR)
        }
        median(r, draws)
        printf "95%% interval of the CPU ratio (pairs redrawn %d times): %.2fx to %.2fx\n",
               draws, r[int(draws * 0.025) + 1], r[int(draws * 0.975)]
    }' "$tmp/pairs"
if [[ -n $before ]]; then
    ratio_table before "$tmp/before"
fi
