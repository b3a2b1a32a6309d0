#!/usr/bin/env bash
# Builds everything and runs every test through CTest: once as shipped (Release), then
# closes that build's window 20 times under load (scripts/window-close.sh), then
# makes and checks the Debian package from that build, then runs every test once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer, then the window's tests
# built with ThreadSanitizer (its runs use a worker thread); last the Windows part
# (scripts/windows.sh): the Qt kit, the Windows builds, their tests under Wine (the
# 32-bit ones under 32-bit Wine, through QEMU where the kernel runs no 32-bit code), the
# window under Xvfb, the zips and the installers. At the end it prints how long each
# phase took, and which were skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/phases.sh"
trap report_phases EXIT

run_suite() {
    local build=$1
    shift
    "$root/scripts/build.sh" "$build" "$@"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}
linux_builds() {
    echo "== Tests (Release build)"
    run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
    echo "== The window's close under load, through the accessibility bus, 20 times"
    "$root/scripts/window-close.sh" "$root/build" 20
    echo "== Debian package: contents, lintian, install, run, removal"
    "$root/scripts/check-package.sh" "$root/build"
}
sanitizers() {
    echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
        UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        run_suite "$root/build-sanitize" -DMARROWFEN_SANITIZE=ON -DMARROWFEN_BENCHMARKS=OFF
    echo "== Window tests under ThreadSanitizer"
    "$root/scripts/tsan.sh"
}

timed apt "$root/scripts/deps.sh"
timed "Qt kit (x86_64)" "$root/scripts/qt-mingw.sh" x86_64 >/dev/null
timed "Linux builds" linux_builds
timed sanitizers sanitizers
timed "Windows builds" "$root/scripts/windows.sh" build
timed "Wine tests" "$root/scripts/windows.sh" test
timed_script "Wine tests (32-bit)" "$root/scripts/windows.sh" test32
timed "Window under Wine" "$root/scripts/windows.sh" window
timed "Windows packages" "$root/scripts/windows.sh" package
end_phases
