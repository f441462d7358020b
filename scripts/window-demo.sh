#!/usr/bin/env bash
# Installs, builds the window, makes a demo folder and starts corvane-updater in it
# against the virtual module PRESET (default qzt242). On a desktop the window opens
# there; without a display it runs on a private Xvfb display until the module has
# connected, and saves a screenshot of the window in the demo folder.
#   scripts/window-demo.sh [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-qzt242}
scripts/install-deps.sh window
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WINDOW=ON -DCORVANE_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target corvane-updater corvane-update
demo=$PWD/demo-$preset
rm -rf "$demo"
build/corvane-update --make-demo "$demo" --virtual-module "$preset"

if [ -n "${DISPLAY:-}" ]; then
  cd "$demo"
  exec "$OLDPWD/build/corvane-updater" --virtual-module "$preset" --flash-out "$demo/flash.bin"
fi

corvane_updater=$PWD/build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. scripts/lib/window-driver.sh
trap driver_cleanup EXIT
start_display
start_window "$demo" --virtual-module "$preset"
wait_connected
import -window root -crop "571x283+$X+$Y" "$demo/window.png"
echo "no display here: the window ran on a private Xvfb display; its screenshot is $demo/window.png"
