#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the whole test suite twice:
# a normal build, and one with AddressSanitizer and UndefinedBehaviorSanitizer. The
# window's tests run on a private Xvfb display; the real window is also driven from
# outside with xdotool, once through a whole update and once through an update cut
# during its write and resumed; both programs' hold on sleep and the window's notification
# are checked over a private D-Bus with python3-dbusmock's logind. Whole updates over a real MIDI system (an ALSA sequencer)
# run once, in a virtual machine, against corvane-module-sim.
# The tests whose virtual bus delivers on its own thread run a third time under
# ThreadSanitizer. The Debian package is made from the normal build and checked, installed
# with apt-get into a minimal Debian 12 too.
# Every build treats a warning in the project's own sources as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh tests
jobs=$(nproc)

# ctest, and on a failure the failed tests' own assertion lines once more at the end: a
# long run's output may be cut in the middle where a reader sees it.
#   run_ctest BUILD_DIR [CTEST_ARG...]
run_ctest() {
  local dir=$1
  shift
  if scripts/with-xvfb.sh ctest --test-dir "$dir" "$@"; then return 0; fi
  echo "== the failed tests' assertions (from $dir/Testing/Temporary/LastTest.log)"
  grep -a -E -A6 ': Failure$|ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$dir/Testing/Temporary/LastTest.log" | head -200 || true
  return 1
}

echo "== normal build"
# The build set-ups are named in CMakePresets.json, each in a folder of its own. Debug
# information as line tables only (-g1), enough for backtraces: GCC's tracking of variables
# through -O2 code made a test source take 17.7 s instead of 12.9 s.
cmake --preset normal
cmake --build build -j"$jobs"
run_ctest build --output-on-failure -j"$jobs"
echo "== the window, driven from outside"
scripts/window-e2e.sh build
scripts/window-resume-e2e.sh build # an update cut during its write, resumed in the window
scripts/desktop-entry-check.sh build # the menu's launch: gio launch from the home folder
scripts/hold-check.sh build # sleep held off and the end's notification, over a private D-Bus with dbusmock
echo "== the Debian package: built, checked with lintian, unpacked and run, installed into a minimal Debian 12"
deb=$(scripts/package-deb.sh build)
scripts/deb-check.sh "$deb"
echo "== whole updates over a real MIDI system, in a virtual machine"
scripts/vm-tests.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake --preset sanitizers
cmake --build build-asan -j"$jobs"
# ctest starts the tests that took longest in the normal build first, so that the slowest
# sanitized ones do not start last on a core of their own.
mkdir -p build-asan/Testing/Temporary
cp build/Testing/Temporary/CTestCostData.txt build-asan/Testing/Temporary/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer build (the tests where the bus delivers on its own thread)"
cmake --preset threads
cmake --build build-tsan -j"$jobs" --target test_link test_sim test_update
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest build-tsan --output-on-failure --no-tests=error -R 'Threaded'

echo "== fuzzing with libFuzzer (clang), a bounded time per target"
scripts/fuzz.sh 45

echo "== all tests passed"
