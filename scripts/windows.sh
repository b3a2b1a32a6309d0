#!/usr/bin/env bash
# The Windows part of the tests, in phases that scripts/test.sh times one by one (all
# but window32 when none is named):
#
#   build    the Qt kit for 64-bit Windows (scripts/qt-mingw.sh, cached machine-wide),
#            everything for 64-bit Windows against it, the window included
#            (build-win64/), and the simulator and marrowfen-cli for 32-bit Windows
#            (build-win32/), whose exports and calling convention are checked from
#            its files
#   test     the 64-bit tests under Wine (the window's on the offscreen platform)
#   test32   the 32-bit tests that need no Qt (the core, the simulator's 36 __stdcall
#            exports, marrowfen-cli.exe against the 32-bit simulator) under 32-bit Wine,
#            which runs through QEMU's user-mode emulation on a kernel without 32-bit
#            support; skipped, and said so, where neither runs (exit code 77)
#   window   the packed marrowfen.exe under Xvfb with the windows platform plugin:
#            Load DLL, Connect, a dump of 16 sectors through Wine's Save dialog,
#            compared with the chip's image
#   window32 the same with the 32-bit window under 32-bit Wine; it needs
#            MARROWFEN_I686_WINDOW=1, and is skipped as test32 is
#   package  per architecture the zip and the installer (NSIS), each checked for the
#            DLLs its programs import; the 64-bit installer is installed, started and
#            uninstalled under Wine
#
# MARROWFEN_I686_WINDOW=1 (scripts/release-windows.sh) builds the 32-bit Qt kit as well
# and the 32-bit window against it, and packs it into the i686 zip and installer.
# MARROWFEN_WINDOW_SCREENSHOT=FILE.png keeps a screenshot of the window's dump run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/compiler-cache.sh"
jobs=$(nproc)
version=$(sed -n 's/^project(Marrowfen VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
objdump=x86_64-w64-mingw32-objdump  # reads 32-bit and 64-bit files alike
i686_window=${MARROWFEN_I686_WINDOW:-0}
phases=("$@")
((${#phases[@]})) || phases=(build test test32 window package)
"$root/scripts/deps.sh"
skipped=77  # the exit code of a run whose 32-bit phases could not run here
unset DISPLAY WAYLAND_DISPLAY  # Wine's windows go to an X server of this run's, or none

wine_dir=/usr/lib/wine  # Debian keeps Wine's loaders out of PATH
wine32_loader=$wine_dir/wine

# With 32-bit Wine installed, a 64-bit prefix sets up its 32-bit half and starts 32-bit
# helpers now and then, each under emulation here and many times slower than the rest.
# The 64-bit phases run where the 32-bit loader cannot start (a program that exits at
# once is mounted over it, in a mount namespace of this run alone), as on a machine
# without 32-bit Wine; the 32-bit phases lift that again.
if [ -x "$wine32_loader" ] && [ -z "${MARROWFEN_WINE_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ] &&
    unshare --mount --propagation private true 2>/dev/null; then
    MARROWFEN_WINE_NAMESPACE=1 exec unshare --mount --propagation private "$BASH" "$0" "${phases[@]}"
fi
wine_for() {  # architecture: makes its loader startable, or not, for the phases that follow
    [ "${MARROWFEN_WINE_NAMESPACE:-}" = 1 ] || return 0
    if [ "$1" = i686 ]; then
        ! mountpoint -q "$wine32_loader" || umount "$wine32_loader"
    else
        mountpoint -q "$wine32_loader" || mount --bind "$(type -P false)" "$wine32_loader"
    fi
}

kit_of() {  # architecture: the Qt kit's folder, or nothing when no window is built for it
    if [ "$1" = x86_64 ] || [ "$i686_window" = 1 ]; then
        "$root/scripts/qt-mingw.sh" "$1" --print
    fi
}

build_for() {  # architecture build-folder [target...]; all targets by default
    local arch=$1 build=$2 targets=() options toolchain kit
    shift 2
    for target in "$@"; do targets+=(--target "$target"); done
    kit=$(kit_of "$arch")
    if [ -n "$kit" ]; then
        # Qt's toolchain file finds the kit and chain-loads ours.
        toolchain=$kit/lib/cmake/Qt6/qt.toolchain.cmake
        options=(-DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" -DMARROWFEN_GUI=ON)
    else
        toolchain=$root/cmake/mingw-w64-$arch.cmake
        options=(-DMARROWFEN_GUI=OFF)
    fi
    # CMake keeps the toolchain file a build folder was made with: a folder made with
    # another (another kit, or none) starts afresh.
    if [ -f "$build/CMakeCache.txt" ] &&
        ! grep -qxE "CMAKE_TOOLCHAIN_FILE(:[A-Z]+)?=$toolchain" "$build/CMakeCache.txt"; then
        rm -rf "$build"
    fi
    echo "-- Building for Windows $arch in $build${kit:+ against $kit}"
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${options[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DMARROWFEN_WERROR=ON -DCMAKE_UNITY_BUILD=ON "${compiler_cache[@]}" >/dev/null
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
# Every object of the simulator is read: a unity build compiles the export sources
# into objects named after their batch.
check_stdcall() {  # build-folder
    local decorated missing
    decorated=$(find "$1/sim" -name '*.obj' -exec i686-w64-mingw32-nm {} + |
        { grep -oP ' T _\K[A-Za-z]+(?=@[0-9]+$)' || true; } | sort -u)
    missing=$(comm -23 <(entry_points) <(echo "$decorated"))
    if [ -n "$missing" ]; then
        echo "FAILED: these entry points of the 32-bit simulator are not __stdcall:" $missing >&2
        return 1
    fi
    echo "the 32-bit simulator's 36 entry points are __stdcall"
}

imports_of() {  # program or library
    "$objdump" -p "$1" | sed -n 's/^\tDLL Name: //p'
}

# The libraries of Windows (10 and later, as Qt 6 needs) that Marrowfen, Qt and the compiler's
# runtime import.
system_library='(kernel32|msvcrt|ucrtbase|user32|gdi32|advapi32|authz|shcore|shell32|shlwapi|ole32|oleaut32|comdlg32|imm32|winmm|version|mpr|userenv|netapi32|ws2_32|bcrypt|uxtheme|dwmapi|wtsapi32|setupapi|d3d9|d3d11|d3d12|dxgi|d2d1|dwrite|opengl32|api-ms-win-[a-z0-9-]+)\.dll'

# Programs must run on a bare Windows: they import the system's own libraries and, in a
# zip, the DLLs that the zip carries beside the program (Qt's and the compiler's runtime).
check_imports() {  # folder-or-file [carried DLL...]
    local target=$1 failed=0 file dll
    shift
    local carried=" ${*,,} "
    while IFS= read -r file; do
        while IFS= read -r dll; do
            if ! grep -qiE "^$system_library\$" <<<"$dll" && [[ "$carried" != *" ${dll,,} "* ]]; then
                echo "FAILED: $file imports $dll, which is no system library${*:+ and not in the zip}" >&2
                failed=1
            fi
        done < <(imports_of "$file")
    done < <(find "$target" \( -name CMakeFiles -o -name googletest \) -prune -o \( -name '*.exe' -o -name '*.dll' \) -print)
    [ "$failed" -eq 0 ] && echo "every program and library in $target imports system libraries${*:+ and those beside it} only"
    return "$failed"
}

# The compiler's runtime DLLs, which the Qt kit's DLLs import (and so the window does).
runtime_folders() {  # architecture
    local dll path
    for dll in libstdc++-6.dll libwinpthread-1.dll; do
        path=$("$1-w64-mingw32-g++-posix" -print-file-name="$dll")
        if [ -f "$path" ]; then dirname "$(realpath "$path")"; fi
    done
}

# Copies beside the programs in folder the DLLs they and their plugins import, found in
# the folders given, and those that these import in turn. What none of the folders
# holds is left to the system (check_imports says whether it may be).
deploy_dlls() {  # folder search-folder...
    local folder=$1 file dll dir queue=()
    shift
    mapfile -t queue < <(find "$folder" -path "$folder/simulator" -prune -o \( -name '*.exe' -o -name '*.dll' \) -print)
    while ((${#queue[@]})); do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while IFS= read -r dll; do
            [ ! -e "$folder/$dll" ] || continue
            for dir in "$@"; do
                if [ -f "$dir/$dll" ]; then
                    cp "$dir/$dll" "$folder/"
                    queue+=("$folder/$dll")
                    break
                fi
            done
        done < <(imports_of "$file")
    done
}

# The zip's folder: the programs, and with the window Qt's libraries, the platform
# plugin and the Windows style, and the compiler's runtime; the simulator apart.
stage() {  # architecture build-folder tool-prefix stage-folder
    local arch=$1 build=$2 kit folder=$4
    kit=$(kit_of "$arch")
    rm -rf "$folder"
    mkdir -p "$folder/simulator"
    cp "$build/marrowfen-cli.exe" "$folder/"
    cp "$build/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$folder/simulator/"
    cp "$root/README.md" "$folder/"
    if [ -n "$kit" ]; then
        cp "$build/marrowfen.exe" "$folder/"
        mkdir -p "$folder/platforms" "$folder/styles"
        cp "$kit/plugins/platforms/qwindows.dll" "$folder/platforms/"
        cp "$kit/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
        local folders
        mapfile -t folders < <(runtime_folders "$arch")
        deploy_dlls "$folder" "$kit/bin" "${folders[@]}"
    fi
    find "$folder" \( -name '*.exe' -o -name '*.dll' \) -exec "$3-strip" --strip-debug {} +
}

# The uninstaller's lines: every file the installer puts down, then its folders, the
# deepest first.
uninstall_lines() {  # stage-folder
    (cd "$1" && find . -type f | sed 's|^\./||; s|/|\\|g' | sort | sed 's|.*|    Delete "$INSTDIR\\&"|')
    (cd "$1" && find . -mindepth 1 -type d | sed 's|^\./||; s|/|\\|g' | sort -r | sed 's|.*|    RMDir "$INSTDIR\\&"|')
}

package() {  # architecture build-folder tool-prefix
    local arch=$1 build=$2 name="marrowfen-$version-windows-$1" work carried
    work=$(mktemp -d)
    stage "$arch" "$build" "$3" "$work/$name"
    mapfile -t carried < <(cd "$work/$name" && find . -maxdepth 1 -name '*.dll' -printf '%f\n')
    # marrowfen-cli.exe and the simulator carry their runtime inside them.
    check_imports "$work/$name/marrowfen-cli.exe"
    check_imports "$work/$name/simulator"
    check_imports "$work/$name" "${carried[@]}"
    rm -f "$build/$name.zip"
    (cd "$work" && zip -qr "$build/$name.zip" "$name")
    echo "packed $build/$name.zip"
    if [ -f "$work/$name/marrowfen.exe" ]; then
        uninstall_lines "$work/$name" >"$work/files.nsh"
        makensis -V2 -WX -DVERSION="$version" -DARCH="$arch" -DSTAGE="$work/$name" -DFILES="$work/files.nsh" \
            -DOUTFILE="$build/marrowfen-$version-windows-$arch-setup.exe" "$root/packaging/windows/marrowfen.nsi"
        echo "made $build/marrowfen-$version-windows-$arch-setup.exe"
    fi
    rm -rf "$work"
}

# A Wine prefix per architecture for the whole run, each started once and stopped at the
# end: a 32-bit prefix for the 32-bit programs, so that the 64-bit one stays 64-bit alone.
declare -A prefix_of=()
use_wine() {  # architecture
    wine_for "$1"
    if [ "$1" = i686 ]; then wine=$wine32_loader; else wine=$wine_dir/wine64; fi
    if [ -n "${prefix_of[$1]:-}" ]; then
        WINEPREFIX=${prefix_of[$1]}
        return 0
    fi
    # No Mono or Gecko prompts, and no menu entries on this machine for Wine's shortcuts.
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-wine.XXXXXX")
    prefix_of[$1]=$WINEPREFIX
    cleanup+=("WINEPREFIX='$WINEPREFIX' '$wine_dir/wineserver' -k 2>/dev/null || true; rm -rf '$WINEPREFIX'")
    local started=$SECONDS
    if [ "$1" = i686 ]; then
        # The server makes the prefix, and makes it 32-bit only when told so.
        WINEARCH=win32 "$wine_dir/wineserver" -p
        WINEARCH=win32 env -u DISPLAY "$wine" wineboot --init >/dev/null 2>&1
        echo "-- the 32-bit Wine prefix was made in $((SECONDS - started)) s"
    else
        "$wine_dir/wineserver" -p
        env -u DISPLAY "$wine" wineboot --init >/dev/null 2>&1
    fi
}

# Whether 32-bit programs run here. A kernel without 32-bit support runs them through
# QEMU's user-mode emulator, registered with binfmt_misc for i386 programs; flag F opens
# the emulator once, at registration, for every later start. Without them the 32-bit
# phases are skipped, and why is in $why.
i386_entry=marrowfen-i386
i386_programs_run() {
    local qemu=/usr/bin/qemu-i386 binfmt=/proc/sys/fs/binfmt_misc sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
    wine_for i686
    if [ ! -x "$wine32_loader" ]; then
        why="32-bit Wine ($wine32_loader, Debian's wine32:i386) is not installed"
        return 1
    fi
    # The emulated processor is a Westmere: SSE 4.2, AES and carry-less multiplication,
    # no AVX (QEMU reads QEMU_CPU at every start, also through binfmt_misc; a native
    # 32-bit start ignores it). On QEMU's fullest processor the 32-bit window died at its
    # first drawing after Load DLL: Qt's AVX2 blending (vpmaskmovd) ends the program
    # under QEMU, reported by Wine as an illegal instruction; with only AVX2 left out,
    # Qt still hashed with VAES and AVX2 instructions and died at its start. The
    # programs pick their code paths at run time, so on a processor of one piece they
    # take the SSE ones, as on many a technician's 32-bit machine.
    export QEMU_CPU=${QEMU_CPU:-Westmere}
    ! "$wine32_loader" --version >/dev/null 2>&1 || return 0
    if [ ! -x "$qemu" ]; then
        why="this kernel runs no 32-bit programs, and QEMU's user-mode emulator $qemu (qemu-user) is not installed"
        return 1
    fi
    if [ ! -e "$binfmt/register" ] &&
        ! "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        why="this kernel runs no 32-bit programs, and binfmt_misc could not be mounted on $binfmt to run them through $qemu (it needs root)"
        return 1
    fi
    if [ ! -e "$binfmt/$i386_entry" ]; then
        # An i386 ELF program: 32-bit, little-endian, an executable or a shared object.
        local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
        local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
        if ! printf '%s' ":$i386_entry:M::$magic:$mask:$qemu:F" | "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null 2>&1; then
            why="this kernel runs no 32-bit programs, and $qemu could not be registered with binfmt_misc"
            return 1
        fi
        echo "-- registered $qemu with binfmt_misc for i386 programs ($binfmt/$i386_entry)"
    fi
    if ! "$wine32_loader" --version >/dev/null 2>&1; then
        why="32-bit Wine does not start, even through $qemu"
        return 1
    fi
}

cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT

# An X server of its own for the window under Wine.
start_xvfb() {
    local number
    for number in $(seq 90 150); do
        [ -e "/tmp/.X$number-lock" ] || break
    done
    Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    cleanup=("kill $! 2>/dev/null || true" "${cleanup[@]}")
    export DISPLAY=:$number
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "FAILED: Xvfb did not start on $DISPLAY" >&2
    return 1
}

# What Wine cannot show (named in the README's Windows section with the reasons).
left_out='UnwritableLog.*DiskFull|DumpFileNames.AReadIntoAnUnusableName|DumpFileNames.AWriteFromAFileThatCannotBeUsed|CommandLine.AnsweredWithoutADisplay|BadInput.IsRefusedBeforeAnythingIsLoaded|DumpConvert.AnOutputThatCannotBeCreatedIsTheUsersInput'

test_under_wine() {  # architecture build-folder [pattern of tests also left out]
    local arch=$1 build=$2 also=${3:+|$3}
    # The tests find Qt's DLLs in the kit and the compiler's runtime in its folders;
    # Qt finds its plugins beside its DLLs.
    local kit folders path=""
    kit=$(kit_of "$arch")
    mapfile -t folders < <(runtime_folders "$arch")
    for folder in ${kit:+"$kit/bin"} "${folders[@]}"; do path+="${path:+;}Z:$folder"; done
    (cd "$build" && WINEPATH=$path ctest --output-on-failure -j"$jobs" -E "$left_out$also")
    echo "-- marrowfen-cli.exe info, beside the simulated Kestrune.dll"
    local folder
    folder=$(mktemp -d)
    cp "$build/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$folder/"
    (cd "$folder" && "$wine" "$build/marrowfen-cli.exe" info)
    rm -rf "$folder"
}

# Under emulation every start of a Wine process costs seconds, so the 32-bit test
# programs run whole, one process each (CTest starts one per case), with the cases left
# out that CTest leaves out; test_cli, whose cases start marrowfen-cli.exe again and
# again, in shards beside the others. One more run at a time than there are cores:
# a start under Wine waits on its server as much as it computes.
test_programs_under_wine() {  # build-folder
    local build=$1 logs filter runs=() run program shard shards=4 failed=0 started=$SECONDS
    filter="-*$(sed 's/\.\*/*/g; s/|/*:*/g' <<<"$left_out")*"
    for program in "${i686_tests[@]}"; do
        if [ "$program" = test_cli ]; then
            for ((shard = 0; shard < shards; shard++)); do runs+=("$program $shard $shards"); done
        elif [ "$program" != test_crash_guard ]; then
            runs+=("$program 0 1")
        fi
    done
    logs=$(mktemp -d)
    for run in "${runs[@]}"; do
        while (($(jobs -rp | wc -l) > jobs)); do wait -n || true; done
        read -r program shard shards <<<"$run"
        (
            cd "$build/tests"
            status=0
            GTEST_SHARD_INDEX=$shard GTEST_TOTAL_SHARDS=$shards \
                "$wine" "$program.exe" --gtest_filter="$filter" >"$logs/$program.$shard.log" 2>&1 || status=$?
            echo "$status" >"$logs/$program.$shard.status"
        ) &
    done
    wait
    for run in "${runs[@]}"; do
        read -r program shard shards <<<"$run"
        if [ "$(cat "$logs/$program.$shard.status")" != 0 ]; then
            echo "FAILED: $program (shard $((shard + 1)) of $shards) under 32-bit Wine:" >&2
            grep -E '^\[  (FAILED|  OK) |Failure|error' "$logs/$program.$shard.log" | tail -n 40 >&2 || true
            tail -n 20 "$logs/$program.$shard.log" >&2
            failed=1
        else
            echo "$program$( ((shards == 1)) || echo " (shard $((shard + 1)) of $shards)"): $(grep -E '^\[  PASSED  \]' "$logs/$program.$shard.log" | tr -d '\r')"
        fi
    done
    # A crash must fail its program here too (the guard ends it with the fault's code).
    if (cd "$build/tests" && "$wine" test_crash_guard.exe >/dev/null 2>&1); then
        echo "FAILED: test_crash_guard.exe crashed on purpose and still exited with 0" >&2
        failed=1
    else
        echo "test_crash_guard: a crash fails its program"
    fi
    rm -rf "$logs"
    echo "-- the 32-bit test programs took $((SECONDS - started)) s"
    ((failed == 0)) || return 1
    echo "-- marrowfen-cli.exe info, beside the simulated Kestrune.dll"
    local folder
    folder=$(mktemp -d)
    cp "$build/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$folder/"
    (cd "$folder" && "$wine" "$build/marrowfen-cli.exe" info)
    rm -rf "$folder"
}

# Bytes inverted, as the simulator keeps them in its chip images (0xFF reads as 0x00).
invert_bytes() {
    local up="" down="" i
    for i in $(seq 0 255); do
        up+=$(printf '\\%03o' "$i")
        down+=$(printf '\\%03o' $((255 - i)))
    done
    tr "$up" "$down"
}

window_title="Marrowfen v$version"
sector_size=135168

# The program's windows on the screen (top-level windows: under Wine each is an X
# window of its own, with the process's id in _NET_WM_PID).
windows_of() {  # pid
    xdotool search --onlyvisible --pid "$1" 2>/dev/null || true
}

# Waits, a bounded time, for a window of the program that is none of the known ones,
# and prints its id. Wine's own dialogs (Save) have no title to find them by.
new_window_of() {  # pid seconds known-id...
    local pid=$1 deadline=$((SECONDS + $2)) window
    shift 2
    local known=" $* "
    while ((SECONDS < deadline)); do
        while IFS= read -r window; do
            [[ -z "$window" || "$known" == *" $window "* ]] || { echo "$window"; return 0; }
        done < <(windows_of "$pid")
        sleep 0.1
    done
    return 1
}

seconds_since() {  # EPOCHREALTIME: the seconds since then, to a tenth
    awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'
}

# Waits, a bounded time, until a command succeeds.
wait_until() {  # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Why a wait failed: the titles of the program's windows, and the log's end.
say_what_is_on_screen() {  # pid folder
    local window
    echo "the program's windows:" >&2
    while IFS= read -r window; do
        [ -z "$window" ] || echo "  $window '$(xdotool getwindowname "$window" 2>/dev/null)'" >&2
    done < <(windows_of "$1")
    tail -n 20 "$2/KestruneLog.txt" >&2 2>/dev/null || true
    echo "the run's folder is kept: $2" >&2
}

stop_program() {  # pid
    kill "$1" 2>/dev/null || true
    "$wine_dir/wineserver" -k 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Ends a run that failed: why, what was on the screen (once the program's id is known),
# and the program stopped.
give_up() {  # app pid-or-empty folder why
    echo "FAILED: $4" >&2
    [ -z "$2" ] || say_what_is_on_screen "$2" "$3"
    stop_program "$1"
    return 1
}

read_is_done() {  # folder
    [ -f "$1/dump.bin" ] && grep -qs "END DUMP READING PROCESS" "$1/KestruneLog.txt"
}

# The window from the packed folder, as a user starts it, on Wine's X11 desktop: Load DLL,
# Connect, Flash 1, and a dump of its first 16 sectors through the Flash Read dialog and
# Windows' own Save dialog; the dump must be the chip image's bytes.
dump_through_the_window() {  # stage-folder
    local program=$1/marrowfen.exe folder main pid reader dialog bytes=$((16 * sector_size))
    folder=$(mktemp -d)
    cp "$1/simulator/Kestrune.dll" "$1/simulator/KestruneSim.ini" "$folder/"
    mkdir "$folder/KestruneSim"
    head -c "$bytes" /dev/urandom >"$folder/KestruneSim/flash1.img"
    (
        cd "$folder"
        MARROWFEN_TEST_CLICKS="btnDLLLoad,btnKestruneConnect,rbtFlash1,btnFlashRead,edtAddress=0,edtSize=$bytes,btnSelectFile,btnOk" \
            exec "$wine" "$program"
    ) &
    local app=$! started=$EPOCHREALTIME
    main=$(timeout 120 xdotool search --sync --onlyvisible --name "^$window_title" | head -n 1) ||
        give_up "$app" "" "$folder" "marrowfen.exe showed no window titled '$window_title' within 120 s" || return 1
    pid=$(xdotool getwindowpid "$main")
    echo "-- the window was on the screen $(seconds_since "$started") s after its start"
    # The clicks open Flash Read and in it Select File, whose Save dialog is the window
    # of the program that comes next.
    if ! reader=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Flash Read$' | head -n 1) ||
        ! dialog=$(new_window_of "$pid" 60 "$main" "$reader"); then
        give_up "$app" "$pid" "$folder" "the window under Wine opened no Flash Read dialog with a Save dialog within 60 s each" ||
            return 1
    fi
    # Without a window manager, keys go to the window that has X's input focus.
    timeout 10 xdotool windowfocus --sync "$dialog" ||
        give_up "$app" "$pid" "$folder" "the Save dialog did not take the keyboard's focus" || return 1
    xdotool type --delay 10 "Z:${folder//\//\\}\\dump.bin"
    xdotool key Return
    started=$EPOCHREALTIME
    # The run's end: the dump is renamed into place before the log's trailer, and the
    # summary message box follows.
    if ! wait_until 120 read_is_done "$folder" ||
        ! new_window_of "$pid" 30 "$main" "$reader" "$dialog" >/dev/null; then
        give_up "$app" "$pid" "$folder" "the window's read of 16 sectors did not end with its message within 120 s" ||
            return 1
    fi
    echo "-- the read of 16 sectors ($((bytes / 1000)) kB) ended with its message $(seconds_since "$started") s after the Save dialog's Return"
    if [ -n "${MARROWFEN_WINDOW_SCREENSHOT:-}" ] && command -v import >/dev/null; then
        import -window root "$MARROWFEN_WINDOW_SCREENSHOT" && echo "screenshot: $MARROWFEN_WINDOW_SCREENSHOT"
    fi
    stop_program "$app"
    if ! cmp <(head -c "$bytes" "$folder/KestruneSim/flash1.img" | invert_bytes) "$folder/dump.bin"; then
        echo "FAILED: the window's dump of 16 sectors is not the chip's content" >&2
        tail -n 20 "$folder/KestruneLog.txt" >&2 || true
        return 1
    fi
    echo "the window (windows platform plugin) dumped 16 sectors of Flash 1 through Wine's Save dialog: the chip's bytes"
    rm -rf "$folder"
}

# The 64-bit installer as a user runs it, in a Wine prefix of its own: a silent install,
# the installed programs started, a silent uninstall that leaves nothing behind.
check_installer() {  # setup.exe
    local setup=$1 before after installed user key app
    local saved_prefix=$WINEPREFIX saved_home=$HOME
    # Wine links the user's Documents to the home folder: a home of its own keeps the
    # working folder that the installer makes off this machine's.
    HOME=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-home.XXXXXX")
    cleanup+=("rm -rf '$HOME'")
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-wine.XXXXXX")
    cleanup+=("WINEPREFIX='$WINEPREFIX' '$wine_dir/wineserver' -k 2>/dev/null || true; rm -rf '$WINEPREFIX'")
    "$wine" wineboot --init >/dev/null 2>&1
    "$wine_dir/wineserver" -w
    user=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
    installed=$user/AppData/Local/Programs/Marrowfen
    key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marrowfen'
    before=$(cd "$WINEPREFIX/drive_c" && { find -L . 2>/dev/null || true; } | sort)

    "$wine" "$setup" /S
    "$wine_dir/wineserver" -w
    for file in marrowfen.exe marrowfen-cli.exe Qt6Core.dll platforms/qwindows.dll uninstall.exe simulator/Kestrune.dll; do
        [ -f "$installed/$file" ] || { echo "FAILED: the installer put down no $file" >&2; return 1; }
    done
    [ ! -e "$user/Documents/Marrowfen/Kestrune.dll" ] || { echo "FAILED: the installer copied a driver" >&2; return 1; }
    [ -f "$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Marrowfen.lnk" ] ||
        { echo "FAILED: the installer made no Start-menu entry" >&2; return 1; }
    "$wine" reg query "$key" /v UninstallString >/dev/null 2>&1 ||
        { echo "FAILED: the installer made no uninstall entry" >&2; return 1; }
    local said
    said=$("$wine" "$installed/marrowfen-cli.exe" --version | tr -d '\r')
    grep -qF "$version" <<<"$said" || { echo "FAILED: installed marrowfen-cli.exe --version says '$said'" >&2; return 1; }
    echo "installed marrowfen-cli.exe --version: $said"
    (cd "$user/Documents/Marrowfen" && exec "$wine" "$installed/marrowfen.exe") &
    app=$!
    if ! timeout 120 xdotool search --sync --onlyvisible --name "^$window_title" >/dev/null; then
        echo "FAILED: the installed marrowfen.exe showed no window" >&2
        return 1
    fi
    echo "the installed marrowfen.exe shows its window"
    kill "$app" 2>/dev/null || true
    "$wine_dir/wineserver" -k 2>/dev/null || true
    wait "$app" 2>/dev/null || true

    "$wine" "$installed/uninstall.exe" /S
    "$wine_dir/wineserver" -w  # the uninstaller runs from a copy of itself
    if "$wine" reg query "$key" >/dev/null 2>&1; then
        echo "FAILED: the uninstall entry is still there" >&2
        return 1
    fi
    after=$(cd "$WINEPREFIX/drive_c" && { find -L . 2>/dev/null || true; } | sort)
    # Wine's own temporary files are no trace of the program.
    if ! diff <(grep -v '/Temp/' <<<"$before") <(grep -v '/Temp/' <<<"$after"); then
        echo "FAILED: the uninstall left the files above behind" >&2
        return 1
    fi
    echo "the silent uninstall removed every file and the uninstall entry"
    WINEPREFIX=$saved_prefix
    HOME=$saved_home
}

# The 32-bit test programs: those that need no Qt.
i686_tests=(test_driver test_session test_dump test_ecc test_flash test_flashcommands test_counter test_sim test_cli test_crash_guard)

start=$SECONDS
status=0
for phase in "${phases[@]}"; do
    case "$phase" in
        build)
            "$root/scripts/qt-mingw.sh" x86_64 >/dev/null
            build_for x86_64 "$root/build-win64"
            if [ "$i686_window" = 1 ]; then
                "$root/scripts/qt-mingw.sh" i686 >/dev/null
                build_for i686 "$root/build-win32" kestrune_sim marrowfen-cli marrowfen
            else
                # Nothing 32-bit runs here, so only what is checked and packed is built.
                build_for i686 "$root/build-win32" kestrune_sim marrowfen-cli
            fi
            echo "== Windows exports and calling convention"
            check_exports "$root/build-win32/sim/Kestrune.dll"
            check_stdcall "$root/build-win32"
            check_exports "$root/build-win64/sim/Kestrune.dll"
            ;;
        test)
            echo "== Windows x86_64 tests under Wine"
            use_wine x86_64
            test_under_wine x86_64 "$root/build-win64"
            ;;
        test32)
            echo "== Windows i686 tests under 32-bit Wine"
            if ! i386_programs_run; then
                echo "SKIPPED: the 32-bit tests did not run: $why" >&2
                status=$skipped
                continue
            fi
            build_for i686 "$root/build-win32" "${i686_tests[@]}"
            use_wine i686
            test_programs_under_wine "$root/build-win32"
            ;;
        window)
            use_wine x86_64
            echo "== The window under Wine and Xvfb, with the windows platform plugin"
            start_xvfb
            staged=$(mktemp -d)
            cleanup+=("rm -rf '$staged'")
            stage x86_64 "$root/build-win64" x86_64-w64-mingw32 "$staged/marrowfen"
            dump_through_the_window "$staged/marrowfen"
            ;;
        window32)
            if [ "$i686_window" != 1 ]; then
                echo "windows.sh: the phase window32 needs the 32-bit window: MARROWFEN_I686_WINDOW=1" >&2
                exit 2
            fi
            echo "== The 32-bit window under 32-bit Wine and Xvfb, with the windows platform plugin"
            if ! i386_programs_run; then
                echo "SKIPPED: the 32-bit window did not run: $why" >&2
                status=$skipped
                continue
            fi
            use_wine i686
            [ -n "${DISPLAY:-}" ] || start_xvfb
            staged32=$(mktemp -d)
            cleanup+=("rm -rf '$staged32'")
            stage i686 "$root/build-win32" i686-w64-mingw32 "$staged32/marrowfen"
            dump_through_the_window "$staged32/marrowfen"
            ;;
        package)
            echo "== Windows zips and installers"
            package x86_64 "$root/build-win64" x86_64-w64-mingw32
            package i686 "$root/build-win32" i686-w64-mingw32
            echo "== The 64-bit installer under Wine"
            use_wine x86_64
            [ -n "${DISPLAY:-}" ] || start_xvfb
            check_installer "$root/build-win64/marrowfen-$version-windows-x86_64-setup.exe"
            ;;
        *)
            echo "windows.sh: unknown phase $phase (build, test, test32, window, window32, package)" >&2
            exit 2
            ;;
    esac
done
echo "Windows part (${phases[*]}): $((SECONDS - start)) s"
exit "$status"
