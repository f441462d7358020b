#!/usr/bin/env bash
# Drives the real corvane-updater from outside, as a user would, on a private Xvfb
# display: a demo folder and the virtual module, pick the model, BROWSE, choose the
# image in the file chooser, UPDATE, wait for the success text, press a key. Passes
# when the program exits 0 and the module's flash holds the image.
#   scripts/window-e2e.sh BUILD_DIR [SHOTS_DIR]
# With SHOTS_DIR, saves screenshots of the start screen, an update in progress and
# the success text there.
set -euo pipefail
build=$(cd "${1:?usage: window-e2e.sh BUILD_DIR [SHOTS_DIR]}" && pwd)
shots=${2:-}
[ -z "$shots" ] || { mkdir -p "$shots"; shots=$(cd "$shots" && pwd); }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "window-e2e: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done

fail() { echo "window-e2e: $*" >&2; [ -z "$shots" ] || import -window root "$shots/failure.png" || true; exit 1; }

demo=$work/demo
out=$("$build/corvane-update" --make-demo "$demo" --virtual-module qzt242)
model=$(sed -n 's/^model=//p' <<<"$out")
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$model" = "Kp800" ] || fail "the demo's model is $model, not Kp800"

(cd "$demo" && exec "$build/corvane-updater" --virtual-module qzt242 --flash-out "$demo/flash.bin") &
app_pid=$!

wid=$(xdotool search --sync --onlyvisible --name "Corvane Firmware Updater V3.2" | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$wid")" # X, Y: the screen's top left of the main screen

# The colour of one pixel of the main screen, as rrggbb.
pixel() { import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'; }
# The number of near-white pixels in a rectangle of the main screen.
white_pixels() {
  import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $2 > 230 && $3 > 230 && $4 > 230 { n++ } END { print n + 0 }'
}
wait_for() { # SECONDS DESCRIPTION COMMAND...
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    [ $SECONDS -lt $deadline ] || fail "no $what after ${deadline}s"
    sleep 0.2
  done
}
screen_blue=6495ed
browse_shown() { [ "$(pixel 368 96)" != "$screen_blue" ]; }
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }

wait_for 30 "connected module (BROWSE shown)" browse_shown
sleep 0.5 # the version read ends with UPDATE enabled
[ -z "$shots" ] || import -window "$wid" "$shots/start.png"

# The model: open the selector, move from Kp300 down to Kp800, take it.
click 232 95
sleep 0.5
for _ in $(seq 1 7); do xdotool key Down; done
xdotool key Return
sleep 0.3

# BROWSE opens the file chooser (JUCE's own, without zenity): type the whole path into
# its file-name box and press Open.
click 368 96
chooser=$(xdotool search --sync --onlyvisible --name "Choose a bin file to save sound bank..." | head -n 1)
xdotool windowfocus --sync "$chooser" || true
eval "$(xdotool getwindowgeometry --shell "$chooser" | sed 's/^/CH_/')"
xdotool mousemove --sync $((CH_X + CH_WIDTH / 2)) $((CH_Y + CH_HEIGHT - 63)) click 1
xdotool type --delay 5 "$image"
sleep 0.3
[ -z "$shots" ] || import -window root "$shots/chooser.png"
xdotool mousemove --sync $((CH_X + CH_WIDTH - 57)) $((CH_Y + CH_HEIGHT - 24)) click 1

# The accepted file shows its version beside "File Ver:": white text in that row.
file_version_shown() { [ "$(white_pixels 440 232 120 16)" -gt 10 ]; }
wait_for 10 "file version after choosing the image" file_version_shown

click 480 96 # UPDATE
# The success text: white text in the notice row, the progress bar gone.
success_shown() { [ "$(white_pixels 168 144 320 32)" -gt 200 ] && [ "$(pixel 30 200)" = "$screen_blue" ]; }
wait_for 120 "success text" success_shown
[ -z "$shots" ] || import -window "$wid" "$shots/success.png"

xdotool key a
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program exited with status $status after the key press"
size=$(stat -c %s "$image")
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "window-e2e: the window updated the virtual module; its flash holds the image ($size bytes)"
