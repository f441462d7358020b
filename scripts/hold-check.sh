#!/usr/bin/env bash
# Checks the hold on sleep and the word at a long update's end against real D-Bus calls:
# a private dbus-daemon stands for both the system bus and the session bus
# (DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS point at it), with
# python3-dbusmock's logind and notification_daemon templates and a mock of the
# desktop's screen saver service on it; all of it is stopped at the end.
#   - corvane-update, at a real module's pace (sped up): while it writes, logind lists
#     its inhibitor (ListInhibitors); after the success, after a failure (the module
#     vanishes in the middle of the write) and after SIGKILL it is gone; the log says
#     when the hold was taken and dropped;
#   - without logind on the bus, and without a system bus, the update goes on, and the
#     log and --info say that sleep could not be held off;
#   - corvane-updater on a private Xvfb display: the same inhibitor during its write, the
#     screen saver's Inhibit, and at the end the notification with the outcome, after a
#     success and after a failure (CORVANE_TEST_LONG_RUN_MS=0 makes every update count
#     as long, so that no check waits a minute).
# Every wait is for a state (a log line, a listed inhibitor, the screen), never a time.
#   scripts/hold-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: hold-check.sh BUILD_DIR}" && pwd)
corvane_updater=$build/corvane-updater
cli=$build/corvane-update
python=/usr/bin/python3 # Debian's, which has dbusmock
for tool in dbus-daemon gdbus; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh tests)" >&2; exit 2; }
done
"$python" -c 'import dbusmock' 2>/dev/null || { echo "$0: python3-dbusmock is missing (scripts/install-deps.sh tests)" >&2; exit 2; }
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
start_driver

bus_pids=()
stop_bus() { for p in "${bus_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap 'driver_cleanup; stop_bus; rm -rf "$work"' EXIT

address=unix:path=$work/bus
dbus-daemon --session --nofork --nopidfile --address="$address" >/dev/null 2>&1 &
bus_pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS=$address DBUS_SESSION_BUS_ADDRESS=$address
bus_up() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetId >/dev/null 2>&1; }
true_within 30 bus_up || fail "the private bus did not come up"

# mock NAME ARGS...: a dbusmock service, its calls logged in $work/NAME.log; waits until
# it is on the bus.
mock() {
  local name=$1 bus_name=$2; shift 2
  "$python" -m dbusmock -l "$work/$name.log" "$@" >/dev/null 2>&1 &
  bus_pids+=($!)
  gdbus wait --session --timeout 30 "$bus_name" || fail "$name did not come onto the bus"
}
mock notify org.freedesktop.Notifications -t notification_daemon
mock screensaver org.freedesktop.ScreenSaver --session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
  org.freedesktop.ScreenSaver
"$python" - <<'PY' || fail "cannot give the screen saver mock its methods"
import dbus
obj = dbus.SessionBus().get_object("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
mock = dbus.Interface(obj, "org.freedesktop.DBus.Mock")
mock.AddMethod("", "Inhibit", "ss", "u", "ret = 7")
mock.AddMethod("", "UnInhibit", "u", "", "")
PY
start_logind() { mock logind org.freedesktop.login1 -t logind; logind_pid=${bus_pids[-1]}; }
start_logind

inhibitors() {
  gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
    --method org.freedesktop.login1.Manager.ListInhibitors
}
# listed WHO: logind lists an inhibitor of WHO.
listed() { inhibitors | grep -q "'$1'"; }
none_listed() { inhibitors | grep -q "\[\],)$"; }
say() { echo "hold-check: $*"; }

out=$("$cli" --make-demo "$work/demo" --virtual-module qzt242)
image=$(sed -n 's/^image=//p' <<<"$out")
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp800" ] || fail "the demo is not for Kp800"
# The 1 MiB image takes a real Kp800 about 3 min 13 s; a fortieth of that leaves seconds
# of writing for the checks made during it (a slower machine only makes it longer).
pace=realistic:40

# ---- the command line: success, a failure, SIGKILL
# update LOG [ARGS...]: corvane-update in the background, its JSON log in LOG.
update() {
  local log=$1; shift
  "$cli" --model Kp800 --file "$image" --workdir "$work/demo" --virtual-module qzt242 --log-json "$log" "$@" \
    >"$log.out" 2>"$log.err" &
  cli_pid=$!
}
writing_logged() { grep -q '"phase":"Writing"' "$1" 2>/dev/null; }
# cli_wait: its exit status in $status.
cli_wait() { status=0; wait "$cli_pid" 2>/dev/null || status=$?; }

for run in ${CLI_RUNS-success failure kill}; do
  log=$work/cli-$run.jsonl
  case $run in
    success) update "$log" --module-timing "$pace" ;;
    failure) update "$log" --module-timing "$pace" --fault unplug@300 ;;
    kill) update "$log" --module-timing "$pace" ;;
  esac
  true_within 120 writing_logged "$log" || fail "corvane-update ($run): no write in its log"
  during=$(inhibitors)
  listed corvane-update || fail "corvane-update ($run): logind lists no inhibitor during the write: $during"
  grep -q '"event":"sleep_hold","ms":[0-9]*,"held":true' "$log" || fail "corvane-update ($run): the log has no sleep_hold"
  say "corvane-update ($run), during the write, ListInhibitors: $during"
  case $run in
    kill) kill -KILL "$cli_pid"; cli_wait ;;
    *) cli_wait ;;
  esac
  case $run in
    success) [ "$status" -eq 0 ] || fail "corvane-update: status $status after its update: $(cat "$log.err")" ;;
    failure) [ "$status" -eq 1 ] || fail "corvane-update: status $status after the module vanished" ;;
    kill) [ "$status" -eq 137 ] || fail "corvane-update: status $status after SIGKILL" ;;
  esac
  # logind sees the descriptor close once the process is gone; the mock, a moment later.
  true_within 30 none_listed || fail "corvane-update ($run): still listed after its end: $(inhibitors)"
  [ "$run" = kill ] || grep -q '"event":"sleep_released"' "$log" || fail "corvane-update ($run): the log has no sleep_released"
  say "corvane-update ($run, status $status), after it, ListInhibitors: $(inhibitors)"
