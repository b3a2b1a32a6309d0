#!/usr/bin/env bash
# Builds Marrowfen for release and makes the Debian package marrowfen_<version>_<arch>.deb
# in the build folder: build-package/ without the tests by default, or the folder given
# (extra arguments go to CMake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(($#)) || set -- "$root/build-package" -DBUILD_TESTING=OFF
build=$1
shift
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr "$@"
rm -f "$build"/marrowfen_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/marrowfen_*.deb
