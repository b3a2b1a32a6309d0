#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools this machine lacks.
set -euo pipefail

packages=(cmake g++ make qt6-base-dev libgl-dev libgtest-dev xvfb xauth)
packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest zip)  # Windows builds, their tests under Wine, their zips
packages+=(qt6-base-dev-tools ninja-build)  # the Qt kit for Windows, built from Debian's source (scripts/qt-mingw.sh)
packages+=(nsis x11-utils xdotool)  # the Windows installers; the window under Wine and Xvfb, found and clicked
packages+=(dbus-daemon dbus-bin at-spi2-core python3-pyatspi python3-xlib stress)  # the window's close under load (scripts/window-close.sh)
packages+=(libcli11-dev)  # command-line parsing of marrowfen-cli
packages+=(nlohmann-json3-dev)  # JSON: dump records and the command line's reports
packages+=(libgcrypt20-dev libgcrypt-mingw-w64-dev)  # SHA-256 of verifies and dumps, Linux and Windows
packages+=(dpkg-dev file lintian desktop-file-utils appstream)  # making and checking the Debian package
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
