#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks what it holds and that
# lintian finds no error, then unpacks it into a temporary folder and runs
# the three programs, the manual pages and the shell completion from there.
# The menus must show Chinese with the fonts of the package's dependencies
# alone: MENU-FONT-CHECK (tests/packaging/menu_font_check.cpp) lays the menu
# captions out under a fontconfig that knows only those fonts.
# Usage: package_test.sh BUILD-DIR MENU-FONT-CHECK
set -euo pipefail
build=$1
font_check=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB -B "$tmp" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/melvaro_*_amd64.deb)

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in \
    ./usr/bin/melvaro ./usr/bin/melvaro-ctl ./usr/bin/melvaro-sim \
    ./usr/share/applications/melvaro.desktop \
    ./usr/share/mime/packages/melvaro-vpz.xml \
    ./usr/share/icons/hicolor/64x64/apps/melvaro.png \
    ./usr/share/icons/hicolor/256x256/apps/melvaro.png \
    ./usr/share/man/man1/melvaro.1.gz ./usr/share/man/man1/melvaro-ctl.1.gz \
    ./usr/share/man/man1/melvaro-sim.1.gz \
    ./usr/sbin/melvarod ./usr/share/man/man8/melvarod.8.gz \
    ./etc/melvaro/melvarod.toml ./lib/systemd/system/melvarod.service \
    ./usr/share/bash-completion/completions/melvaro-ctl \
    ./usr/share/doc/melvaro/copyright ./usr/share/doc/melvaro/changelog.gz \
    ./usr/share/melvaro/web/index.html ./usr/share/melvaro/web/js/app.js; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

# Found by dpkg-shlibdeps from the programs themselves.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 libsodium23 libssl3 adduser; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# A CJK face for the menus and the panels, and the Latin face the panels name.
grep -Eq '(^|, )fonts-wqy-zenhei \| fonts-noto-cjk(,|$)' <<<"$depends" ||
    fail "Depends lacks a CJK font: $depends"
grep -q '\bfonts-liberation2\b' <<<"$depends" || fail "Depends lacks fonts-liberation2: $depends"

# A fontconfig that knows the font files of the given installed packages only.
fonts_conf() {
    local conf=$1
    shift
    {
        echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
        for package in "$@"; do
            dpkg -L "$package" | grep -E '\.(ttf|ttc|otf)$' | xargs -r -n1 dirname
        done | sort -u | sed 's|.*|<dir>&</dir>|'
        echo "<cachedir>$tmp/fontcache</cachedir></fontconfig>"
    } >"$conf"
}
# Of each dependency the installed alternative (the first one installed).
font_packages=()
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
    IFS='|' read -ra alternatives <<<"$entry"
    for alternative in "${alternatives[@]}"; do
        name=$(awk '{print $1}' <<<"$alternative")
        [[ $name == fonts-* ]] || continue
        if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
            font_packages+=("$name")
            break
        fi
    done
done
fonts_conf "$tmp/fonts.conf" "${font_packages[@]}"
FONTCONFIG_FILE=$tmp/fonts.conf "$font_check" >"$tmp/fonts.log" 2>&1 ||
    { cat "$tmp/fonts.log"; fail "the menus show boxes with the fonts of Depends (${font_packages[*]})"; }
# Without the CJK face the same check must see boxes, or it proves nothing.
fonts_conf "$tmp/latin.conf" fonts-liberation2
if FONTCONFIG_FILE=$tmp/latin.conf "$font_check" >"$tmp/latin.log" 2>&1; then
    cat "$tmp/latin.log"
    fail "the menu font check sees no boxes even without a CJK font"
fi

if ! lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then
    cat "$tmp/lintian.log"
    fail "lintian reports errors"
fi

# The example configuration is a conffile, and the unit runs the service hardened.
dpkg-deb -I "$deb" conffiles | grep -qxF /etc/melvaro/melvarod.toml || fail "conffiles"

