#!/usr/bin/env bash
# Installs what corvane-update needs (the compiler, CMake, JUCE, ALSA), builds it alone,
# makes a demo folder and runs a whole firmware update against the virtual module.
# The window and the tests are left out of the build (scripts/window-demo.sh and
# scripts/test.sh build them, each in a build folder of its own: see CMakePresets.json).
#   scripts/demo.sh [--realistic | --pace TIMING] [PRESET]     (default preset: qzt242)
# The virtual module answers at once unless told otherwise: --realistic gives it a real
# module's pace, sped up so that the update lasts about half a minute (qzt242: a real
# Kp800 takes about 3 min 13 s for the 1 MiB image, here realistic:6.4); --pace TIMING
# is passed to --module-timing as it is (realistic: a real module's own time).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/demo-pace.sh
. scripts/lib/demo-pace.sh
scripts/install-deps.sh demo
# Without debug information and at -O1 (the preset "demo", in build-demo/): most of the time
# of a first demo is this compile, and the demo only has to run.
cmake --preset demo >/dev/null
cmake --build build-demo -j"$(nproc)" --target corvane-update
demo=$PWD/demo-$preset
rm -rf "$demo"
out=$(build-demo/corvane-update --make-demo "$demo" --virtual-module "$preset")
echo "$out"
[ -z "$pace" ] || echo "pace=$pace${pace_note:+ ($pace_note)}"
model=$(sed -n 's/^model=//p' <<<"$out")
image=$(sed -n 's/^image=//p' <<<"$out")
exec build-demo/corvane-update --model "$model" --file "$image" --workdir "$demo" \
  --virtual-module "$preset" ${pace:+--module-timing "$pace"} --trace "$demo/wire-trace.txt" --flash-out "$demo/flash.bin"
