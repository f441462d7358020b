#!/usr/bin/env bash
# The whole update as a user waits for it: every preset's notice-size image (8 MiB; the
# Zenit 70's 4 MiB; the Kp700's 64 MiB) through the virtual module at a real module's
# pace sped up N times (--module-timing realistic:N), in both front ends, against the
# time the module's own model gives for the same work.
#
#   bench/update_pace.sh BUILD_DIR [N...]          (default N: 100 20; about 40 minutes)
#   UPDATE_PACE_PRESETS="qzt205 km52" bench/update_pace.sh BUILD_DIR 100   (some presets)
#   UPDATE_PACE_RESULTS=FILE keeps the runs' lines (update_pace_report.py table FILE reads them)
#
# For each N and preset, alternating: corvane-update, timed by its --log-json from the
# last "File Ver:" line to the success text; then the window on a private Xvfb display,
# driven as a user does (model, BROWSE, the file chooser, UPDATE) and timed from the
# UPDATE click to the moment window_success_watch.py sees the success text (it looks
# every 20 ms). full-size runs at 5 x N (realistic:500 for N = 100), to keep the bench
# short. The model's time for the update is the module_time of that corvane-update run
# less the module_time of an --info run at the same pace (the same search, driver upload
# and version read before the update); the same preset and image give the window the same.
#
# It prints each run: the model's time, the measured time, the host's share
# (measured - model) / model, and the time x N, the estimate of the time at the real
# pace, beside the band from the notice the updater shows to 1.5 x that notice.
#
# The host's share at the real pace is derived from the scales run. The host's own time
# per update (measured - model: its turnaround from each reply to the next frame, the
# hand-off of each reply between threads, the screen's updates) is spent per message, not
# per second of the run, so at 1x it is about the same number of seconds as at N, spread
# over N times the model's time: share at 1x = host's time / (the model's time at N x N).
# About: a thread that slept longer wakes later (on this virtual machine about twice as
# late after 50 ms asleep as after 0.5 ms), so the host's time grows somewhat as the pace
# slows, until the sleeps are long enough for the wake-up to take its longest. How much
# is the machine's: the bench measures it on the shortest update, qzt205's (5 min 13 s
# by the model), run at realistic:1 too, in each front end, as the ratio of its host time
# at 1x to that at its slowest other scale, and multiplies every other preset's host time
# at its slowest scale by it. The other presets' messages come further apart at the same
# N (slower wires), nearer that longest wake-up already, so for them this errs high.
# (Measured on 2026-12-18: 1.86 for corvane-update, 0.439 s at realistic:20 to 0.816 s
# at 1x; 1.84 for the window.) So, per front end:
#   share at 1x = host's time at the slowest scale S x growth / (the model's time at S x S)
#   growth      = qzt205's host time at 1x / its host time at its slowest other scale
#                 (at least 1)
# A preset run at 1x is taken as measured. UPDATE_PACE_AT_REAL_PACE names the presets
# run at 1x too (default qzt205; empty: none, the growth is then taken as 1). With
# UPDATE_PACE_REPEATS=R each run is made R times and the median host time of each scale
# counts.
#
# Goals, checked and printed (exit status 1 when one is missed): at the real pace the
# host adds at most 1 % to the model's time, and the window at most 1 % more than
# corvane-update; at realistic:100 every preset's time x 100 lies in its notice's band.
# Measure on a quiet machine: the host's time is one or two hundred microseconds per
# message round trip, and other work on the two cores lengthens it several times over.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: update_pace.sh BUILD_DIR [N...]}" && pwd)
shift
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(100 20)
full_size_factor=5
corvane_updater=$build/corvane-updater
report=$here/update_pace_report.py
# shellcheck source=scripts/lib/window-driver.sh
. "$here/../scripts/lib/window-driver.sh"
# shellcheck source=scripts/lib/bench-presets.sh
. "$here/../scripts/lib/bench-presets.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT

# preset, image bytes, the notice in minutes ("over 20 minutes" and so on)
presets=(
  "qzt242 8388608 20"
  "plain-blocks 8388608 20"
  "regular-listed 8388608 20"
  "qzt242-kp3800 8388608 30"
  "qzt205 8388608 5"
  "regular-ping 8388608 5"
  "km52 4194304 5"
  "s29gl 8388608 30"
  "full-size 67108864 120"
)
# The window's model list, top to bottom: choose_model counts the steps down from Kp300.
models=("Kp300" "Kp400" "Kp500" "Kp570" "Zenit 70" "Kp700" "Kp770" "Kp800" "Kp3400" "Kp3470" "Kp4000")
steps_to() {
  local i
  for i in "${!models[@]}"; do [ "${models[$i]}" != "$1" ] || { echo "$i"; return; }; done
  fail "no model $1 in the window's list"
}

