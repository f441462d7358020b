#!/usr/bin/env bash
# A resumed and a changed-only update against a whole one, at a real module's pace sped
# up N times (--module-timing realistic:N), through corvane-update and the virtual module
# whose flash is carried from run to run in files (--flash-out, --flash-in):
#   1. a whole update of the demo image, timed; its trace counts the messages the module
#      receives;
#   2. the same update cut by --fault unplug@M at about 90 % of those messages;
#   3. that update continued with --resume on the flash the cut left, timed;
#   4. a new image that differs from the flash in about 5 % of its erase units, written
#      with --changed-only on the flash the whole update left, timed;
#   5. a --verify-only of the whole flash, timed: what reading everything takes.
# Each flash that should hold an image is checked with --verify-only against it. Prints
# each run's time and its share of the whole update's, and checks each against its goal:
# a resume takes at most the time of reading the recorded part plus writing the rest
# (each as its share of the verify-only and the whole update), +5 %; a changed-only run at
# most the time of reading everything plus writing what differs, +5 %.
#
#   bench/resume_changed.sh BUILD_DIR [PRESET [N [IMAGE_BYTES]]]   (default qzt242 40 8 MiB: about 2 minutes)
set -euo pipefail
build=$(cd "${1:?usage: resume_changed.sh BUILD_DIR [PRESET [N [IMAGE_BYTES]]]}" && pwd)
preset=${2:-qzt242}
scale=${3:-40}
image_bytes=${4:-0x800000}
update=$build/corvane-update
work=$(mktemp -d /tmp/corvane-resume-bench.XXXXXX)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

demo=$work/demo
said=$("$update" --make-demo "$demo" --virtual-module "$preset" --image-size "$image_bytes")
model=$(sed -n 's/.*model=\([^ ]*\).*/\1/p' <<<"$said" | head -1)
image=$(sed -n 's/.*image=\([^ ]*\).*/\1/p' <<<"$said" | head -1)
[ -n "$model" ] && [ -n "$image" ] || { echo "make-demo said: $said" >&2; exit 1; }
image=$demo/$(basename "$image")
pace=(--virtual-module "$preset" --module-timing "realistic:$scale" --workdir "$demo")

now() { date +%s.%N; }
timed() { # NAME ARGS...: runs corvane-update; the seconds it took in $seconds, its status in $status
    local name=$1 start end
    shift
    start=$(now)
    set +e
    "$update" "$@" >"$work/$name.out" 2>&1
    status=$?
    set -e
    end=$(now)
    seconds=$(python3 -c "print(f'{$end - $start:.2f}')")
}
verify() { # FLASH IMAGE
    "$update" --verify-only --model "$model" --file "$2" --virtual-module "$preset" --flash-in "$1" --workdir "$demo" \
        >"$work/verify.out" 2>&1 || { echo "the flash in $1 does not hold $2:" >&2; cat "$work/verify.out" >&2; exit 1; }
}

timed whole --model "$model" --file "$image" "${pace[@]}" --flash-out "$work/whole.flash" --trace "$work/whole.trace"
whole=$seconds
[ "$status" = 0 ] || { cat "$work/whole.out"; exit 1; }
messages=$(grep -c '^> ' "$work/whole.trace")
rm -f "$work/whole.trace"
verify "$work/whole.flash" "$image"
cut_at=$((messages * 9 / 10))

timed cut --model "$model" --file "$image" "${pace[@]}" --fault "unplug@$cut_at" --flash-out "$work/cut.flash"
cut=$seconds
[ "$status" != 0 ] || { echo "the cut update ended well" >&2; exit 1; }
timed resumed --model "$model" --file "$image" "${pace[@]}" --resume --flash-in "$work/cut.flash" \
    --flash-out "$work/resumed.flash" --log-json "$work/resumed.json"
resumed=$seconds
[ "$status" = 0 ] || { cat "$work/resumed.out"; exit 1; }
verify "$work/resumed.flash" "$image"

# The new image: one erase unit in twenty changed (unit: 128 KiB on the chip routes, which
# erase each block by itself; 256 KiB on split flash).
changed_image=$demo/$(basename "$image" .bin)_new.bin
python3 - "$image" "$changed_image" "$preset" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
unit = 0x40000 if sys.argv[3] == 's29gl' else 0x20000
units = (len(data) + unit - 1) // unit
for u in range(0, units, 20):
    at = u * unit + 0x1234
    if at < len(data):
        data[at] ^= 0xFF
open(sys.argv[2], 'wb').write(data)
print(f"changed {len(range(0, units, 20))} of {units} units", file=sys.stderr)
PY
timed changed --model "$model" --file "$changed_image" "${pace[@]}" --changed-only --flash-in "$work/whole.flash" \
    --flash-out "$work/changed.flash" --log-json "$work/changed.json"
changed=$seconds
[ "$status" = 0 ] || { cat "$work/changed.out"; exit 1; }
verify "$work/changed.flash" "$changed_image"

timed read_all --verify-only --model "$model" --file "$image" "${pace[@]}" --flash-in "$work/whole.flash"
read_all=$seconds
[ "$status" = 0 ] || { cat "$work/read_all.out"; exit 1; }

python3 - "$preset" "$scale" "$image_bytes" "$whole" "$cut" "$resumed" "$changed" "$cut_at" "$messages" "$read_all" \
    "$work/resumed.json" "$work/changed.json" <<'PY'
import json, sys
preset, scale, size, whole, cut, resumed, changed, cut_at, messages, read_all, resumed_log, changed_log = sys.argv[1:]
whole, cut, resumed, changed, read_all = map(float, (whole, cut, resumed, changed, read_all))
def event(path, name):
    return next(e for e in map(json.loads, open(path)) if e.get("event") == name)
r = event(resumed_log, "resume")
s = event(changed_log, "skipped")
total = r["total_blocks"]
recorded, rewritten = r["compared"] / total, (total - r["compared"] + r["rewritten"]) / total
resume_goal = read_all * recorded + whole * rewritten
changed_share = (s["units"] - s["skipped_units"]) / s["units"]
changed_goal = read_all + whole * changed_share
ok = resumed <= 1.05 * resume_goal and changed <= 1.05 * changed_goal
print(f"{preset}, realistic:{scale}, image {size}: whole update {whole:.1f} s ({whole * float(scale) / 60:.1f} min at the real pace); "
      f"reading it all (--verify-only) {read_all:.1f} s = {100 * read_all / whole:.1f} %")
print(f"  cut at message {cut_at} of {messages}: {cut:.1f} s")
print(f"  resumed ({r['compared']} of {total} blocks recorded and compared, {100 * rewritten:.1f} % written): {resumed:.1f} s = "
      f"{100 * resumed / whole:.1f} % of the whole; goal {resume_goal:.1f} s + 5 % = {100 * 1.05 * resume_goal / whole:.1f} %; "
      f"flash equal to the image")
print(f"  changed-only ({s['units'] - s['skipped_units']} of {s['units']} units written): {changed:.1f} s = "
      f"{100 * changed / whole:.1f} % of the whole; goal {changed_goal:.1f} s + 5 % = {100 * 1.05 * changed_goal / whole:.1f} %; "
      f"flash equal to the image")
print("  within both goals" if ok else "  OVER A GOAL")
sys.exit(0 if ok else 1)
PY
