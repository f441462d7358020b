#!/usr/bin/env bash
# The checks over the operating system's MIDI ports, run inside the machine that
# scripts/vm-run.sh boots (an ALSA sequencer, nothing else on it): corvane-update and the
# window, without any virtual-module option, against corvane-module-sim, a program of
# its own. Called by scripts/vm-tests.sh; what it keeps (the updater's output, the
# screenshot) goes to $VM_OUT, the machine's results share.
# The checks named wine_* run the Windows corvane-update.exe of $VM_WINDOWS_BUILD under
# Wine instead (scripts/vm-wine-tests.sh), with the Wine prefix $VM_WINE_PREFIX.
#   vm-checks.sh BUILD_DIR [CHECK...]     (default: every Linux check, listed at the end)
set -uo pipefail
build=$(cd "${1:?usage: vm-checks.sh BUILD_DIR [CHECK...]}" && pwd)
shift
out=${VM_OUT:-$PWD/vm-out}
mkdir -p "$out"
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  type driver_cleanup >/dev/null 2>&1 && driver_cleanup
}
trap cleanup EXIT

problem() { echo "    $*"; return 1; }

# start_sim FOLDER ARGS...: corvane-module-sim in the background, its lines in
# FOLDER/sim.log; returns once its ports are up.
start_sim() {
  local folder=$1; shift
  "$build/corvane-module-sim" "$@" >"$folder/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 300); do
    grep -q "ports up" "$folder/sim.log" && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$folder/sim.log"
  problem "corvane-module-sim did not bring its ports up"
}

# Stops it as a user would (SIGTERM); it then writes its flash.
stop_sim() {
  local status=0
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" || status=$?
  sim_pid=""
  [ "$status" -eq 0 ] || problem "corvane-module-sim ended with status $status"
}

# demo FOLDER PRESET [IMAGE_SIZE]: a working folder with drivers, support programs and
# an image; sets model and image.
demo() {
  local made
  made=$("$build/corvane-update" --make-demo "$1" --virtual-module "$2" ${3:+--image-size "$3"}) || return 1
  model=$(sed -n 's/^model=//p' <<<"$made")
  image=$(sed -n 's/^image=//p' <<<"$made")
}

# The updater under test and how it names a file: corvane-update itself, or under Wine
# the Windows program, which sees this machine's files on its drive Z:.
updater=("$build/corvane-update")
hostpath() { printf '%s' "$1"; }

flash_holds_image() {
  cmp -n "$(stat -c %s "$image")" "$image" "$1/flash.bin" >/dev/null \
    || problem "the module's flash differs from the image" || return 1
  echo "    the module's flash holds the image ($(stat -c %s "$image") bytes)"
}