if [ -n "${UPDATE_PACE_PRESETS:-}" ]; then
  keep_presets "$UPDATE_PACE_PRESETS" || fail "none of the presets in UPDATE_PACE_PRESETS: $UPDATE_PACE_PRESETS"
fi

declare -A model_of image_of
for line in "${presets[@]}"; do
  read -r preset bytes _ <<<"$line"
  out=$("$build/corvane-update" --make-demo "$work/$preset" --virtual-module "$preset" --image-size "$bytes")
  model_of[$preset]=$(sed -n 's/^model=//p' <<<"$out")
  image_of[$preset]=$(sed -n 's/^image=//p' <<<"$out")
done
start_display

results=$work/results.tsv
: >"$results"

# cli_run PRESET N: sets update_ms and modelled_ms.
cli_run() {
  local preset=$1 n=$2 demo=$work/$1 before
  rm -f "$work/info.jsonl" "$work/update.jsonl" # each a log of this run alone: a log is appended to
  "$build/corvane-update" --info --workdir "$demo" --virtual-module "$preset" --module-timing "realistic:$n" \
    --log-json "$work/info.jsonl" >/dev/null || fail "corvane-update --info failed for $preset"
  before=$(python3 "$report" modelled "$work/info.jsonl")
  "$build/corvane-update" --model "${model_of[$preset]}" --file "${image_of[$preset]}" --workdir "$demo" \
    --virtual-module "$preset" --module-timing "realistic:$n" --log-json "$work/update.jsonl" >/dev/null ||
    fail "corvane-update failed for $preset at realistic:$n"
  local times
  times=$(python3 "$report" update-log "$work/update.jsonl")
  read -r update_ms modelled_ms <<<"$times"
  modelled_ms=$((modelled_ms - before))
}

# window_run PRESET N TIMEOUT: sets update_ms.
window_run() {
  local preset=$1 n=$2 timeout=$3 demo=$work/$1 start seen status=0
  start_window "$demo" --virtual-module "$preset" --module-timing "realistic:$n"
  wait_connected
  choose_model "$(steps_to "${model_of[$preset]}")"
  browse_file "${image_of[$preset]}"
  wait_for 10 "file version after choosing the image" file_version_shown
  sleep 0.5
  start=$EPOCHREALTIME
  click 480 96 # UPDATE
  seen=$(python3 "$here/window_success_watch.py" "$X" "$Y" "$timeout" --print-time) ||
    fail "the window showed no success text ($preset, realistic:$n)"
  xdotool key a # any key ends the program after a successful update
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the window exited with status $status ($preset, realistic:$n)"
  update_ms=$(awk -v a="$start" -v b="$seen" 'BEGIN { printf "%d", (b - a) * 1000 + 0.5 }')
}

# The runs: preset and N, one a line; each scale for every preset, then the real pace.
runs=()
for scale in "${scales[@]}"; do
  for line in "${presets[@]}"; do
    preset=${line%% *}
    runs+=("$preset $([ "$preset" != full-size ] && echo "$scale" || echo $((scale * full_size_factor)))")
  done
done
for preset in ${UPDATE_PACE_AT_REAL_PACE-qzt205}; do
  for line in "${presets[@]}"; do
    [ "${line%% *}" != "$preset" ] || [[ " ${runs[*]} " == *" $preset 1 "* ]] || runs+=("$preset 1")
  done
done

repeats=${UPDATE_PACE_REPEATS:-1}
uptime
for run in "${runs[@]}"; do
  read -r preset n <<<"$run"
  for line in "${presets[@]}"; do [ "${line%% *}" != "$preset" ] || read -r _ bytes notice <<<"$line"; done
  for _ in $(seq 1 "$repeats"); do
    cli_run "$preset" "$n"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$preset" "${model_of[$preset]}" "$bytes" "$notice" "$n" \
      corvane-update "$modelled_ms" "$update_ms" >>"$results"
    model=$modelled_ms
    echo "$preset realistic:$n: model $model ms, corvane-update $update_ms ms"
    # Time enough for the window to take three times the model's time, and a minute.
    window_run "$preset" "$n" $((3 * model / 1000 + 60))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$preset" "${model_of[$preset]}" "$bytes" "$notice" "$n" \
      window "$model" "$update_ms" >>"$results"
    echo "$preset realistic:$n: model $model ms, window $update_ms ms"
  done
done
uptime
echo
[ -z "${UPDATE_PACE_RESULTS:-}" ] || cp "$results" "$UPDATE_PACE_RESULTS"
python3 "$report" table "$results"
