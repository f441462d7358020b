#!/usr/bin/env bash
# Drives the real corvane-updater from outside, as a user would, on a private Xvfb
# display: a demo folder and the virtual module at a real module's pace (sped up), pick
# the model, BROWSE, choose the image in the file chooser, UPDATE. Once the progress bar
# shows the image being written (a state waited for, never a time), BROWSE and the model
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
start_driver

# The virtual module keeps a real Kp800's pace, five times faster: the 1 MiB demo image
# takes a real module about 3 min 13 s, here about 40 s, more than 30 of them writing,
# against a few seconds for the clicks below (a slower machine only makes it longer).
# What needs the write to be under way waits for the progress bar to show it.
pace=realistic:5
demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module qzt242)
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp800" ] || fail "the demo is not for Kp800"

start_window "$demo" --virtual-module qzt242 --module-timing "$pace" --flash-out "$demo/flash.bin"
wait_connected
choose_image 7 "$image" # Kp800
click 480 96 # UPDATE
# The bar comes with the first block written.
wait_for 120 "the progress bar's fill after UPDATE (the write under way)" writing_shown

# While the update runs, BROWSE opens no file chooser, the model box no list, and
# Down and Return do not change the model shown.
windows_before=$(visible_windows)
# The box's inside: its text and arrow, drawn over its own fill (the antialiased edge is
# blended with what was there before, so it comes out slightly otherwise where a dialog
# over it has gone away).
model=$(area_digest 172 84 120 22)
click 368 96 # BROWSE
! window_appears 2 "$chooser_title" || fail "BROWSE opened the file chooser during the update"
windows=$(visible_windows)
click 232 95 # the model box
sleep 0.5
[ "$(visible_windows)" = "$windows" ] || fail "the model box opened a window (its list) during the update"
xdotool key Down Return
sleep 0.3
[ "$(area_digest 172 84 120 22)" = "$model" ] || fail "the model shown changed during the update"
writing_shown || fail "the write was over before the clicks were done, so they prove nothing: use a slower pace"

# The close button during the write: the question comes, GO ON, and the update goes on.
xprop -id "$wid" WM_PROTOCOLS | grep -q WM_DELETE_WINDOW ||
  fail "the window does not take the close request (WM_PROTOCOLS lacks WM_DELETE_WINDOW)"
"$work/wm-close" send "$wid"
window_appears 60 "$question_title" || fail "closing during the write asked nothing"
writing_shown || fail "the write was over before the close request, so it proves nothing: use a slower pace"
click_dialog "$question_title" 146 176 # GO ON
question_gone() { ! window_shown "$question_title"; }
wait_for 60 "GO ON to close the question" question_gone
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after GO ON"
writing_shown || fail "the write was over before GO ON, so going on proves nothing: use a slower pace"
# The program handles its input in order: the clicks and keys above came before the
# close request, so whatever they opened or changed is on the screen by now, once the
# question's place has been drawn again.
! window_shown "$chooser_title" || fail "BROWSE opened the file chooser during the update"
true_within 30 windows_are "$windows_before" || fail "a click during the update opened a window"
model_as_before() { [ "$(area_digest 172 84 120 22)" = "$model" ]; }
true_within 30 model_as_before || fail "the model shown changed during the update"

end_after_success "the program"
size=$(stat -c %s "$image")
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "window-e2e: clicks during the update opened nothing; closing the window during the write asked, GO ON went on; the window updated the virtual module and its flash holds the image ($size bytes)"
