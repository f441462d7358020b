#!/usr/bin/env bash
# Installs, builds the window, makes a demo folder and starts corvane-updater in it
# against the virtual module PRESET (default qzt242). On a desktop the window opens
# there; without a display it runs on a private Xvfb display until the module has
# connected, and saves a screenshot of the window in the demo folder.
#   scripts/window-demo.sh [--realistic | --pace TIMING] [PRESET]
# The virtual module answers at once unless told otherwise: --realistic gives it a real
# module's pace, sped up so that an update of the demo image lasts about half a minute
# (qzt242: a real Kp800 takes about 3 min 13 s for the 1 MiB image, here realistic:6.4);
# --pace TIMING is passed to --module-timing as it is (realistic: a real module's own time).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/demo-pace.sh
. scripts/lib/demo-pace.sh
scripts/install-deps.sh window
cmake --preset window >/dev/null # in build-window/
cmake --build build-window -j"$(nproc)" --target corvane-updater corvane-update
demo=$PWD/demo-$preset
rm -rf "$demo"
build-window/corvane-update --make-demo "$demo" --virtual-module "$preset"
[ -z "$pace" ] || echo "pace=$pace${pace_note:+ ($pace_note)}"
timing=()
[ -z "$pace" ] || timing=(--module-timing "$pace")

if [ -n "${DISPLAY:-}" ]; then
  cd "$demo"
  exec "$OLDPWD/build-window/corvane-updater" --virtual-module "$preset" "${timing[@]}" --flash-out "$demo/flash.bin"
fi

corvane_updater=$PWD/build-window/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. scripts/lib/window-driver.sh
trap driver_cleanup EXIT
start_display
start_window "$demo" --virtual-module "$preset" "${timing[@]}"
wait_connected
import -window root -crop "571x283+$X+$Y" "$demo/window.png"
echo "no display here: the window ran on a private Xvfb display; its screenshot is $demo/window.png"
[ -z "$pace" ] || echo "the module's pace shows in an update: run this on a desktop and update the module through the window"
