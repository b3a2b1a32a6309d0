#!/usr/bin/env bash
# Builds Marrowfen, prepares the working folder work/ with the simulated programmer
# as Kestrune.dll and its settings, and starts Marrowfen there. Without a display it
# runs under xvfb-run. It builds only what it starts, in the same Release build as the
# test command, so that after the tests the window comes up in seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
MARROWFEN_TARGETS="marrowfen marrowfen-cli kestrune_sim" "$root/scripts/build.sh" "$root/build"

work="$root/work"
mkdir -p "$work"
cp "$root/build/sim/Kestrune.dll" "$work/Kestrune.dll"
[ -f "$work/KestruneSim.ini" ] || cp "$root/sim/KestruneSim.ini" "$work/KestruneSim.ini"

# Outside a login session (a root shell, a container) there is no runtime folder, and
# Qt would warn and fall back to a shared one: give the program a private one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-runtime.XXXXXX")
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

cd "$work"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$root/build/marrowfen"
else
    echo "No display: running under xvfb-run (nothing will be visible)."
    xvfb-run -a -s "-screen 0 1024x768x24" "$root/build/marrowfen"
fi
