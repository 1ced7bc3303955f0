#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need.
# Runs as root (CI) or as a user with sudo; installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev libgl-dev qt6-qpa-plugins qt6-translations-l10n
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth imagemagick xdotool # running and looking at the windows without a display
    clang-format
    clang libclang-rt-dev # the fuzz targets (libFuzzer and its sanitizers)
    ser2net # devices on the network, and their tests
    fonts-wqy-zenhei fonts-liberation2
    libcli11-dev libtomlplusplus-dev
    libboost1.81-dev libboost-json1.81-dev libsodium-dev libssl-dev openssl # the venue service
    libsqlite3-dev sqlite3 # the venue's memory
    qtkeychain-qt6-dev # the window's API tokens in the desktop's secret store
    dpkg-dev fakeroot lintian file hyperfine bash-completion man-db
    nodejs chromium chromium-driver python3-selenium # the web page's tests in a real browser
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [[ $(id -u) -eq 0 ]]; then
        sudo=()
    elif command -v sudo >/dev/null; then
        sudo=(sudo)
    else
        echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
        exit 1
    fi
    # Another apt (an update running on the desktop) holds the package lock
    # for a while: wait for it rather than fail.
    wait=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -qq \
        --no-install-recommends "${missing[@]}"
fi

# The page's accessibility check loads axe-core from npm, at the version the
# lock file pins. Without npm the browser tests skip that check and say so.
web_tests="$(dirname "$0")/../tests/web"
if [[ ! -d "$web_tests/node_modules/axe-core" ]]; then
    if command -v npm >/dev/null; then
        (cd "$web_tests" && npm ci --no-audit --no-fund)
    else
        echo "npm is missing: the page's accessibility check (axe-core) will be skipped" >&2
    fi
fi
