#!/usr/bin/env bash
# Builds Marrowfen, prepares the working folder work/ with the simulated programmer
# as Kestrune.dll and its settings, and starts Marrowfen there. Without a display it
# runs under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"

work="$root/work"
mkdir -p "$work"
cp "$root/build/sim/Kestrune.dll" "$work/Kestrune.dll"
[ -f "$work/KestruneSim.ini" ] || cp "$root/sim/KestruneSim.ini" "$work/KestruneSim.ini"

cd "$work"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$root/build/marrowfen"
else
    echo "No display: running under xvfb-run (nothing will be visible)."
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$root/build/marrowfen"
fi