# update PRESET IMAGE_SIZE STATUS TEXT [FAULT]: one run of corvane-update over the real
# ports against corvane-module-sim with that preset; passes when corvane-update ends
# with STATUS, TEXT is among its lines, and both sides traced the same conversation.
# A module in its regular firmware is switched: the updater starts anew as a fresh
# program, whose trace must then be the end of the module's. TRACES_DIFFER set: the
# module stops tracing on the way (it vanishes), and the traces are not compared.
update() {
  local preset=$1 size=$2 want=$3 text=$4 fault=${5:-}
  local dir=$work/$preset${fault:+-$fault}
  mkdir -p "$dir"
  demo "$dir" "$preset" "$size" || return 1
  start_sim "$dir" --preset "$preset" ${fault:+--fault "$fault"} --trace "$dir/module-trace.txt" \
    --flash-out "$dir/flash.bin" ${IDLE_EXIT:+--idle-exit "$IDLE_EXIT"} || return 1
  local status=0
  "${updater[@]}" --model "$model" --file "$(hostpath "$image")" --workdir "$(hostpath "$dir")" \
    --trace "$(hostpath "$dir/host-trace.txt")" >"$dir/out.raw" 2>"$dir/err.raw" || status=$?
  # A Windows program ends its lines with a carriage return.
  tr -d '\r' <"$dir/out.raw" >"$dir/out.txt"
  tr -d '\r' <"$dir/err.raw" >"$dir/err.txt"
  if [ -n "${IDLE_EXIT:-}" ]; then
    # It ends by itself once the updater has gone quiet, and writes its flash.
    local ended=0
    wait "$sim_pid" || ended=$?
    sim_pid=""
    [ "$ended" -eq 0 ] && grep -q "idle, ending" "$dir/sim.log" || problem "corvane-module-sim did not end on its own" || return 1
  else
    stop_sim || return 1
  fi
  cp "$dir/out.txt" "$out/${dir##*/}.out.txt"
  [ "$status" -eq "$want" ] || { cat "$dir/out.txt" "$dir/err.txt"; problem "corvane-update ended with $status, not $want"; return 1; }
  grep -qxF "$text" "$dir/out.txt" "$dir/err.txt" || { cat "$dir/out.txt" "$dir/err.txt"; problem "no line \"$text\""; return 1; }
  [ "$want" -ne 0 ] || flash_holds_image "$dir" || return 1

  local host_lines
  host_lines=$(wc -l <"$dir/host-trace.txt")
  [ "$host_lines" -gt 10 ] || problem "the updater's trace holds only $host_lines lines" || return 1
  if [[ $preset == regular-* ]]; then
    local ups
    ups=$(grep -c "ports up" "$dir/sim.log")
    [ "$ups" -eq 2 ] && tail -n 1 "$dir/sim.log" | grep -q '"QZTHK MIDI 1"' \
      || { cat "$dir/sim.log"; problem "the module did not come back under its updater's name"; return 1; }
    grep -qx "Restarting for the module's updater ports" "$dir/out.txt" || problem "the updater did not restart" || return 1
    [ "$(grep -c '^Connecting to Module' "$dir/out.txt")" -ge 2 ] || problem "no second session after the restart" || return 1
    tail -n "$host_lines" "$dir/module-trace.txt" | cmp -s - "$dir/host-trace.txt" \
      || problem "the new updater's trace is not the end of the module's" || return 1
  elif [ -z "${TRACES_DIFFER:-}" ]; then
    cmp -s "$dir/module-trace.txt" "$dir/host-trace.txt" \
      || { diff "$dir/module-trace.txt" "$dir/host-trace.txt" | head -n 5; problem "the two sides' traces differ"; return 1; }
  fi
  if [ -n "${LAST_SENT:-}" ]; then
    grep '^>' "$dir/host-trace.txt" | tail -n 1 | grep -q "^> $LAST_SENT" \
      || problem "the updater's last frame is not \"$LAST_SENT ...\"" || return 1
  fi
  local agree="the same on both sides"
  [[ $preset != regular-* ]] || agree="by the new process; the end of the module's trace"
  [ -z "${TRACES_DIFFER:-}" ] || agree="the module's trace ends where it vanished"
  echo "    $(grep -c '^>' "$dir/host-trace.txt") frames sent, $(grep -c '^<' "$dir/host-trace.txt") received, $agree"
}

# The window, started without options in a working folder, finds the module program's
# ports, connects and reads its version; a screenshot shows it. (The whole update through
# the window is driven on the virtual bus by scripts/window-e2e.sh; driven here, under
# the machine's emulated processor, its file chooser is too slow to follow reliably.)
window() { window_with "$build/corvane-updater" window; }

# window_with PROGRAM NAME: the window check with that program, its files named NAME.
window_with() {
  local name=$2 dir=$work/$2
  mkdir -p "$dir"
  demo "$dir" qzt242 || return 1
  start_sim "$dir" --preset qzt242 --trace "$dir/module-trace.txt" || return 1
  # shellcheck disable=SC2034 # the window driver starts this program
  corvane_updater=$1
  # shellcheck source=scripts/lib/window-driver.sh
  . "$(dirname "$0")/window-driver.sh"
  # A failure keeps the screen as it was, to be looked at.
  fail() {
    import -window root "$out/$name-failure.png" 2>/dev/null
    echo "$0: $* (the screen: $out/$name-failure.png)" >&2
    exit 1
  }
  start_display
  start_window "$dir"
  wait_connected
  import -window root -crop "571x283+$X+$Y" "$out/$name-real-ports.png"
  echo "    screenshot: $out/$name-real-ports.png"
  driver_cleanup
  stop_sim || return 1
  grep -q '^< F0 00 20 54 7D 09' "$dir/module-trace.txt" || problem "the module never answered the identify query" || return 1
  grep -q '^> F0 00 20 54 7D 02 .* 01 F7$' "$dir/module-trace.txt" || problem "the window never read the version" || return 1
}

