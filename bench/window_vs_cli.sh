#!/usr/bin/env bash
# The window against the command line on the same update, side by side: a 192 MiB image
# (`full-size`, the whole Kp700 module) through the virtual module, REPEATS times each,
# alternating. The window runs on a private Xvfb display and is driven as a user does
# (model, BROWSE, the file chooser), then timed from the UPDATE click to the program's
# end after the success text and a key press; corvane-update is timed as a whole run.
# Prints each run, the medians and the window's median over the command line's.
#   bench/window_vs_cli.sh BUILD_DIR [REPEATS]   (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: window_vs_cli.sh BUILD_DIR [REPEATS]}" && pwd)
repeats=${2:-5}
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$here/../scripts/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
start_display

demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module full-size)
image=$(sed -n 's/^image=//p' <<<"$out")

# elapsed: the seconds of the last run.
elapsed=""
seconds_since() { elapsed=$(awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'); }

window_run() {
  start_window "$demo" --virtual-module full-size
  wait_connected
  choose_model 5 # Kp700
  browse_file "$image"
  wait_for 10 "file version after choosing the image" file_version_shown
  sleep 0.5
  local start=$EPOCHREALTIME
  click 480 96 # UPDATE
  python3 "$here/window_success_watch.py" "$X" "$Y" 120 || fail "the window showed no success text"
  xdotool key a # any key ends the program after a successful update
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the window exited with status $status"
  seconds_since "$start"
}

cli_run() {
  local start=$EPOCHREALTIME
  "$build/corvane-update" --model Kp700 --file "$image" --workdir "$demo" --virtual-module full-size >/dev/null ||
    fail "corvane-update failed"
  seconds_since "$start"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

window_times=() cli_times=()
for run in $(seq 1 "$repeats"); do
  window_run
  window_times+=("$elapsed")
  cli_run
  cli_times+=("$elapsed")
  echo "run $run: window ${window_times[-1]} s, corvane-update $elapsed s"
done
w=$(printf '%s\n' "${window_times[@]}" | median)
c=$(printf '%s\n' "${cli_times[@]}" | median)
awk -v w="$w" -v c="$c" -v n="$repeats" \
  'BEGIN { printf "median of %d: window %.3f s, corvane-update %.3f s, window / corvane-update %.2f\n", n, w, c, w / c }'
