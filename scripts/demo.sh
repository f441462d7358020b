#!/usr/bin/env bash
# Installs what corvane-update needs (the compiler, CMake, JUCE, ALSA), builds it alone,
# makes a demo folder and runs a whole firmware update against the virtual module.
# The window and the tests are left out of the build (scripts/window-demo.sh and
# scripts/test.sh turn them on again in the same build folder, with their own build type).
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
# Without debug information and at -O1 (as the Windows build): most of the time of a first
# demo is this compile, and the demo only has to run. The build type is RelWithDebInfo with
# its flags replaced, because JUCE adds -O3 to every source of a Release build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCORVANE_WINDOW=OFF -DCORVANE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target corvane-update
demo=$PWD/demo-$preset
rm -rf "$demo"
out=$(build/corvane-update --make-demo "$demo" --virtual-module "$preset")
echo "$out"
[ -z "$pace" ] || echo "pace=$pace${pace_note:+ ($pace_note)}"
model=$(sed -n 's/^model=//p' <<<"$out")
image=$(sed -n 's/^image=//p' <<<"$out")
exec build/corvane-update --model "$model" --file "$image" --workdir "$demo" \
  --virtual-module "$preset" ${pace:+--module-timing "$pace"} --trace "$demo/wire-trace.txt" --flash-out "$demo/flash.bin"
