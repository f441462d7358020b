#!/usr/bin/env bash
# Screenshots of the real window against the virtual module, for the README:
#   start.png      connected, the module's version read;
#   question.png   an 8 MiB update being written, the window's close button pressed: the
#                  question "Update in progress" with GO ON and QUIT;
#   progress.png   after GO ON, the update going on, with BROWSE, the model box and
#                  UPDATE disabled (each was clicked during the write and opened nothing);
#   success.png    the success text after it;
#   warning.png    a file named for another model: the warning with its context line.
# The module keeps a real Kp800's pace, 40 times faster (the 8 MiB take a real one about
# 24 minutes, here about 40 s), so the update is under way long enough to be caught;
# every picture waits for what it shows to be on the screen.
#   scripts/window-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-screenshots.sh BUILD_DIR OUT_DIR}" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
start_shots "${2:?usage: window-screenshots.sh BUILD_DIR OUT_DIR}"
stop_window() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""; }

# A Kp800 image of 8 MiB: the size from which the window says the update may take over
# 20 minutes.
"$build/corvane-update" --make-demo "$work/demo" --virtual-module qzt242 --image-size 8388608 >/dev/null
image=$work/demo/Kp800_V2.00.bin
start_window "$work/demo" --virtual-module qzt242 --module-timing realistic:40
wait_connected
shoot start.png
choose_image 7 "$image" # Kp800
click 480 96 # UPDATE
wait_for 300 "the progress bar half full" fill_beyond 255
# A user's clicks on BROWSE and the model box during the write open nothing; the close
# button asks. The program handles its input in order, so once the question is shown
# the clicks have been handled.
click 368 96 # BROWSE
click 232 95 # the model box
"$work/wm-close" send "$wid"
wait_for 60 "the question after the close button" window_shown "$question_title"
shoot question.png
click_dialog "$question_title" 146 176 # GO ON
question_gone() { ! window_shown "$question_title"; }
wait_for 60 "GO ON to close the question" question_gone
wait_for 60 "the write going on after GO ON" writing_shown
! window_shown "$chooser_title" || fail "BROWSE opened the file chooser during the update"
shoot progress.png
wait_for 300 "success text" success_shown
shoot success.png
stop_window

# A file named for Kp800 while Kp300 is selected: the warning, once its text is drawn.
start_window "$work/demo" --virtual-module qzt242
wait_connected
browse_file "$image"
wait_for 60 "the warning's text" dialog_drawn '^warning$'
shoot warning.png