# The window's relaunch: a module in its regular firmware is switched, the window clears
# its main screen (the link, its ports, the work folder's lock) and only then starts a
# new window, which finds the module under its updater's name and reads its version.
window_relaunch() {
  local dir=$work/window-relaunch first
  mkdir -p "$dir"
  demo "$dir" regular-listed 0x40000 || return 1
  start_sim "$dir" --preset regular-listed --trace "$dir/module-trace.txt" || return 1
  # shellcheck source=scripts/lib/window-driver.sh
  . "$(dirname "$0")/window-driver.sh"
  start_display
  (cd "$dir" && exec "$build/corvane-updater") >"$dir/window.log" 2>&1 &
  first=$!
  app_pid=$first
  for _ in $(seq 1 240); do
    [ "$(grep -c "ports up" "$dir/sim.log")" -ge 2 ] && grep -q '^> F0 00 20 54 7D 02 .* 01 F7$' "$dir/module-trace.txt" && break
    sleep 0.5
  done
  import -window root "$out/window-relaunch.png"
  ! kill -0 "$first" 2>/dev/null || problem "the first window did not end" || return 1
  # The new window is no child of this script: its process is the one its window names.
  local wid
  for wid in $(xdotool search --name "Corvane Firmware Updater V3.2" 2>/dev/null); do
    app_pid=$(xdotool getwindowpid "$wid" 2>/dev/null) && break
  done
  driver_cleanup
  stop_sim || return 1
  [ "$(grep -c "ports up" "$dir/sim.log")" -eq 2 ] || problem "the module did not come back under its updater's name" || return 1
  grep -q '^> F0 00 20 54 7D 02 .* 01 F7$' "$dir/module-trace.txt" || problem "the new window never read the version" || return 1
  echo "    the new window read the version (screen: $out/window-relaunch.png)"
}

# The module program's own tests, here where its ports can be made.
module_sim_program() {
  "$build/tests/test_modulesim" --gtest_brief=1 --gtest_filter='ModuleSimProgram.*' >"$work/gtest.txt" 2>&1 \
    || { cat "$work/gtest.txt"; return 1; }
  grep -h "PASSED" "$work/gtest.txt" | sed 's/^/    /'
}

# The module program is left to end by itself after 4 s without a message.
qzt242() { IDLE_EXIT=4 update qzt242 0x100000 0 "Writing....100%"; }
s29gl() { update s29gl 0x100000 0 "Writing....100%"; }
# Images of 256 KiB from here on: the small-image route, written whole, is enough to
# show a restart or a fault, in a quarter of the time.
regular_listed() { update regular-listed 0x40000 0 "Writing....100%"; }
regular_ping() { update regular-ping 0x40000 0 "Writing....100%"; }
# A lost read packet: the block is read again after the time-out and the update succeeds.
lost_packet() { update qzt242 0x40000 0 "Writing....100%" drop-packet@3; }
# The module falls silent while the first block of a 1 MiB image is written: the last
# frame the updater sent is a data block.
silent_mid_write() { LAST_SENT="F0 00 20 54 7D 01" update qzt242 0x100000 1 "Device has no response!" silence@60; }

