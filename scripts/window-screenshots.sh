#!/usr/bin/env bash
# Screenshots of the real window against the virtual module, for the README:
# start.png (connected, version read), progress.png (an 8 MiB update half written, with
# the notice of its time), success.png (the success text after it) and warning.png (a
# file named for another model). The module keeps a real Kp800's pace, 40 times faster
# (the 8 MiB take a real one about 24 minutes, here about 40 s), so the update is under
# way long enough to be caught; every picture waits for what it shows to be on the screen.
#   scripts/window-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-screenshots.sh BUILD_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: window-screenshots.sh BUILD_DIR OUT_DIR}"
shots=$(cd "$2" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
start_display
shoot() { import -window root -crop "571x283+$X+$Y" "$shots/$1"; echo "$shots/$1"; }
stop_window() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""; }

# A Kp800 image of 8 MiB: the size from which the window says the update may take over
# 20 minutes.
"$build/corvane-update" --make-demo "$work/demo" --virtual-module qzt242 --image-size 8388608 >/dev/null
image=$work/demo/Kp800_V2.00.bin
start_window "$work/demo" --virtual-module qzt242 --module-timing realistic:40
wait_connected
shoot start.png
choose_model 7 # Kp800
browse_file "$image"
wait_for 60 "file version after choosing the image" file_version_shown
click 480 96 # UPDATE
wait_for 300 "the progress bar half full" fill_beyond 255
shoot progress.png
wait_for 300 "success text" success_shown
shoot success.png
stop_window

# A file named for Kp800 while Kp300 is selected: the warning, once its text is drawn.
start_window "$work/demo" --virtual-module qzt242
wait_connected
browse_file "$image"
warning_drawn() {
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^warning$' | head -n 1)
  [ -n "$dialog" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/WN_/')"
  [ "$(white_pixels $((WN_X - X)) $((WN_Y - Y)) "$WN_WIDTH" "$WN_HEIGHT")" -gt 200 ]
}
wait_for 60 "the warning's text" warning_drawn
shoot warning.png
