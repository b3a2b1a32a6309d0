#!/usr/bin/env bash
# Builds everything and runs every test through CTest: once as shipped (Release), then
# makes and checks the Debian package from that build, then runs every test once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer, then the window's tests
# built with ThreadSanitizer (its runs use a worker thread); last the Windows builds,
# with their tests under Wine (scripts/windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

run_suite() {
    local build=$1
    shift
    "$root/scripts/build.sh" "$build" "$@"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}

echo "== Tests (Release build)"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
echo "== Debian package: contents, lintian, install, run, removal"
"$root/scripts/check-package.sh" "$root/build"
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite "$root/build-sanitize" -DMARROWFEN_SANITIZE=ON
echo "== Window tests under ThreadSanitizer"
"$root/scripts/tsan.sh"
echo "== Windows builds, and the 64-bit tests under Wine"
"$root/scripts/windows.sh"