# hold_module_port FOLDER: aseqdump connected to the port the module sends on for itself
# alone (an exclusive connection, aconnect -e), its pid in dump_pid.
dump_pid=""
hold_module_port() {
  local port dump_port=""
  port=$(aseqdump -l | awk '/QZTHK MIDI 1/ { print $1; exit }')
  [ -n "$port" ] || { aseqdump -l; problem "the module's port is not listed"; return 1; }
  aseqdump >"$1/aseqdump.txt" 2>&1 &
  dump_pid=$!
  for _ in $(seq 1 100); do
    dump_port=$(aconnect -o | awk -F"[ :']+" "/client [0-9]+: 'aseqdump'/ { print \$2 \":0\"; exit }")
    [ -n "$dump_port" ] && break; sleep 0.1
  done
  aconnect -e "$port" "$dump_port" || { kill "$dump_pid"; problem "aconnect -e $port $dump_port failed"; return 1; }
}

# Another program on the module's port: aseqdump (alsa-utils) subscribed to the port the
# module sends on. corvane-update names it and refuses with the status of a usage error,
# having erased nothing; once it has gone, the same update goes through.
shared_port() {
  local dir=$work/shared-port status=0 port dump_pid
  mkdir -p "$dir"
  command -v aseqdump >/dev/null || problem "aseqdump is missing (scripts/install-deps.sh tests: alsa-utils)" || return 1
  demo "$dir" qzt242 0x40000 || return 1
  start_sim "$dir" --preset qzt242 --flash-out "$dir/flash.bin" || return 1
  port=$(aseqdump -l | awk '/QZTHK MIDI 1/ { print $1; exit }')
  [ -n "$port" ] || { aseqdump -l; problem "the module's port is not listed"; return 1; }
  aseqdump -p "$port" >"$dir/aseqdump.txt" 2>&1 &
  dump_pid=$!
  # Subscribed once the module's port lists a reader (nothing else is on the sequencer).
  for _ in $(seq 1 100); do aconnect -l | grep -q "Connecting To:" && break; sleep 0.1; done
  "${updater[@]}" --model "$model" --file "$image" --workdir "$dir" >"$dir/refused.txt" 2>&1 || status=$?
  kill "$dump_pid"; wait "$dump_pid" 2>/dev/null
  sed 's/^/    | /' "$dir/refused.txt"
  echo "    exit status $status"
  cp "$dir/refused.txt" "$out/shared-port.refused.txt"
  [ "$status" -eq 2 ] || problem "corvane-update ended with $status, not 2, with aseqdump on the port" || return 1
  grep -q "another program is connected to the module's MIDI ports: aseqdump\." "$dir/refused.txt" \
    || problem "aseqdump is not named" || return 1
  status=0
  "${updater[@]}" --model "$model" --file "$image" --workdir "$dir" >"$dir/out.txt" 2>&1 || status=$?
  stop_sim || return 1
  cp "$dir/out.txt" "$out/shared-port.out.txt"
  echo "    without it:"; grep -v "^Writing\.\.\.\.[0-9]*%$" "$dir/out.txt" | sed 's/^/    | /'
  echo "    exit status $status"
  [ "$status" -eq 0 ] && grep -qxF "Writing....100%" "$dir/out.txt" \
    || problem "the update without aseqdump did not go through" || return 1
  flash_holds_image "$dir" || return 1

  # aseqdump holding the module's port for itself (an exclusive connection, aconnect -e):
  # the search ends at once, and the warning's context line says which port and who.
  start_sim "$dir" --preset qzt242 || return 1
  hold_module_port "$dir" || return 1
  local started=$SECONDS
  status=0
  "${updater[@]}" --model "$model" --file "$image" --workdir "$dir" >"$dir/held.txt" 2>&1 || status=$?
  local took=$((SECONDS - started))
  kill "$dump_pid"; wait "$dump_pid" 2>/dev/null
  stop_sim || return 1
  cp "$dir/held.txt" "$out/shared-port.held.txt"
  echo "    held for itself (aconnect -e):"; sed 's/^/    | /' "$dir/held.txt"
  echo "    exit status $status"
  [ "$status" -eq 1 ] || problem "corvane-update ended with $status, not 1, on a held port" || return 1
  grep -q "is held by another program (aseqdump)" "$dir/held.txt" || problem "no line naming the held port" || return 1
  # Far short of the search's 100 s: it ends at its first scan.
  [ "$took" -lt 50 ] || problem "the search took $took s" || return 1
}

