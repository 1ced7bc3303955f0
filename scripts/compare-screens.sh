#!/usr/bin/env bash
# Shows two builds of melvaro the same scenes under Xvfb at 1920 x 1080 and
# compares the screens pixel for pixel: the window as it starts, a crossover
# list dropped, the 通讯 menu, the port dialog and the effect panel. Prints the
# number of differing pixels per scene and exits 1 if any scene differs; the
# screenshots stay in OUT-DIR (default: a temporary folder, kept on a difference).
# Usage: scripts/compare-screens.sh OLD-MELVARO NEW-MELVARO [OUT-DIR]
set -euo pipefail
old=$1 new=$2
out=${3:-$(mktemp -d)}
mkdir -p "$out"
for tool in Xvfb xdotool import compare; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Scene name, then the points clicked one after the other (screen pixels).
scenes=(
    "start"
    "list-dropped 1300,557"
    "menu 115,11"
    "port-dialog 115,11 155,122"
    "effect-panel 1276,88"
)

shoot() { # program scene-clicks... -> png
    local program=$1 png=$2
    shift 2
    local tmp xvfb pid
    tmp=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.05; done
    local display=:$(head -n 1 "$tmp/display")
    mkdir "$tmp/home"
    env -i "PATH=$PATH" "HOME=$tmp/home" "DISPLAY=$display" "XDG_RUNTIME_DIR=$tmp/home" \
        LANG=C.UTF-8 "$program" 2>/dev/null &
    pid=$!
    sleep 4
    for point in "$@"; do
        DISPLAY=$display xdotool mousemove "${point%,*}" "${point#*,}" click 1
        sleep 1.5
    done
    DISPLAY=$display import -window root "$png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$tmp"
}

status=0
for scene in "${scenes[@]}"; do
    read -r name clicks <<<"$scene"
    read -r -a points <<<"${clicks:-}"
    shoot "$old" "$out/$name-old.png" "${points[@]}"
    shoot "$new" "$out/$name-new.png" "${points[@]}"
    differing=$(compare -metric AE "$out/$name-old.png" "$out/$name-new.png" \
                    "$out/$name-diff.png" 2>&1 >/dev/null || true)
    printf '%-14s %s differing pixels\n' "$name" "$differing"
    [[ $differing == 0 ]] || status=1
done
if ((status == 0)) && [[ -z ${3:-} ]]; then
    rm -rf "$out"
else
    echo "screenshots in $out"
fi
exit "$status"
