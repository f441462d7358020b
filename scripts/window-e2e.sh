#!/usr/bin/env bash
# Drives the real corvane-updater from outside, as a user would, on a private Xvfb
# display: a demo folder and the virtual module, pick the model, BROWSE, choose the
# image in the file chooser, UPDATE, wait for the success text, press a key. Passes
# when the program exits 0 and the module's flash holds the image.
#   scripts/window-e2e.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-e2e.sh BUILD_DIR}" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
start_display

demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module qzt242)
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp800" ] || fail "the demo is not for Kp800"

start_window "$demo" --virtual-module qzt242 --flash-out "$demo/flash.bin"
wait_connected
choose_model 7 # Kp800
browse_file "$image"
wait_for 10 "file version after choosing the image" file_version_shown
click 480 96 # UPDATE
wait_for 120 "success text" success_shown

xdotool key a # any key ends the program after a successful update
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program exited with status $status after the key press"
size=$(stat -c %s "$image")
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "window-e2e: the window updated the virtual module; its flash holds the image ($size bytes)"
