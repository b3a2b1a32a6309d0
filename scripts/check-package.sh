#!/usr/bin/env bash
# Makes the Debian package in the build folder given (default build-package/) and checks
# it as a user and a packager would: the files it holds, its desktop entry and metadata,
# lintian, then installing it with apt-get, running the installed programs and removing
# it again. It installs into this machine's /usr: a Marrowfen installed before is
# replaced, then removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-package}")
"$root/scripts/package.sh" "$@"
debs=("$build"/marrowfen_*.deb)
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "Checking $deb"

fail() {
    echo "check-package: $*" >&2
    exit 1
}

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for file in usr/bin/marrowfen usr/libexec/marrowfen/marrowfen-launcher usr/share/applications/marrowfen.desktop \
            usr/share/icons/hicolor/scalable/apps/marrowfen.svg \
            usr/share/metainfo/org.marrowfen.Marrowfen.metainfo.xml usr/share/man/man1/marrowfen.1.gz \
            usr/bin/marrowfen-cli usr/share/man/man1/marrowfen-cli.1.gz \
            usr/share/marrowfen/simulator/Kestrune.dll usr/share/marrowfen/simulator/KestruneSim.ini \
            usr/share/doc/marrowfen/copyright; do
    grep -qx "\./$file" <<<"$contents" || fail "the package lacks /$file"
done
for field in Maintainer Section Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/marrowfen.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/org.marrowfen.Marrowfen.metainfo.xml"
lintian --fail-on error,warning "$deb" 2> >(grep -v "running with root privileges" >&2) || fail "lintian reports errors or warnings"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
expect_version() {  # program: prints the package's version and exits 0
    local said
    said=$("$1" --version) || fail "$1 --version failed"
    grep -qF "$version" <<<"$said" || fail "$1 --version says '$said', not $version"
    echo "$1 --version: $said"
}
expect_version /usr/bin/marrowfen
if grep -qx "\./usr/bin/marrowfen-cli" <<<"$contents"; then
    expect_version /usr/bin/marrowfen-cli
fi
/usr/bin/marrowfen --help | grep -q -- "--version" || fail "marrowfen --help does not list --version"

# The menu's way in: the desktop entry's Exec line, as a new user with a home of their
# own, under Xvfb. The first start makes ~/Marrowfen with the simulated programmer, and
# the window carries its icon; a second start clicks Load DLL and Connect (the program's
# test hook), which the simulator's call journal, switched on in between, records.
menu_home=$(mktemp -d)
trap 'rm -rf "$unpacked" "$menu_home"' EXIT
mkdir -m 700 "$menu_home/runtime"  # a login session's runtime folder
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/marrowfen.desktop | sed 's/ *%[fFuUik]//g')
start_from_menu() {  # clicks, then the shell test that says the start has done its part
    HOME=$menu_home XDG_RUNTIME_DIR=$menu_home/runtime MARROWFEN_TEST_CLICKS=$1 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        $0 & program=$!
        for _ in $(seq 200); do
            window=$(xwininfo -root -tree | awk "/\"Marrowfen v/ { print \$1; exit }")
            if [ -n "$window" ] && eval "$1"; then
                xprop -id "$window" _NET_WM_ICON | head -c 60 > "$HOME/icon.txt"
                break
            fi
            sleep 0.1
        done
        kill "$program"; wait "$program" 2>/dev/null || true' "$exec_line" "$2"
}
folder=$menu_home/Marrowfen
start_from_menu "" "[ -e \"$folder/README.txt\" ]"
for file in Kestrune.dll KestruneSim.ini README.txt; do
    [ -f "$folder/$file" ] || fail "the menu's first start left no $file in ~/Marrowfen"
done
cmp -s "$folder/Kestrune.dll" /usr/share/marrowfen/simulator/Kestrune.dll || fail "~/Marrowfen/Kestrune.dll is not the simulator"
grep -q "_NET_WM_ICON(CARDINAL) = " "$menu_home/icon.txt" || fail "the window sets no _NET_WM_ICON: $(cat "$menu_home/icon.txt")"
echo "journal = journal.txt" >>"$folder/KestruneSim.ini"
start_from_menu "btnDLLLoad,btnKestruneConnect" "grep -q ^KestUsbOpen \"$folder/journal.txt\" 2>/dev/null"
grep -q "^KestUsbOpen() -> [1-9]" "$folder/journal.txt" || fail "Load DLL and Connect from the menu did not reach the simulator in ~/Marrowfen"
echo "Menu start: ~/Marrowfen made with the simulator, the window's icon set, Load DLL and Connect work there"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq marrowfen >/dev/null
! dpkg-query -W -f='${Status}' marrowfen 2>/dev/null | grep -q "install ok installed" || fail "marrowfen is still installed"
for file in /usr/bin/marrowfen /usr/share/marrowfen /usr/share/applications/marrowfen.desktop; do
    [ ! -e "$file" ] || fail "$file is left behind after removal"
done
echo "Package checks passed: contents, desktop entry, AppStream, lintian, install, --version, menu start, removal"