done

# ---- without logind, and without a system bus: the update goes on, the log and --info say so
kill "$logind_pid"
no_logind() { ! gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
  --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; }
true_within 30 no_logind || fail "the logind mock did not leave the bus"
for where in "no logind" "no system bus"; do
  log=$work/cli-${where// /-}.jsonl # a log is appended to: one for each case
  bus=$DBUS_SYSTEM_BUS_ADDRESS
  [ "$where" = "no logind" ] || bus=unix:path=$work/no-bus
  DBUS_SYSTEM_BUS_ADDRESS=$bus update "$log"
  cli_wait
  [ "$status" -eq 0 ] || fail "corvane-update ($where): status $status: $(cat "$log.err")"
  held=$(grep '"event":"sleep_hold"' "$log") || fail "corvane-update ($where): the log has no sleep_hold"
  grep -q '"held":false' <<<"$held" || fail "corvane-update ($where): the log says it held sleep off: $held"
  info=$(DBUS_SYSTEM_BUS_ADDRESS=$bus "$cli" --info --workdir "$work/demo" --virtual-module qzt242 | grep '^Sleep during an update')
  grep -q 'cannot be held off' <<<"$info" || fail "corvane-update --info ($where): $info"
  say "corvane-update ($where), status 0, log: $held"
  say "corvane-update --info ($where): $info"
done
start_logind
info=$("$cli" --info --workdir "$work/demo" --virtual-module qzt242 | grep '^Sleep during an update')
grep -q 'held off (logind' <<<"$info" || fail "corvane-update --info with logind: $info"
say "corvane-update --info (logind on the bus): $info"

# ---- the window: success, then a failure
export CORVANE_TEST_LONG_RUN_MS=0
notified() { grep -aq "Notify .*$1" "$work/notify.log" 2>/dev/null; }
for run in success failure; do
  : >"$work/notify.log"
  extra=()
  [ "$run" = success ] || extra=(--fault unplug@300)
  start_window "$work/demo" --virtual-module qzt242 --module-timing "$pace" "${extra[@]}"
  wait_connected
  grep -q 'Inhibit "corvane-updater"' "$work/screensaver.log" || fail "the window did not ask the screen saver to wait"
  choose_image 7 "$image" # Kp800
  click 480 96 # UPDATE
  wait_for 120 "the progress bar's fill after UPDATE (the write under way)" writing_shown
  during=$(inhibitors)
  listed corvane-updater || fail "corvane-updater ($run): logind lists no inhibitor during the write: $during"
  say "corvane-updater ($run), during the write, ListInhibitors: $during"
  if [ "$run" = success ]; then
    end_after_success "the window"
    true_within 30 none_listed || fail "corvane-updater: still listed after its success: $(inhibitors)"
    true_within 30 notified '"The firmware update is complete" "Your firmware has been updated' ||
      fail "no notification of the success: $(cat "$work/notify.log")"
  else
    wait_for 300 "the warning after the module vanished" dialog_drawn '^warning$'
    # Dropped as the warning comes, not once it is acknowledged.
    true_within 30 none_listed || fail "corvane-updater: still listed under the warning: $(inhibitors)"
    true_within 30 notified '"The firmware update failed" "Device has no response!' ||
      fail "no notification of the failure: $(cat "$work/notify.log")"
    click_dialog '^warning$' 210 172 # OK: the warning ends the program
    program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
    true_within 60 program_ended || fail "the window did not end after OK on its warning"
    wait "$app_pid" || true
    app_pid=""
  fi
  say "corvane-updater ($run), after it, ListInhibitors: $(inhibitors)"
  say "corvane-updater ($run), notification: $(tr -d "\\000" <"$work/notify.log" | grep -a -A2 "Notify ")"
done
grep -q "UnInhibit" "$work/screensaver.log" || say "(the screen saver's hold ended with the window's connection)"
say "passed"
