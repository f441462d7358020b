#!/usr/bin/env bash
# Screenshots of the real window's resumed update against the virtual module, beside
# those of scripts/window-screenshots.sh:
#   update-menu.png     UPDATE's right-click menu: the whole image, or only what changed;
#   resume-question.png after an update cut short (the module vanished during the write),
#                       the program started again and the same image chosen: "An update
#                       of this image stopped at N %." with RESUME and START OVER;
#   time-left.png       after RESUME (its compare of the part already written, then
#                       the write), the update going on with the time it has left
#                       under the progress bar.
# An 8 MiB Kp800 image at a real Kp800's pace, 10 times faster (the whole update about
# 2 min 30 s), so the write is under way long enough to be caught and the time left is
# a few minutes; every picture waits for what it shows to be on the screen.
#   scripts/window-resume-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-resume-screenshots.sh BUILD_DIR OUT_DIR}" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
start_shots "${2:?usage: window-resume-screenshots.sh BUILD_DIR OUT_DIR}"
resume_title="Interrupted update"

"$build/corvane-update" --make-demo "$work/demo" --virtual-module qzt242 --image-size 8388608 >/dev/null
demo=$work/demo
image=$demo/Kp800_V2.00.bin

# First run: the module vanishes at its 2000th message, about half way through the
# 8 MiB (some 4400 messages in all).
start_window "$demo" --virtual-module qzt242 --module-timing realistic:10 --fault unplug@2000 \
  --flash-out "$demo/flash-cut.bin"
wait_connected
choose_image 7 "$image" # Kp800
windows=$(visible_windows)
xdotool mousemove --sync $((X + 480)) $((Y + 96)) click 3 # UPDATE's menu
wait_for 30 "UPDATE's menu after a right click" windows_other_than "$windows"
# The menu reaches past the window's right edge; its items are drawn as it opens.
menu_drawn() { [ "$(white_pixels 430 120 230 50)" -gt 100 ]; }
wait_for 30 "the menu's items" menu_drawn
shoot update-menu.png 680
xdotool key Escape
wait_for 30 "the menu to close" windows_are "$windows"
click 480 96 # UPDATE
wait_for 300 "the warning after the module vanished" dialog_drawn '^warning$'
click_dialog '^warning$' 210 172 # OK ends the program
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
true_within 60 program_ended || fail "the program did not end after OK on its warning"
wait "$app_pid" || true
app_pid=""

# Second run on the same folder, with the flash as it was left.
start_window "$demo" --virtual-module qzt242 --module-timing realistic:10 --flash-in "$demo/flash-cut.bin"
wait_connected
choose_model 7
browse_file "$image"
wait_for 60 "the question's text" dialog_drawn "$resume_title"
shoot resume-question.png
click_dialog "$resume_title" 131 176 # RESUME
# The time left ("About 2 min left") once it replaces what the compare found, whose
# longer line ("The 43 % already written agrees") reaches past x = 170.
time_left_shown() { [ "$(white_pixels 24 232 320 16)" -gt 20 ] && [ "$(white_pixels 170 232 174 16)" -lt 5 ]; }
wait_for 300 "the time left under the progress bar" time_left_shown
wait_for 60 "the write going on" writing_shown
shoot time-left.png
