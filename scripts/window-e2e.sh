#!/usr/bin/env bash
# Drives the real corvane-updater from outside, as a user would, on a private Xvfb
# display: a demo folder and the virtual module, pick the model, BROWSE, choose the
# image in the file chooser, UPDATE. While the image is written, BROWSE and the model
# box are clicked: neither may open anything (a file chooser, the model list), and the
# model stays. Then the window is closed as a desktop's close button closes it (the
# WM_DELETE_WINDOW message), which asks "Update in progress"; GO ON is clicked and the
# update goes on. Then wait for the success text and press a key. Passes when the
# program exits 0 and the module's flash holds the image.
#   scripts/window-e2e.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-e2e.sh BUILD_DIR}" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
start_display
# A bare X server has no window manager: the close request's atoms are made as one
# makes them, before the program starts, or the program never asks for that request.
cc -O1 -o "$work/wm-close" "$(dirname "$0")/lib/wm-close.c" -lX11 || fail "cannot build wm-close (apt-get install gcc libx11-dev)"
"$work/wm-close" atoms

# The whole 192 MiB module: its write lasts several seconds through the window, time
# enough for the clicks below.
demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module full-size)
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp700" ] || fail "the demo is not for Kp700"

start_window "$demo" --virtual-module full-size --flash-out "$demo/flash.bin"
wait_connected
choose_model 5 # Kp700
browse_file "$image"
wait_for 10 "file version after choosing the image" file_version_shown
click 480 96 # UPDATE
wait_for 30 "progress bar after UPDATE" progress_shown

# While the update runs, BROWSE opens no file chooser, the model box no list, and
# Down and Return do not change the model shown.
click 368 96 # BROWSE
! window_appears 2 "$chooser_title" || fail "BROWSE opened the file chooser during the update"
model=$(area_digest 168 80 128 30)
windows=$(visible_windows)
click 232 95 # the model box
sleep 0.5
[ "$(visible_windows)" = "$windows" ] || fail "the model box opened a window (its list) during the update"
xdotool key Down Return
sleep 0.3
[ "$(area_digest 168 80 128 30)" = "$model" ] || fail "the model shown changed during the update"
progress_shown || fail "the update ended before the clicks were done, so they prove nothing: use a larger image"

# The close button during the write: the question comes, GO ON, and the update goes on.
xprop -id "$wid" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW ||
  fail "the window does not take the close request (WM_PROTOCOLS lacks WM_DELETE_WINDOW)"
"$work/wm-close" send "$wid"
window_appears 10 "$question_title" || fail "closing during the write asked nothing"
progress_shown || fail "the update ended before the close request, so it proves nothing: use a larger image"
click_dialog "$question_title" 146 176 # GO ON
gone=0
for _ in $(seq 1 50); do window_shown "$question_title" || { gone=1; break; }; sleep 0.1; done
[ "$gone" -eq 1 ] || fail "GO ON did not close the question"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after GO ON"
progress_shown || fail "the update ended before GO ON, so going on proves nothing: use a larger image"

wait_for 120 "success text" success_shown
xdotool key a # any key ends the program after a successful update
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program exited with status $status after the key press"
size=$(stat -c %s "$image")
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "window-e2e: clicks during the update opened nothing; closing the window during the write asked, GO ON went on; the window updated the virtual module and its flash holds the image ($size bytes)"
