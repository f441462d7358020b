# Drives the real corvane-updater window from outside, as a user would: a private
# Xvfb display, clicks and keys with xdotool, and what the screen shows read back
# from its pixels with ImageMagick. Sourced by the window scripts.

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 2; }
done

xvfb_pid="" app_pid="" wid="" X=0 Y=0
screen_blue=6495ed
chooser_title="Choose a bin file to save sound bank..."
question_title="Update in progress"

driver_cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}

# Starts a private display and points DISPLAY at it.
start_display() {
  local n
  # Another script may take the same free number at the same moment: then our server
  # ends at once, and the next number is tried.
  for n in $(seq 90 190); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    # -noreset: what a client interns (the window manager's atoms, see wm-close.c) stays
    # when that client ends.
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    sleep 0.2
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      export DISPLAY=":$n"
      return
    fi
  done
  echo "$0: no free display number" >&2
  exit 1
}

fail() { echo "$0: $*" >&2; exit 1; }

# A scratch folder in $work, removed at the end with the display and the program; a
# private display; and, since a bare X server has no window manager, the close request's
# atoms made as one makes them, before the program starts, or the program never asks for
# that request ("$work/wm-close" send WID then closes a window as its close button does).
start_driver() {
  work=$(mktemp -d)
  trap 'driver_cleanup; rm -rf "$work"' EXIT
  start_display
  cc -O1 -o "$work/wm-close" "$(dirname "${BASH_SOURCE[0]}")/wm-close.c" -lX11 ||
    fail "cannot build wm-close (apt-get install gcc libx11-dev)"
  "$work/wm-close" atoms
}

# start_shots OUT_DIR: start_driver for the screenshot scripts, with OUT_DIR (made if
# missing) as where shoot puts the pictures.
start_shots() {
  mkdir -p "$1"
  shots=$(cd "$1" && pwd)
  start_driver
}
# shoot NAME [WIDTH]: the main screen (and what lies beside it, up to WIDTH pixels wide)
# as the picture $shots/NAME; prints its path.
shoot() { import -window root -crop "${2:-571}x283+$X+$Y" +repage "$shots/$1"; echo "$shots/$1"; }

# start_window FOLDER ARGS...: the program in FOLDER; waits for its window.
start_window() {
  local folder=$1; shift
  (cd "$folder" && exec "$corvane_updater" "$@") &
  app_pid=$!
  wid=$(main_window_id 300) || fail "the program opened no window within 300 s"
  eval "$(xdotool getwindowgeometry --shell "$wid")" # X, Y: the main screen's top left
}

# The colour of one pixel of the main screen, as rrggbb.
pixel() {
  import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}
# The number of near-white pixels in a rectangle of the main screen. A line of the
# picture as text reads "x,y: (r,g,b) ...": split at the brackets and commas, the red,
# green and blue are fields 3, 4 and 5.
white_pixels() {
  import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $3 > 230 && $4 > 230 && $5 > 230 { n++ } END { print n + 0 }'
}
# How far the progress bar (24, 176, 520 x 48) is filled: the pixels of its light fill
# along a row above its text. 0 while the bar is hidden or empty, about 510 when full.
progress_fill() {
  import -window root -crop "520x1+$((X + 24))+$((Y + 186))" -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $3 > 150 && $4 > 200 && $5 > 230 { n++ } END { print n + 0 }'
}
# wait_for SECONDS DESCRIPTION COMMAND...
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    [ $SECONDS -lt $deadline ] || fail "no $what after $seconds s"
    sleep 0.2
  done
}
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
# click_dialog TITLE X Y: a click at X, Y of a dialog's content (410 pixels wide, below
# the title bar that JUCE draws itself, framed by an even border).
click_dialog() {
  local dialog geometry
  dialog=$(xdotool search --onlyvisible --name "$1" | head -n 1)
  [ -n "$dialog" ] || fail "no dialog \"$1\" to click"
  geometry=$(xdotool getwindowgeometry --shell "$dialog")
  eval "$(sed 's/^/DL_/' <<<"$geometry")"
  local border=$(((DL_WIDTH - 410) / 2))
  local content_y=$((DL_Y + DL_HEIGHT - border - 218))
  xdotool mousemove --sync $((DL_X + border + $2)) $((content_y + $3)) click 1
}

