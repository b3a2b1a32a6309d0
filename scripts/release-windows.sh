#!/usr/bin/env bash
# The Windows release: both Qt kits (64-bit and 32-bit, each cached machine-wide; a new
# one takes 20 to 35 minutes on two cores), the window for both architectures, the
# 32-bit files checked (exports, __stdcall, the DLLs every program imports), and per
# architecture the zip and the installer. The 64-bit build's tests run under Wine as in
# scripts/test.sh; nothing 32-bit runs here (this kernel runs no 32-bit code).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
MARROWFEN_I686_WINDOW=1 "$root/scripts/windows.sh" "$@"
echo "Windows release: $((SECONDS - start)) s"
ls -l "$root"/build-win64/marrowfen-*-windows-* "$root"/build-win32/marrowfen-*-windows-*
