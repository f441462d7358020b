#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/ and runs each for a bounded time,
# starting from its seed corpus in fuzz/corpus/. New inputs go to a temporary folder,
# never into the repository. A crash leaves its input in build-fuzz/crashes/ and fails.
# Usage: scripts/fuzz.sh [SECONDS per target, default 45]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
jobs=$(nproc)

# Line tables (-g1) are all that a crash's stack needs (the preset "fuzz").
cmake --preset fuzz >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_driver_file fuzz_link_messages

mkdir -p build-fuzz/crashes
# fuzz TARGET: one target's run; its verdict is printed once it ends.
fuzz() {
  local target=$1 work log runs status=0
  work=$(mktemp -d)
  log=build-fuzz/fuzz_$target.log
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" \
       "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$target: $runs executions in ${seconds} s, no crash"
  else
    echo "fuzz_$target FAILED: see $log and build-fuzz/crashes/"
    tail -40 "$log"
    status=1
  fi
  rm -rf "$work"
  return $status
}
# Each target runs in one process: the two run side by side, one per core.
pids=()
for target in driver_file link_messages; do
  fuzz "$target" >"build-fuzz/verdict_$target.txt" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
cat build-fuzz/verdict_driver_file.txt build-fuzz/verdict_link_messages.txt
exit $status
