#!/usr/bin/env bash
# The window's close under load: starts Marrowfen from BUILD (default build/) against the
# simulated programmer TRIES times (default 20) under an Xvfb of its own, in a session
# bus of its own with the accessibility bus, while busy loops load every core. Each
# time it presses Load DLL and Connect through the accessibility bus, waits 0.5 to 1.5 s
# and sends the main window one WM_DELETE_WINDOW (scripts/window-close.py): Marrowfen
# must exit after that one close, every time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
tries=${2:-20}

if [ -z "${WINDOW_CLOSE_SESSION:-}" ]; then
    exec env WINDOW_CLOSE_SESSION=1 dbus-run-session -- "$0" "$build" "$tries"
fi

work=$(mktemp -d)
XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((300 + RANDOM % 300))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# Qt talks to the accessibility bus as it does beside a screen reader.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

# The load: one busy loop per core for as long as the tries take at most.
stress --cpu "$(nproc)" --timeout $((tries * 15)) >/dev/null 2>&1 &
pids+=($!)

cp "$build/sim/Kestrune.dll" "$root/sim/KestruneSim.ini" "$work/"
lost=0
for ((try = 1; try <= tries; try++)); do
    wait_seconds=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 0.5 + r / 32767 }')
    (cd "$work" && exec "$build/marrowfen" >"$work/try$try.log" 2>&1) &
    app=$!
    if outcome=$(/usr/bin/python3 "$root/scripts/window-close.py" "$app" "$wait_seconds" 10); then
        wait "$app" || true
    else
        lost=$((lost + 1))
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
        sed 's/^/    /' "$work/try$try.log" | tail -n 20
    fi
    echo "try $try (close after ${wait_seconds} s): $outcome"
done
echo "closed $((tries - lost)) of $tries times"
[ "$lost" -eq 0 ]
