#!/usr/bin/env bash
# Drives the real corvane-updater from outside through an interrupted update and its
# resumption, as a user would, on a private Xvfb display. First run: the virtual module
# at a real module's pace (sped up) vanishes in the middle of the write (the unplug
# fault); the window says "Device has no response!", OK ends the program, and the
# module's flash is saved as it was left. Second run, on the same working folder (the
# record of the update is in its QzDoc/) with that flash: the same model and image are
# chosen, the window asks "An update of this image stopped at N %.", RESUME, the success
# text, a key. Passes when the second program exits 0, its flash holds the image and it
# wrote fewer blocks than a whole update. Every wait is for a state on the screen or a
# file, never for a time.
#   scripts/window-resume-e2e.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: window-resume-e2e.sh BUILD_DIR}" && pwd)
corvane_updater=$build/corvane-updater
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
start_driver

resume_title="Interrupted update"
# The 1 MiB demo image is written in eight 128 KiB blocks; a whole update tells the
# module ten write addresses (its support program's two, then one a block).
whole_writes=10
# The module receives about 600 messages in the whole update: the 300th comes while
# the fourth or fifth block is being written.
cut_at=300
pace=realistic:5
demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module qzt242)
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp800" ] || fail "the demo is not for Kp800"
record=$demo/QzDoc/update-progress.json

# The write addresses (7D 02 a3 a2 a1 a0 00) the program sent in a wire trace.
write_addresses() { grep -cE '^> F0 00 20 54 7D 02 ([0-9A-F]{2} ){4}00 F7$' "$1" || true; }

# ---- first run: cut during the write
start_window "$demo" --virtual-module qzt242 --module-timing "$pace" --fault "unplug@$cut_at" \
  --flash-out "$demo/flash-cut.bin"
wait_connected
choose_image 7 "$image" # Kp800
click 480 96 # UPDATE
wait_for 120 "the progress bar's fill after UPDATE (the write under way)" writing_shown
record_kept() { [ -s "$record" ]; }
wait_for 300 "the record of the blocks verified so far ($record)" record_kept
wait_for 300 "the warning after the module vanished" dialog_drawn '^warning$'
click_dialog '^warning$' 210 172 # OK: the warning ends the program
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
true_within 60 program_ended || fail "the program did not end after OK on its warning"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -ne 0 ] || fail "the first program exited 0 after the module vanished"
[ -s "$demo/flash-cut.bin" ] || fail "the first run left no flash file"
size=$(stat -c %s "$image")
! cmp -s -n "$size" "$image" "$demo/flash-cut.bin" || fail "the cut came after the whole image was written: cut earlier"
record_kept || fail "the first run left no record of the interrupted update"

# ---- second run: the same folder, the flash as it was left
start_window "$demo" --virtual-module qzt242 --module-timing "$pace" --flash-in "$demo/flash-cut.bin" \
  --flash-out "$demo/flash.bin" --trace "$work/resumed.trace"
wait_connected
choose_model 7
browse_file "$image"
wait_for 60 "the question \"$resume_title\" after choosing the same image" window_shown "$resume_title"
wait_for 60 "the question's text" dialog_drawn "$resume_title"
click_dialog "$resume_title" 131 176 # RESUME
question_gone() { ! window_shown "$resume_title"; }
wait_for 60 "RESUME to close the question" question_gone
end_after_success "the resumed program"
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image after RESUME"
writes=$(write_addresses "$work/resumed.trace")
[ "$writes" -lt "$whole_writes" ] ||
  fail "RESUME wrote $writes blocks and support programs, as many as a whole update ($whole_writes)"
[ ! -e "$record" ] || fail "the record is still there after the update completed"
echo "window-resume-e2e: the module vanished during the write; started again, the window asked to resume, RESUME sent $writes write addresses (a whole update $whole_writes) and the flash holds the image ($size bytes)"
