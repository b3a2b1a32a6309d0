#!/usr/bin/env bash
# The window's test programs built with ThreadSanitizer and run: the runs there go on a
# worker thread while the window's thread goes on, and this watches what they share.
# Only those programs (and the simulated programmer they load) are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/compiler-cache.sh"
build=${1:-"$root/build-tsan"}
programs=(test_flashgui test_window test_mainwindow)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWFEN_WERROR=ON -DMARROWFEN_TSAN=ON -DCMAKE_UNITY_BUILD=ON "${compiler_cache[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}"
# Qt's own libraries are not built with ThreadSanitizer: tests/tsan.supp says what of
# theirs it cannot follow, and their own calls of the memory functions go unwatched.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1}
for program in "${programs[@]}"; do
    echo "-- $program"
    (cd "$build/tests" && QT_QPA_PLATFORM=offscreen "./$program" --gtest_brief=1)
done
