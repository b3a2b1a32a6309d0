#!/usr/bin/env bash
# The Windows release: both Qt kits (64-bit and 32-bit, each cached machine-wide; a new
# one takes 20 to 35 minutes on two cores), the window for both architectures, the
# 32-bit files checked (exports, __stdcall, the DLLs every program imports), and per
# architecture the zip and the installer. The tests run as in scripts/test.sh: the
# 64-bit ones under Wine, the 32-bit ones under 32-bit Wine (through QEMU's user-mode
# emulation where the kernel runs no 32-bit code); and both windows are driven through a
# read of 16 sectors under Xvfb, each under its own Wine. At the end it prints how long
# each phase took. Phases named on the command line run alone (see scripts/windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export MARROWFEN_I686_WINDOW=1
if (($#)); then
    exec "$root/scripts/windows.sh" "$@"
fi
source "$root/scripts/phases.sh"
trap report_phases EXIT

windows=$root/scripts/windows.sh
timed apt "$root/scripts/deps.sh"
timed "Qt kit (x86_64)" "$root/scripts/qt-mingw.sh" x86_64 >/dev/null
timed "Qt kit (i686)" "$root/scripts/qt-mingw.sh" i686 >/dev/null
timed "Windows builds" "$windows" build
timed "Wine tests" "$windows" test
timed_script "Wine tests (32-bit)" "$windows" test32
timed "Window under Wine" "$windows" window
timed_script "Window (32-bit)" "$windows" window32
timed "Windows packages" "$windows" package
ls -l "$root"/build-win64/marrowfen-*-windows-* "$root"/build-win32/marrowfen-*-windows-*
end_phases
