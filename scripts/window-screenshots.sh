#!/usr/bin/env bash
# Screenshots of the real window against the virtual module, for the README:
# start.png (connected, version read), progress.png (a 64 MiB update under way),
# success.png (the success text after it) and warning.png (a file named for another model).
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

# A Kp700 image of 64 MiB on the 192 MiB module: long enough to be seen under way.
"$build/corvane-update" --make-demo "$work/big" --virtual-module full-size --image-size 67108864 >/dev/null
start_window "$work/big" --virtual-module full-size
wait_connected
shoot start.png
choose_model 5 # Kp700
browse_file "$work/big/Kp700_V2.00.bin"
wait_for 20 "file version after choosing the image" file_version_shown
click 480 96 # UPDATE
wait_for 60 "progress bar" progress_shown
sleep 0.6
shoot progress.png
wait_for 120 "success text" success_shown
sleep 0.3
shoot success.png
stop_window

# A file named for Kp700 while Kp300 is selected.
start_window "$work/big" --virtual-module full-size
wait_connected
browse_file "$work/big/Kp700_V2.00.bin"
sleep 3
shoot warning.png
