#!/usr/bin/env bash
# Installs what is missing, builds and starts Melvaro.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [[ -x build/app/melvaro ]]; then
    exec build/app/melvaro --demo "$@"
fi
# Until the desktop program exists: start the virtual pre-amplifier.
echo "Starting melvaro-sim, the virtual pre-amplifier. Its first line is the device path."
echo "Talk to it from another terminal, for example:"
echo "    stty -F /tmp/melvaro-sim raw -echo 9600 cstopb && printf '{read}' > /tmp/melvaro-sim"
echo "    cat /tmp/melvaro-sim | od -c"
exec build/sim/melvaro-sim --link /tmp/melvaro-sim "$@"