# bench_sim NAME FOLDER ARGS...: one of several module programs at once, its pid in
# bench_pid[NAME]; returns once its ports are up.
declare -A bench_pid
bench_sim() {
  local name=$1 folder=$2; shift 2
  "$build/corvane-module-sim" "$@" >"$folder/sim.log" 2>&1 &
  bench_pid[$name]=$!
  for _ in $(seq 1 300); do
    grep -q "ports up" "$folder/sim.log" && return 0
    sleep 0.1
  done
  cat "$folder/sim.log"; problem "corvane-module-sim $name did not bring its ports up"
}
bench_stop() { # every module program of the bench, as a user stops them; each writes its flash
  local name status=0
  for name in "${!bench_pid[@]}"; do kill -TERM "${bench_pid[$name]}" 2>/dev/null || true; done
  for name in "${!bench_pid[@]}"; do wait "${bench_pid[$name]}" || status=$?; done
  bench_pid=()
  [ "$status" -eq 0 ] || problem "a corvane-module-sim ended with status $status"
}
# bench_holds DIR IMAGE: the flash that module program wrote out holds that image.
bench_holds() {
  cmp -n "$(stat -c %s "$2")" "$2" "$1/flash.bin" >/dev/null || problem "the flash of ${1##*/} differs from its image" || return 1
  echo "    the flash of ${1##*/} holds its image ${2##*/} ($(stat -c %s "$2") bytes)"
}

# A repair bench: two module programs with the same port names. --list-ports tells them
# apart by their identity; without --port the run refuses the two; --info with --port
# leaves the other module unasked; then both are updated at once, each run with its own
# --port and folder, into one day's log (three runs: three starts, three outcomes), each
# flash ending equal to its own image.
two_modules() { bench_pair qzt242 two-modules; }
# The same with module a starting in its regular firmware: its run switches it, starts
# anew and follows it to its updater's ports, beside module b already in its updater.
two_modules_regular() { bench_pair regular-listed two-modules-regular; }

