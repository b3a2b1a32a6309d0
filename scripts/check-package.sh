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
for file in usr/bin/marrowfen usr/share/applications/marrowfen.desktop \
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
lintian --fail-on error "$deb" 2> >(grep -v "running with root privileges" >&2) || fail "lintian reports errors"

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

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq marrowfen >/dev/null
! dpkg-query -W -f='${Status}' marrowfen 2>/dev/null | grep -q "install ok installed" || fail "marrowfen is still installed"
for file in /usr/bin/marrowfen /usr/share/marrowfen /usr/share/applications/marrowfen.desktop; do
    [ ! -e "$file" ] || fail "$file is left behind after removal"
done
echo "Package checks passed: contents, desktop entry, AppStream, lintian, install, --version, removal"
