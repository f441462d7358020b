#!/usr/bin/env bash
# How right the time left is that corvane-update shows: every preset's notice-size image
# (8 MiB; the Zenit 70's 4 MiB; the Kp700's 64 MiB) through the virtual module at a real
# module's pace sped up N times (--module-timing realistic:N), with --log-json; each
# progress event's remaining_s is held against the time that was really left then (the
# success text's moment less the event's). bench/time_left_report.py says how.
#
#   bench/time_left.sh BUILD_DIR [SECONDS]     (default 40: about 6 minutes in all)
#   TIME_LEFT_N=50 bench/time_left.sh BUILD_DIR         (every preset at one N)
#   TIME_LEFT_PRESETS="qzt205 km52" bench/time_left.sh BUILD_DIR   (some presets)
#   TIME_LEFT_RESULTS=FILE keeps the runs' lines (time_left_report.py table FILE reads them)
#
# N: the time is shown in whole seconds, so the goal (within 10 % of the time really left)
# can only be checked while at least 10 s are left, and an update must last well beyond
# that. One N for all would stretch the Kp700's 2.4 hours over many minutes or squeeze the
# Kp500's 5 minutes into seconds; so by default each preset runs at the N that makes its
# update last about SECONDS: its model's time at the real pace (from a run at
# realistic:10000, whose module_time is the model's time at that pace) over SECONDS.
# TIME_LEFT_N sets one N for all instead.
#
# It prints each preset's run: N, the update's time (and times N: at the real pace), when
# an estimate was first shown, the largest and the mean error over the events checked,
# and over the last 10 s the largest difference in seconds. Exit status 1 when a preset
# misses the goal. The estimate measures this run's own pace, the host's share included:
# other work on the machine that changes the pace in the middle of a run shows as error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: time_left.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-40}
report=$here/time_left_report.py
update=$build/corvane-update
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "time_left: $*" >&2; exit 2; }
# shellcheck source=scripts/lib/bench-presets.sh
. "$here/../scripts/lib/bench-presets.sh"

# preset, image bytes
presets=(
  "qzt242 8388608"
  "plain-blocks 8388608"
  "regular-listed 8388608"
  "qzt242-kp3800 8388608"
  "qzt205 8388608"
  "regular-ping 8388608"
  "km52 4194304"
  "s29gl 8388608"
  "full-size 67108864"
)
if [ -n "${TIME_LEFT_PRESETS:-}" ]; then
  keep_presets "$TIME_LEFT_PRESETS" || fail "none of the presets in TIME_LEFT_PRESETS: $TIME_LEFT_PRESETS"
fi

results=$work/results.tsv
: >"$results"
uptime
for line in "${presets[@]}"; do
  read -r preset bytes <<<"$line"
  out=$("$update" --make-demo "$work/$preset" --virtual-module "$preset" --image-size "$bytes")
  model=$(sed -n 's/^model=//p' <<<"$out")
  image=$(sed -n 's/^image=//p' <<<"$out")
  run() { # run TIMING LOG (a log of this run alone: a log is appended to)
    rm -f "$2"
    "$update" --model "$model" --file "$image" --workdir "$work/$preset" --virtual-module "$preset" \
      --module-timing "$1" --log-json "$2" >/dev/null || fail "corvane-update failed for $preset at $1"
  }
  if [ -n "${TIME_LEFT_N:-}" ]; then
    n=$TIME_LEFT_N
  else
    run realistic:10000 "$work/probe.jsonl"
    modelled=$(python3 "$report" modelled "$work/probe.jsonl")
    n=$(awk -v m="$modelled" -v s="$seconds" 'BEGIN { n = m * 10000 / 1000 / s; printf "%d", (n < 1 ? 1 : n + 0.5) }')
  fi
  run "realistic:$n" "$work/run.jsonl"
  figures=$(python3 "$report" run "$work/run.jsonl")
  printf '%s\t%s\t%s\t%s\t%s\n' "$preset" "$model" "$bytes" "$n" "$figures" >>"$results"
  read -r update_s _ checked max_error _ <<<"$figures"
  echo "$preset realistic:$n: update $update_s s, $checked events checked, largest error $max_error"
done
uptime
echo
[ -z "${TIME_LEFT_RESULTS:-}" ] || cp "$results" "$TIME_LEFT_RESULTS"
python3 "$report" table "$results"
