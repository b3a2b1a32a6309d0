#!/usr/bin/env bash
# The Windows part of the tests: builds the core, the simulated programmer and the
# tests without Qt for 64-bit and 32-bit Windows with MinGW-w64 (build-win64/,
# build-win32/), runs the 64-bit tests under Wine, checks the 32-bit library's exports
# and every program's imports, and packs one zip per architecture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
version=$(sed -n 's/^project(Marrowfen VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
"$root/scripts/deps.sh"
objdump=x86_64-w64-mingw32-objdump  # reads 32-bit and 64-bit files alike

build_for() {  # architecture build-folder [target...]; all targets by default
    local arch=$1 build=$2 targets=()
    shift 2
    for target in "$@"; do targets+=(--target "$target"); done
    echo "-- Building for Windows $arch in $build"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DMARROWFEN_WERROR=ON -DMARROWFEN_GUI=OFF >/dev/null
    cmake --build "$build" -j"$jobs" "${targets[@]}"
}

# The entry points, read from the header the program resolves them with.
entry_points() {
    grep -oP '[ \t]X\(\K[A-Z][A-Za-z_]*(?=,)' "$root/driver/EntryPoints.h" | sort
}

check_exports() {  # library
    local exported
    exported=$("$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort)
    if [ "$exported" != "$(entry_points)" ] || [ "$(entry_points | wc -l)" -ne 36 ]; then
        echo "FAILED: $1 does not export exactly the 36 undecorated entry points:" >&2
        diff <(entry_points) <(echo "$exported") >&2 || true
        return 1
    fi
    echo "$1 exports the 36 entry points, undecorated"
}

# 32-bit: the entry points are __stdcall functions (decorated Name@bytes in the objects).
check_stdcall() {  # build-folder
    local decorated
    decorated=$(find "$1/sim" -name 'Exports*.obj' -exec i686-w64-mingw32-nm {} + |
        grep -oP ' T _\K[A-Za-z]+(?=@[0-9]+$)' | sort)
    if [ "$decorated" != "$(entry_points)" ]; then
        echo "FAILED: the 32-bit simulator's entry points are not all __stdcall" >&2
        return 1
    fi
    echo "the 32-bit simulator's 36 entry points are __stdcall"
}

# Programs must run on a bare Windows: nothing but the system's own libraries.
check_imports() {  # folder
    local failed=0 file dll
    while IFS= read -r file; do
        while IFS= read -r dll; do
            if ! grep -qiE '^(kernel32|msvcrt|ucrtbase|user32|advapi32|shell32|ole32|bcrypt|ws2_32|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dll"; then
                echo "FAILED: $file imports $dll, which is no system library" >&2
                failed=1
            fi
        done < <("$objdump" -p "$file" | sed -n 's/^\tDLL Name: //p')
    done < <(find "$1" \( -name CMakeFiles -o -name googletest \) -prune -o \( -name '*.exe' -o -name '*.dll' \) -print)
    [ "$failed" -eq 0 ] && echo "every program and library in $1 imports system libraries only"
    return "$failed"
}

package() {  # architecture build-folder tool-prefix
    local name="marrowfen-$version-windows-$1" stage
    stage=$(mktemp -d)
    mkdir -p "$stage/$name/simulator"
    if [ -f "$2/marrowfen-cli.exe" ]; then
        cp "$2/marrowfen-cli.exe" "$stage/$name/"
    fi
    cp "$2/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$stage/$name/simulator/"
    find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec "$3-strip" --strip-debug {} +
    cp "$root/README.md" "$stage/$name/"
    rm -f "$2/$name.zip"
    (cd "$stage" && zip -qr "$2/$name.zip" "$name")
    rm -rf "$stage"
    echo "packed $2/$name.zip"
}

# One Wine prefix for the whole run, started once and stopped at the end.
run_under_wine() {  # build-folder
    # Debian's wine64 keeps its loader out of PATH.
    wine_dir=$(dirname "$(dpkg -L wine64 | grep '/wine64$' | head -n 1)")
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-wine.XXXXXX")
    unset DISPLAY WAYLAND_DISPLAY
    trap '"$wine_dir/wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    "$wine_dir/wineserver" -p
    "$wine_dir/wine64" wineboot --init >/dev/null 2>&1
    (cd "$1" && ctest --output-on-failure -j"$jobs")
    if [ -f "$1/marrowfen-cli.exe" ]; then
        echo "-- marrowfen-cli.exe info, beside the simulated Kestrune.dll"
        local folder
        folder=$(mktemp -d)
        cp "$1/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$folder/"
        (cd "$folder" && "$wine_dir/wine64" "$1/marrowfen-cli.exe" info)
        rm -rf "$folder"
    fi
}

start=$SECONDS
build_for x86_64 "$root/build-win64"
# Nothing 32-bit runs here, so only what is checked and packed is built.
build_for i686 "$root/build-win32" kestrune_sim marrowfen-cli
echo "== Windows x86_64 tests under Wine"
run_under_wine "$root/build-win64"
echo "== Windows i686 exports and imports"
check_exports "$root/build-win32/sim/Kestrune.dll"
check_stdcall "$root/build-win32"
check_exports "$root/build-win64/sim/Kestrune.dll"
check_imports "$root/build-win32"
check_imports "$root/build-win64"
package x86_64 "$root/build-win64" x86_64-w64-mingw32
package i686 "$root/build-win32" i686-w64-mingw32
echo "Windows part: $((SECONDS - start)) s"
