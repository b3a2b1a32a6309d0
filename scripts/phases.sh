# Sourced by scripts/test.sh and scripts/release-windows.sh: runs steps as timed phases
# and prints, at the script's end, how long each took and which were skipped.
phases=()
phases_start=$SECONDS
timed() {  # phase-name command...
    local started=$SECONDS
    "${@:2}"
    phases+=("$(printf '%-22s %5d s' "$1" $((SECONDS - started)))")
}
# A script that this machine cannot run says why and exits with 77: its phase is listed
# as skipped, never as passed, and the run ends with 77 too. (Only for scripts: a
# function called before || would carry on past its own failures.)
skipped_phases=0
timed_script() {  # phase-name script...
    local started=$SECONDS status=0
    "${@:2}" || status=$?
    ((status == 0 || status == 77)) || exit "$status"
    ((status == 0)) || skipped_phases=$((skipped_phases + 1))
    phases+=("$(printf '%-22s %5d s' "$1" $((SECONDS - started)))$( ((status == 0)) || echo "  SKIPPED")")
}
report_phases() {
    ((${#phases[@]})) || return 0
    echo "== Time per phase"
    printf '  %s\n' "${phases[@]}"
    echo "  total                  $((SECONDS - phases_start)) s"
    ((skipped_phases == 0)) || echo "SKIPPED: $skipped_phases phase(s) could not run on this machine (see above)" >&2
}
# The run's exit code: 77 when a phase was skipped and nothing failed.
end_phases() {
    ((skipped_phases == 0)) || exit 77
}
