#!/usr/bin/env bash
# Builds the Qt kit that the Windows window is built against: Debian's own source of
# qtbase, the same version as the host's Qt, cross-compiled with MinGW-w64 for one
# architecture (x86_64 or i686). Only what Marrowfen uses: Core, Gui, Widgets, the
# windows and offscreen platform plugins and the Windows styles.
#
# The kit is cached machine-wide in a folder named by Qt's version, the architecture
# and a digest of the options below, so a second run reuses it and a change of options
# makes a new one. It prints the kit's folder as its last line.
#
#   scripts/qt-mingw.sh ARCH            build (or reuse) the kit, print its folder
#   scripts/qt-mingw.sh ARCH --print    print the folder the kit has or would have
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: qt-mingw.sh x86_64|i686 [--print]}
case "$arch" in x86_64 | i686) ;; *) echo "qt-mingw.sh: unknown architecture $arch" >&2; exit 2 ;; esac
cache=${MARROWFEN_KIT_CACHE:-/var/cache/marrowfen}
host_arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)  # Debian's version, e.g. 6.4.2+dfsg-10
qt_upstream=${qt_version%%[+-]*}
[ "${2:-}" = --print ] || "$root/scripts/deps.sh"

# What the window does not use is left out: fewer steps, and no install of parts that
# were never built. OpenGL (loaded at run time) and Direct2D stay on: without them,
# Qt 6.4's Windows platform plugin does not build. Debian's source lacks the wintab
# headers, so tablet events are off.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF
    -DFEATURE_openglwidgets=OFF -DFEATURE_opengl=ON -DFEATURE_direct2d=ON
    -DFEATURE_tabletevent=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF
)
# The options, the compiler and this script name the kit.
compiler_version=$("$arch-w64-mingw32-g++-posix" -dumpversion 2>/dev/null || echo none)
digest=$(printf '%s\n' "${options[@]}" "$compiler_version" "$(sed -n '/^options=(/,/^)/p' "$0")" |
    sha256sum | cut -c1-10)
name="qt-$qt_upstream-$arch-w64-mingw32-$digest"
kit="$cache/$name"
if [ "${2:-}" = --print ]; then
    echo "$kit"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/$name.lock"
flock 9  # one build of a kit at a time; a second caller waits, then reuses it
if [ -f "$kit/.complete" ]; then
    echo "Qt kit (cached): $kit" >&2
    echo "$kit"
    exit 0
fi

start=$SECONDS
work="$cache/$name.build"
rm -rf "$work" "$kit"
mkdir -p "$work"

# Debian's source of qtbase, fetched through a deb-src entry beside the machine's own
# Debian entries: the same archive and suites, in a private apt folder.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    awk '$3 == "main" { print "Types: deb-src\nURIs: " $1 "\nSuites: " $2 "\nComponents: main\n" }' \
        >"$apt_dir/sources.list.d/marrowfen-src.sources"
if ! [ -s "$apt_dir/sources.list.d/marrowfen-src.sources" ]; then
    echo "qt-mingw.sh: this machine's apt configuration names no Debian archive with 'main'" >&2
    exit 1
fi
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
apt-get "${apt_options[@]}" update -qq
(cd "$work" && apt-get "${apt_options[@]}" source -qq "qt6-base=$qt_version" >/dev/null)
source_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
echo "-- qtbase $qt_version from Debian's source: $(( SECONDS - start )) s" >&2

# Configure against the host's Qt tools (moc, rcc, uic) from Debian's packages.
cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_INSTALL_PREFIX="$kit" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$host_arch/cmake" \
    "${options[@]}" >"$work/configure.log" 2>&1 || {
    tail -n 40 "$work/configure.log" >&2
    exit 1
}
echo "-- configured: $(( SECONDS - start )) s" >&2
cmake --build "$work/build" -j"$(nproc)"
cmake --install "$work/build" >/dev/null
touch "$kit/.complete"
rm -rf "$work"
echo "-- Qt kit for $arch built in $(( SECONDS - start )) s: $kit" >&2
echo "$kit"