root=$tmp/root
dpkg -x "$deb" "$root"
mime=$root/usr/share/mime/packages/melvaro-vpz.xml
grep -qF '<comment>Melvaro parameter set</comment>' "$mime" || fail "English MIME description"
grep -qF '<comment xml:lang="zh_CN">Melvaro 参数文件</comment>' "$mime" ||
    fail "Chinese MIME description"
bin=$root/usr/bin
unit=$root/lib/systemd/system/melvarod.service
for setting in User=melvarod SupplementaryGroups=dialout ProtectSystem=strict \
    NoNewPrivileges=yes PrivateTmp=yes "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"; do
    grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
for setting in LimitNOFILE=8192 DevicePolicy=closed ProtectProc=invisible ProcSubset=pid; do
    grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
if command -v systemd-analyze >/dev/null; then
    sed "s|/usr/sbin/melvarod|$root/usr/sbin/melvarod|" "$unit" >"$tmp/melvarod.service"
    if systemd-analyze verify "$tmp/melvarod.service" 2>&1 | grep -v "not executable\|No such file\|man melvarod" | grep .; then
        fail "systemd-analyze verify"
    fi
    # systemd's own measure of what the service could reach, 0 (none) to 10.
    exposure=$(systemd-analyze security --offline=true "$tmp/melvarod.service" 2>/dev/null |
        sed -n 's/.*Overall exposure level for melvarod.service: \([0-9.]*\).*/\1/p')
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.6) }' ||
        fail "the unit's exposure is ${exposure:-unknown}, more than 1.6"
fi
[[ $("$root/usr/sbin/melvarod" --version) == "melvarod 1.02" ]] || fail "melvarod --version"
# The shipped configuration is valid as it is.
sed "s|/etc/melvaro/users|$tmp/users|; s|/var/lib/melvaro/|$tmp/|" "$root/etc/melvaro/melvarod.toml" \
    >"$tmp/melvarod.toml"
"$root/usr/sbin/melvarod" --config "$tmp/melvarod.toml" --check >/dev/null ||
    fail "the shipped melvarod.toml"
[[ $("$bin/melvaro-ctl" --version) == "melvaro-ctl 1.02" ]] || fail "melvaro-ctl --version"
"$bin/melvaro-ctl" --help | grep -q "^Usage: melvaro-ctl" || fail "melvaro-ctl --help"
"$bin/melvaro-sim" --help | grep -q "^Usage: melvaro-sim" || fail "melvaro-sim --help"
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/melvaro" --help | grep -q "^Usage: melvaro" ||
    fail "melvaro --help"

# The packaged command line against the packaged simulator.
coproc SIM { exec "$bin/melvaro-sim" --log /dev/null; }
read -r -t 10 device <&"${SIM[0]}" || fail "melvaro-sim printed no device"
"$bin/melvaro-ctl" --port "$device" get micVolume | grep -q "^micVolume  *0 dB  *99$" ||
    fail "melvaro-ctl get against melvaro-sim"
kill "$SIM_PID"

for page in man1/melvaro.1 man1/melvaro-ctl.1 man1/melvaro-sim.1 man8/melvarod.8; do
    MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" 2>&1 | grep -q "^NAME" ||
        fail "man page $page"
done

# Completion of commands and of parameter names (which asks melvaro-ctl).
complete_line() {
    PATH=$bin:$PATH bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_WORDS=($2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$2"; COMP_POINT=${#COMP_LINE}
        _melvaro_ctl melvaro-ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' 2>/dev/null _ "$root/usr/share/bash-completion/completions/melvaro-ctl" "$1"
}
[[ $(complete_line "melvaro-ctl st") == store ]] || fail "completion of a command"
[[ $(complete_line "melvaro-ctl --port COM1 set micV") == "micVolume=" ]] ||
    fail "completion of a name: $(complete_line "melvaro-ctl --port COM1 set micV")"
echo "package: $(basename "$deb"), $(wc -c <"$deb") bytes, Depends: $depends"
