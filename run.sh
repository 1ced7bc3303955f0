#!/usr/bin/env bash
# Installs what is missing, builds and starts Melvaro.
set -euo pipefail
cd "$(dirname "$0")"
# Said before anything is installed or built: without a display there is
# nothing to show the program on.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display to show the program on (DISPLAY is not set)." >&2
    echo "Run it from a desktop session, over ssh -X, or under Xvfb: xvfb-run -s '-screen 0 1920x1080x24' ./run.sh" >&2
    exit 1
fi
scripts/setup.sh
# The same tree as ./test.sh's, but only the program and the simulator it
# starts in demo mode: the tests and benchmarks are built when they run.
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo --target melvaro
# Demo mode: melvaro-sim, the virtual pre-amplifier, answers on COM1. Without
# --demo (build/app/melvaro) the program talks to the real device.
exec build/app/melvaro --demo "$@"
