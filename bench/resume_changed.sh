#!/usr/bin/env bash
# A resumed and a changed-only update against a whole one, at a real module's pace sped
# up N times (--module-timing realistic:N), through corvane-update and the virtual module
# whose flash is carried from run to run in files (--flash-out, --flash-in):
#   1. a whole update of the demo image, timed; its trace counts the messages the module
#      receives;
#   2. the same update cut by --fault unplug@M at about 90 % of those messages;
#   3. that update continued with --resume on the flash the cut left, timed;
#   4. a new image that differs from the flash in about 5 % of its erase units, written
#      with --changed-only on the flash the whole update left, timed.
# Each flash that should hold an image is checked with --verify-only against it. Prints
# each run's time and its share of the whole update's.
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

python3 - "$preset" "$scale" "$image_bytes" "$whole" "$cut" "$resumed" "$changed" "$cut_at" "$messages" <<'PY'
import sys
preset, scale, size, whole, cut, resumed, changed, cut_at, messages = sys.argv[1:]
whole, cut, resumed, changed = map(float, (whole, cut, resumed, changed))
print(f"{preset}, realistic:{scale}, image {size}: whole update {whole:.1f} s ({whole * float(scale) / 60:.1f} min at the real pace)")
print(f"  cut at message {cut_at} of {messages}: {cut:.1f} s")
print(f"  resumed: {resumed:.1f} s = {100 * resumed / whole:.1f} % of the whole (goal: at most 15 %), flash equal to the image")
print(f"  changed-only, 1 unit in 20 changed: {changed:.1f} s = {100 * changed / whole:.1f} % of the whole (goal: at most 60 %), flash equal to the image")
PY
