#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the window's tests need a display; this
# machine has none). With a display already set, runs the command as it is, unless
# CORVANE_FORCE_XVFB is set: each window test process gets a display of its own that
# way, since windows of processes on one display reach each other through the keyboard
# focus, the pointer and the stacking order.
#   scripts/with-xvfb.sh COMMAND [ARG...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && [ -z "${CORVANE_FORCE_XVFB:-}" ]; then
  exec "$@"
fi
command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }
# Numbers from 90 up: a program told no display at all falls back to :0, which must stay
# free. Xvfb takes a number's lock file itself, so of two runs started side by side that
# try one number, one gets it and the other ends at once and tries the next; the server
# writes its number to the descriptor once it accepts clients.
ready_file=$(mktemp /tmp/corvane-xvfb-XXXXXX)
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -f "$ready_file"' EXIT
display=""
for n in $(seq 90 190); do
  [ -e "/tmp/.X$n-lock" ] && continue
  : >"$ready_file"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 500); do
    if grep -q '[0-9]' "$ready_file" 2>/dev/null; then display=":$n"; break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.02
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display" ] || { echo "with-xvfb: no Xvfb display could be started (:90 to :190)" >&2; exit 1; }
DISPLAY=$display "$@"
