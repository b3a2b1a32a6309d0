#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev libgl-dev libgtest-dev xvfb xauth)
packages+=(ccache)  # one compile of a source for every clone and build of it (scripts/compiler-cache.sh)
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest zip)  # Windows builds, their tests under Wine, their zips
packages+=(qt6-base-dev-tools ninja-build)  # the Qt kit for Windows, built from Debian's source (scripts/qt-mingw.sh)
packages+=(nsis x11-utils xdotool)  # the Windows installers; the window under Wine and Xvfb, found and clicked
packages+=(dbus-daemon dbus-bin at-spi2-core python3-pyatspi python3-xlib stress)  # the window's close under load (scripts/window-close.sh)
packages+=(libcli11-dev)  # command-line parsing of marrowfen-cli
packages+=(nlohmann-json3-dev)  # JSON: dump records and the command line's reports
packages+=(libgcrypt20-dev libgcrypt-mingw-w64-dev)  # SHA-256 of verifies and dumps, Linux and Windows
packages+=(dpkg-dev file lintian desktop-file-utils appstream)  # making and checking the Debian package
packages+=(wine32:i386)  # the 32-bit Windows build's tests, under 32-bit Wine (see below)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
installed() {  # package
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
update_needed=0

# 32-bit Wine needs i386 packages beside the machine's own.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    update_needed=1
fi

# A kernel without 32-bit support runs 32-bit Wine through QEMU's user-mode emulation
# (scripts/windows.sh registers it). The release's own QEMU (7.2) does not honour
# MAP_FIXED_NOREPLACE, which Wine 8 relies on to lay out its address space, so QEMU comes
# from the release's backports suite: an entry of ours, on the same archive as the
# machine's own entry for the release.
qemu=qemu-user
qemu_minimum=1:8.1
backports=/etc/apt/sources.list.d/marrowfen-backports.sources
if ! installed "$qemu" || dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$qemu")" lt "$qemu_minimum"; then
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ ! -f "$backports" ]; then
        entry=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
            awk -v release="$release" '$2 == release && $3 == "main" { print "Types: deb\nURIs: " $1 "\nSuites: " release "-backports\nComponents: main"; exit }')
        if [ -z "$release" ] || [ -z "$entry" ]; then
            echo "deps.sh: this machine's apt configuration names no Debian archive for its release '$release' with 'main'" >&2
            exit 1
        fi
        echo "$entry" | "${sudo_cmd[@]}" tee "$backports" >/dev/null
        update_needed=1
    fi
    packages+=("$qemu/$release-backports")
else
    packages+=("$qemu")
fi

missing=()
for package in "${packages[@]}"; do
    # A package named with its suite is wanted from there: absent, or too old here.
    [[ "$package" != */* ]] && installed "$package" || missing+=("$package")
done
if ((${#missing[@]})) || ((update_needed)); then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