# A digest of what a rectangle of the main screen shows: X Y WIDTH HEIGHT.
area_digest() {
  import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
# The ids of all visible windows of the display, sorted, one a line; a pop-up list or a
# dialog the program opens adds one.
visible_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# window_shown TITLE: a visible window's title matches TITLE (a regular expression, as
# for xdotool search).
window_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# dialog_drawn TITLE: a dialog of that title shows its white text (its window can be
# there before its text is drawn).
dialog_drawn() {
  local dialog
  dialog=$(xdotool search --onlyvisible --name "$1" | head -n 1)
  [ -n "$dialog" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/DD_/')"
  [ "$(white_pixels $((DD_X - X)) $((DD_Y - Y)) "$DD_WIDTH" "$DD_HEIGHT")" -gt 200 ]
}
# true_within SECONDS COMMAND...: true as soon as COMMAND is, false if it is not after
# SECONDS.
true_within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
# window_id SECONDS TITLE: prints the id of a visible window of this title once one shows,
# fails after SECONDS. A search asked again rather than `xdotool search --sync`: a window
# that goes while xdotool looks at it (a program's passing windows) ends that xdotool with
# an X error.
window_id() {
  local deadline=$((SECONDS + $1)) id
  until id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1) && [ -n "$id" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
  echo "$id"
}
main_window_id() { window_id "$1" "Corvane Firmware Updater V3.2"; }
# window_appears SECONDS TITLE: true as soon as a visible window with this title shows
# up, false if none has after SECONDS.
window_appears() { true_within "$1" window_shown "$2"; }

browse_shown() { [ "$(pixel 368 96)" != "$screen_blue" ]; }
progress_shown() { [ "$(pixel 30 200)" != "$screen_blue" ]; }
file_version_shown() { [ "$(white_pixels 440 232 120 16)" -gt 10 ]; }
device_version_shown() { [ "$(white_pixels 430 255 90 20)" -gt 10 ]; }
success_shown() { [ "$(white_pixels 168 144 320 32)" -gt 200 ] && ! progress_shown; }
# The image is being written: the bar shows a fill, and not yet a whole one.
writing_shown() {
  local fill
  fill=$(progress_fill)
  [ "$fill" -gt 0 ] && [ "$fill" -lt 500 ]
}
# fill_beyond PIXELS: the bar's fill has grown past PIXELS.
fill_beyond() { [ "$(progress_fill)" -gt "$1" ]; }
# windows_other_than LIST: the visible windows are no longer LIST (of visible_windows).
windows_other_than() { [ "$(visible_windows)" != "$1" ]; }
windows_are() { [ "$(visible_windows)" = "$1" ]; }

# The module has connected and its version has been read.
wait_connected() {
  wait_for 60 "connected module (BROWSE shown)" browse_shown
  wait_for 60 "the module's version (Dev Ver:)" device_version_shown
}

# choose_model STEPS: opens the model selector and moves STEPS items down from Kp300
# (the list's order: Kp300, Kp400, Kp500, Kp570, Zenit 70, Kp700, Kp770, Kp800, Kp3400,
# Kp3470, Kp4000). The keys go to the list once it is shown, and it must close again.
choose_model() {
  local windows
  windows=$(visible_windows)
  click 232 95
  wait_for 30 "the model list after a click on the model box" windows_other_than "$windows"
  for _ in $(seq 1 "$1"); do xdotool key Down; done
  xdotool key Return
  wait_for 30 "the model list to close after Return" windows_are "$windows"
}

# choose_image STEPS PATH: the model STEPS items down from Kp300 (see choose_model) and
# the image PATH, until the window shows the image's version: how the window scripts
# begin an update.
choose_image() {
  choose_model "$1"
  browse_file "$2"
  wait_for 60 "file version after choosing the image" file_version_shown
}

# end_after_success WHO: waits for the success text and presses a key, which ends the
# program after a successful update; fails unless it then exits 0 (WHO names the program
# in the failure, e.g. "the resumed program").
end_after_success() {
  local status=0
  wait_for 300 "success text" success_shown
  xdotool key a
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$1 exited with status $status after the key press"
}

# browse_file PATH: BROWSE, then in the file chooser (JUCE's own, without zenity) the
# whole path typed into its file-name box, and Open.
browse_file() {
  click 368 96
  local chooser
  chooser=$(window_id 60 "$chooser_title") || fail "no file chooser opened"
  xdotool windowfocus --sync "$chooser" || true
  # On a slow machine the chooser's window may not be ready for the first question.
  local geometry="" _
  for _ in $(seq 1 50); do
    geometry=$(xdotool getwindowgeometry --shell "$chooser" 2>/dev/null) && break
    sleep 0.2
  done
  [ -n "$geometry" ] || fail "the file chooser's window did not come up"
  eval "$(sed 's/^/CH_/' <<<"$geometry")"
  xdotool mousemove --sync $((CH_X + CH_WIDTH / 2)) $((CH_Y + CH_HEIGHT - 63)) click 1
  xdotool type --delay 5 "$1"
  sleep 0.3
  xdotool mousemove --sync $((CH_X + CH_WIDTH - 57)) $((CH_Y + CH_HEIGHT - 24)) click 1
}
