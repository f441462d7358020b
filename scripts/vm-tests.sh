#!/usr/bin/env bash
# Whole updates over a real MIDI system: boots a virtual machine with an ALSA sequencer
# (scripts/vm-run.sh) and runs there corvane-update and the window, without any
# virtual-module option, against corvane-module-sim (scripts/lib/vm-checks.sh). The
# updater's output and a screenshot of the window are kept in OUT_DIR.
#   scripts/vm-tests.sh BUILD_DIR [OUT_DIR [CHECK...]]    (OUT_DIR: BUILD_DIR/vm-checks)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: vm-tests.sh BUILD_DIR [OUT_DIR [CHECK...]]}" && pwd)
out=${2:-$build/vm-checks}
shift $(($# < 2 ? $# : 2))
for program in corvane-update corvane-module-sim corvane-updater tests/test_modulesim; do
  [ -x "$build/$program" ] || { echo "$0: $build/$program is missing; build first" >&2; exit 2; }
done
mkdir -p "$out"
start=$SECONDS
status=0
"$here/vm-run.sh" --out "$out" --time-limit 900 -- bash "$here/lib/vm-checks.sh" "$build" "$@" || status=$?
echo "vm-tests: the machine booted, ran the checks and powered off in $((SECONDS - start)) s"
exit "$status"
