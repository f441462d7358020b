#!/usr/bin/env bash
# The throughput of a 32 MiB update over a real MIDI system: in the virtual machine of
# scripts/vm-run.sh, bench_update_ports runs one whole update against corvane-module-sim
# over the ALSA sequencer, then the same update with the module in its own process on
# the virtual bus, for comparison on the same (emulated) processor.
#   scripts/vm-bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: vm-bench.sh BUILD_DIR}" && pwd)
if [ "${2:-}" != "--inside" ]; then
  [ -x "$build/bench/bench_update_ports" ] || { echo "$0: build bench_update_ports first" >&2; exit 2; }
  start=$SECONDS
  "$(dirname "$0")/vm-run.sh" --time-limit 1800 -- bash "$(cd "$(dirname "$0")" && pwd)/vm-bench.sh" "$build" --inside
  echo "vm-bench: $((SECONDS - start)) s in the machine"
  exit 0
fi

cd /tmp
made=$("$build/corvane-update" --make-demo demo --virtual-module s29gl)
model=$(sed -n 's/^model=//p' <<<"$made")
image=$(sed -n 's/^image=//p' <<<"$made")
"$build/corvane-module-sim" --preset s29gl --flash-out flash.bin >sim.log 2>&1 &
sim=$!
until grep -q "ports up" sim.log; do kill -0 "$sim" || { cat sim.log; exit 1; }; sleep 0.1; done
echo "== over the ALSA sequencer, against corvane-module-sim ($(nproc) emulated processors)"
"$build/bench/bench_update_ports" --model "$model" --file "$image" --workdir demo
kill -TERM "$sim"
wait "$sim"
cmp "$image" flash.bin && echo "the module's flash holds the image"
echo "== on the virtual bus, the module in the same process"
"$build/bench/bench_update_ports" --model "$model" --file "$image" --workdir demo --virtual-module s29gl
