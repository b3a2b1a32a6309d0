#!/usr/bin/env bash
# Builds everything and runs every test through CTest: once as shipped, once more built
# with AddressSanitizer and UndefinedBehaviorSanitizer; then the Windows builds, with
# their tests under Wine (scripts/windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

run_suite() {
    local build=$1
    shift
    "$root/scripts/build.sh" "$build" "$@"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}

echo "== Tests"
run_suite "$root/build"
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite "$root/build-sanitize" -DMARROWFEN_SANITIZE=ON
echo "== Windows builds, and the 64-bit tests under Wine"
"$root/scripts/windows.sh"