bench_pair() {
  local preset_a=$1 name=$2 dir=$work/$2 status=0
  mkdir -p "$dir/a" "$dir/b"
  # Images of different sizes, so that a flash holding the other's image shows.
  demo "$dir/a" "$preset_a" 0x40000 || return 1
  local image_a=$image model_a=$model
  demo "$dir/b" qzt242 0x80000 || return 1
  local image_b=$image model_b=$model
  bench_sim a "$dir/a" --preset "$preset_a" --trace "$dir/a/module-trace.txt" --flash-out "$dir/a/flash.bin" || return 1
  bench_sim b "$dir/b" --preset qzt242 --trace "$dir/b/module-trace.txt" --flash-out "$dir/b/flash.bin" || return 1

  "$build/corvane-update" --list-ports >"$dir/listing.txt" 2>&1 || { cat "$dir/listing.txt"; problem "--list-ports failed"; return 1; }
  echo "    corvane-update --list-ports:"; sed 's/^/    | /' "$dir/listing.txt"
  # A program's own ports are known by its process.
  local key_a=process:${bench_pid[a]} key_b=process:${bench_pid[b]}
  [ "$(grep -c "^     identity $key_a: " "$dir/listing.txt")" -eq 1 ] && [ "$(grep -c "^     identity $key_b: " "$dir/listing.txt")" -eq 1 ] \
    || problem "the listing does not tell the two modules apart by their processes" || return 1
  local day=$dir/day.jsonl
  if [ "$preset_a" = qzt242 ]; then
    "$build/corvane-update" --model "$model_a" --file "$image_a" --workdir "$dir/a" >"$dir/none.out" 2>"$dir/none.err" || status=$?
    echo "    without --port: exit status $status"; sed 's/^/    | /' "$dir/none.out" "$dir/none.err"
    [ "$status" -eq 1 ] && grep -qxF "There are more than one Flash connected!" "$dir/none.err" \
      || problem "without --port the two modules were not refused" || return 1
    local asked_b
    asked_b=$(grep -c '^>' "$dir/b/module-trace.txt")
    status=0
    "$build/corvane-update" --info --port "$key_a" --workdir "$dir/a" --log-json "$day" >"$dir/info.out" 2>&1 || status=$?
    echo "    --info --port $key_a: exit status $status"; sed 's/^/    | /' "$dir/info.out"
    [ "$status" -eq 0 ] && grep -qx "Identity: $key_a (.*)" "$dir/info.out" || problem "--info --port did not describe module a" || return 1
    [ "$(grep -c '^>' "$dir/b/module-trace.txt")" -eq "$asked_b" ] || problem "--port a asked module b" || return 1
  fi

  local started=$SECONDS status_a=0 status_b=0
  "$build/corvane-update" --model "$model_a" --file "$image_a" --port "$key_a" --workdir "$dir/a" --log-json "$day" \
    >"$dir/a/out.txt" 2>&1 &
  local run_a=$!
  "$build/corvane-update" --model "$model_b" --file "$image_b" --port "$key_b" --workdir "$dir/b" --log-json "$day" \
    >"$dir/b/out.txt" 2>&1 &
  local run_b=$!
  wait "$run_a" || status_a=$?
  wait "$run_b" || status_b=$?
  echo "    both at once, in $((SECONDS - started)) s:"
  echo "    run a (--port $key_a): exit status $status_a"; sed 's/^/    | /' "$dir/a/out.txt"
  echo "    run b (--port $key_b): exit status $status_b"; sed 's/^/    | /' "$dir/b/out.txt"
  bench_stop || return 1
  cp "$dir/listing.txt" "$out/$name.listing.txt"; cp "$day" "$out/$name.day.jsonl"
  cp "$dir/a/out.txt" "$out/$name.a.out.txt"; cp "$dir/b/out.txt" "$out/$name.b.out.txt"
  [ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] || problem "the two runs ended with $status_a and $status_b" || return 1
  bench_holds "$dir/a" "$image_a" || return 1
  bench_holds "$dir/b" "$image_b" || return 1
  if [[ $preset_a == regular-* ]]; then
    grep -qx "Restarting for the module's updater ports" "$dir/a/out.txt" || problem "run a did not restart for the updater" || return 1
    ! grep -q "Restarting" "$dir/b/out.txt" || problem "run b restarted as well" || return 1
  fi
  local runs=3
  [ "$preset_a" = qzt242 ] || runs=2
  [ "$(grep -c '"event":"start"' "$day")" -eq $((runs + $(grep -c "Restarting" "$dir/a/out.txt"))) ] \
    && [ "$(grep -c '"event":"outcome"' "$day")" -eq "$runs" ] \
    || problem "the day's log does not hold its $runs runs" || return 1
  echo "    the day's log, $runs runs ($(grep -c '"event":"start"' "$day") start events, $(grep -c '"event":"outcome"' "$day") outcome events):"
  grep -E '"event":"(start|connection|outcome)"' "$day" | sed 's/^/    | /'
}

