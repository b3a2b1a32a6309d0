#!/usr/bin/env bash
# The menu's launcher as a menu user meets it, in homes of the test's: a simulator folder
# and a program of the test's stand in for the installed ones; the program notes where
# it was started and with what. Usage: LauncherTest.sh path/to/marrowfen-launcher.in
set -u
template=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

simulator=$scratch/simulator
mkdir "$simulator"
printf 'the simulated programmer\n' >"$simulator/Kestrune.dll"
printf 'timing = datasheet\n' >"$simulator/KestruneSim.ini"
program=$scratch/program
cat >"$program" <<'TEXT'
#!/bin/sh
{ pwd; echo "$@"; } >"$STARTED"
TEXT
chmod +x "$program"

launcher_with() {  # simulator folder -> a launcher made from the template
    local made=$scratch/launcher-$RANDOM
    sed -e "s|@MARROWFEN_SIMULATOR_PATH@|$1|" -e "s|@MARROWFEN_PROGRAM@|$program|" "$template" >"$made"
    echo "$made"
}
launcher=$(launcher_with "$simulator")

failures=0
fail() {
    echo "FAIL [$case]: $*"
    failures=$((failures + 1))
}

# A home of its own for each case; `prepare` runs in it before the launcher does, with
# $outside a folder beside the home.
run_case() {  # name, prepare, [launcher]
    case=$1
    home=$scratch/home-$1
    outside=$scratch/outside-$1
    folder=$home/Marrowfen
    mkdir -p "$home" "$outside"
    (cd "$home" && eval "$2")
    rm -f "$scratch/started"
    HOME=$home STARTED=$scratch/started sh "${3:-$launcher}" --first "two words" >"$scratch/said" 2>&1 </dev/null
    status=$?
    said=$(cat "$scratch/said")
    started_in=""
    started_with=""
    if [ -f "$scratch/started" ]; then
        started_in=$(sed -n 1p "$scratch/started")
        started_with=$(sed -n 2p "$scratch/started")
    fi
}

expect_started_in_folder() {
    [ "$status" -eq 0 ] || fail "exit status $status: $said"
    [ "$started_in" = "$folder" ] || fail "the program started in '$started_in', not in $folder"
    [ "$started_with" = "--first two words" ] || fail "the program got '$started_with'"
}

expect_only() {  # the names the folder holds, sorted
    local held
    held=$(cd "$folder" && ls -A | LC_ALL=C sort | tr '\n' ' ')
    [ "${held% }" = "$*" ] || fail "the folder holds '${held% }', not '$*'"
}

# The first start: the folder, the simulator and its settings, the note; nothing else.
run_case fresh ""
expect_started_in_folder
expect_only Kestrune.dll KestruneSim.ini README.txt
cmp -s "$folder/Kestrune.dll" "$simulator/Kestrune.dll" || fail "Kestrune.dll is not the simulator"
cmp -s "$folder/KestruneSim.ini" "$simulator/KestruneSim.ini" || fail "KestruneSim.ini is not the simulator's"
grep -q "^Marrowfen's working folder$" "$folder/README.txt" || fail "README.txt is not the note"
[ "$(stat -c %a "$folder/Kestrune.dll")" = 644 ] || fail "Kestrune.dll has mode $(stat -c %a "$folder/Kestrune.dll")"
[ -z "$said" ] || fail "a clean start said '$said'"

# A dangling symlink in the folder is never written through, to a place outside it.
run_case dangling-readme 'mkdir Marrowfen && ln -s "$outside/README.txt" Marrowfen/README.txt && echo mine >"$outside/sim.ini" && ln -s "$outside/sim.ini" Marrowfen/KestruneSim.ini'
expect_started_in_folder
[ ! -e "$outside/README.txt" ] || fail "the launcher wrote README.txt outside the folder"
[ "$(cat "$outside/sim.ini")" = mine ] || fail "the launcher wrote KestruneSim.ini outside the folder"
[ "$(readlink "$folder/README.txt")" = "$outside/README.txt" ] || fail "README.txt's symlink was replaced"
cmp -s "$folder/Kestrune.dll" "$simulator/Kestrune.dll" || fail "Kestrune.dll is not the simulator"

# A vendor library on a drive that is not mounted: the symlink stays, and the program
# starts, so that its Load DLL says what is missing.
run_case dangling-library 'mkdir Marrowfen && ln -s "$outside/unmounted/Kestrune.dll" Marrowfen/Kestrune.dll'
expect_started_in_folder
[ "$(readlink "$folder/Kestrune.dll")" = "$outside/unmounted/Kestrune.dll" ] || fail "Kestrune.dll's symlink was replaced"
[ ! -e "$outside/unmounted" ] || fail "the launcher wrote through Kestrune.dll's symlink"
expect_only Kestrune.dll

# A copy that fails leaves no half of a file, says why, and the program still starts.
run_case no-simulator "" "$(launcher_with "$scratch/no-such-folder")"
expect_started_in_folder
expect_only
grep -q "cannot copy the simulated programmer" <<<"$said" || fail "the failed copy said '$said'"

# Without its folder the program starts in an empty one, never in the home folder, whose
# Kestrune.dll nobody chose; that one is gone afterwards.
run_case no-folder 'touch Marrowfen && echo untrusted >Kestrune.dll'
[ "$status" -eq 0 ] || fail "exit status $status: $said"
[ -n "$started_in" ] || fail "the program did not start: $said"
[ "$started_in" != "$home" ] && [ "$started_in" != "$folder" ] || fail "the program started in $started_in"
[ ! -e "$started_in" ] || fail "the empty folder $started_in is left behind"
[ "$started_with" = "--first two words" ] || fail "the program got '$started_with'"
grep -q "cannot make the working folder" <<<"$said" || fail "the lost folder said '$said'"

[ "$failures" -eq 0 ] || exit 1
echo "launcher: every case passed"
