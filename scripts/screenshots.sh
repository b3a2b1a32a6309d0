#!/usr/bin/env bash
# Starts Marrowfen under Xvfb against the simulated programmer, goes through Load DLL,
# Connect and the choice of "Flash 0", and writes PNG screenshots of the main window and
# of each dialog and box into the folder given (default: screenshots/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/screenshots}")

"$root/scripts/deps.sh"
need=()
for tool in xdotool:xdotool import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
"$root/scripts/build.sh" "$root/build"

work=$(mktemp -d)
cp "$root/build/sim/Kestrune.dll" "$work/"
cp "$root/sim/KestruneSim.ini" "$work/"
mkdir -p "$out"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
(cd "$work" && exec "$root/build/marrowfen") &
app=$!
window=$(xdotool search --sync --onlyvisible --name "Marrowfen v1.42")

shoot() {  # name [window title]: that window alone, the main window by default
    sleep 0.6
    local id=$window
    [ $# -lt 2 ] || id=$(xdotool search --sync --onlyvisible --name "^$2\$" | tail -n 1)
    import -window "$id" "$out/$1.png"
    echo "wrote $out/$1.png"
}
click() {  # x y, in the main window's client coordinates
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.4
}
close_top() {  # the dialog or box on top: Escape
    xdotool key Escape
    sleep 0.4
}

shoot main-started
click 84 66     # Load DLL
click 84 213    # Connect
click 40 343    # Flash 0
shoot main-connected
for shot in "timeout 235 359 Timeout settings" "erase 711 263 Address to Erase" "read 611 263 Flash Read" \
            "write 611 311 Flash Write" "get-size 511 263 Marrowfen" "blank-check 711 311 Marrowfen" \
            "dev-enter 356 263 Marrowfen"; do
    read -r name x y title <<<"$shot"
    click "$x" "$y"
    shoot "$name" "$title"
    close_top
done
click 711 499   # View Dump…, then its Compare Dumps…
shoot view-dump "View Dump"
xdotool mousemove --window "$(xdotool search --onlyvisible --name '^View Dump$' | tail -n 1)" 662 21 click 1
shoot compare-dumps "Compare Dumps"
close_top
close_top
click 228 471   # Start Counter
shoot main-counter