# The Windows corvane-update.exe under Wine, with Wine's ALSA MIDI driver, on the same
# ports: Wine's own files are copied in from the prefix made outside (its registry names
# the ALSA driver), and JUCE's message window gets a display of its own.
wine_setup() {
  local start=$SECONDS winbuild=${VM_WINDOWS_BUILD:?} n
  [ -d /tmp/wine-prefix ] || cp -a "${VM_WINE_PREFIX:?}" /tmp/wine-prefix || { echo "vm-checks: cannot copy the Wine prefix"; return 1; }
  export WINEPREFIX=/tmp/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  for n in $(seq 70 89); do
    [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  for _ in $(seq 1 200); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n"
  updater=(/usr/lib/wine/wine64 "$winbuild/corvane-update.exe")
  hostpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
  echo "-- Wine: its prefix copied in, a display up ($((SECONDS - start)) s)"
}

# corvane-update.exe --list-ports names the module's input and output, marked as tried.
wine_list_ports() {
  local dir=$work/wine-list-ports status=0
  mkdir -p "$dir"
  start_sim "$dir" --preset qzt242 || return 1
  "${updater[@]}" --list-ports >"$dir/ports.raw" 2>"$dir/err.txt" || status=$?
  stop_sim || return 1
  tr -d '\r' <"$dir/ports.raw" >"$dir/ports.txt"
  cp "$dir/ports.txt" "$out/wine-list-ports.txt"
  sed 's/^/    /' "$dir/ports.txt"
  [ "$status" -eq 0 ] || { cat "$dir/err.txt"; problem "corvane-update.exe --list-ports ended with $status"; return 1; }
  [ "$(grep -c '^  \* [0-9]*: .*QZTHK MIDI 1$' "$dir/ports.txt")" -eq 2 ] \
    || problem "the module's input and output are not both listed as tried"
}
wine_qzt242() { update qzt242 0x40000 0 "Writing....100%"; }
# The window, corvane-updater.exe, connects and reads the module's version.
wine_window() {
  local program=$work/corvane-updater-wine
  printf '#!/bin/sh\nexec /usr/lib/wine/wine64 %q "$@"\n' "$VM_WINDOWS_BUILD/corvane-updater.exe" >"$program"
  chmod +x "$program"
  window_with "$program" wine-window
}
wine_regular_listed() { update regular-listed 0x40000 0 "Writing....100%"; }
wine_regular_ping() { update regular-ping 0x40000 0 "Writing....100%"; }
# The module vanishes while its image is written (its ports are gone, so it traces no
# more): the update ends, bounded by the link's time-out, and says so.
wine_unplugged() { TRACES_DIFFER=1 update qzt242 0x40000 1 "Device has no response!" unplug@60; }
# aseqdump holding the port the module sends on for itself (aconnect -e): Wine's driver
# refuses corvane-update.exe that input, and the search ends at once with the line that
# names it (winmm cannot say who holds a port).
wine_held_port() {
  local dir status=0
  dir=$(mktemp -d "$work/wine-held-port.XXXX")
  command -v aseqdump >/dev/null || problem "aseqdump is missing (scripts/install-deps.sh tests: alsa-utils)" || return 1
  demo "$dir" qzt242 || return 1
  start_sim "$dir" --preset qzt242 || return 1
  hold_module_port "$dir" || return 1
  local started=$SECONDS
  "${updater[@]}" --model "$model" --file "$(hostpath "$image")" --workdir "$(hostpath "$dir")" >"$dir/held.raw" 2>&1 || status=$?
  local took=$((SECONDS - started))
  kill "$dump_pid"; wait "$dump_pid" 2>/dev/null
  stop_sim || return 1
  tr -d '\r' <"$dir/held.raw" >"$dir/held.txt"
  cp "$dir/held.txt" "$out/wine-held-port.txt"
  grep -v "^ALSA lib" "$dir/held.txt" | sed 's/^/    | /' # without Wine's search for a sound card
  echo "    exit status $status, in $took s"
  [ "$status" -eq 1 ] || problem "corvane-update.exe ended with $status, not 1, on a held port" || return 1
  grep -q "^No module detected" "$dir/held.txt" || problem "no \"No module detected\"" || return 1
  grep -q '^ *MIDI input ".*QZTHK MIDI 1" is held by another program, so the module cannot answer through it' "$dir/held.txt" \
    || problem "no line naming the held input" || return 1
  # Far short of the search's 100 s: it ends at its first scans.
  [ "$took" -lt 50 ] || problem "the search took $took s" || return 1
}

checks=(module_sim_program qzt242 s29gl regular_listed regular_ping lost_packet silent_mid_write shared_port two_modules two_modules_regular window window_relaunch)
[ $# -eq 0 ] || checks=("$@")
case " ${checks[*]}" in
  *" wine_"*) wine_setup || exit 1 ;;
esac

passed=0 failed=0
for check in "${checks[@]}"; do
  start=$SECONDS
  echo "-- $check"
  # A subshell each: the window driver's failures end the check, not the run.
  if (trap cleanup EXIT; "$check"); then
    passed=$((passed + 1)); echo "   passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1)); echo "   FAILED ($((SECONDS - start)) s)"
  fi
done
echo "vm-checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
