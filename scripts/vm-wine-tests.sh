#!/usr/bin/env bash
# The Windows corvane-update.exe over a real MIDI system: boots the virtual machine of
# scripts/vm-run.sh (an ALSA sequencer) and runs there, under Wine with its ALSA MIDI
# driver (winealsa.drv), the program of WINDOWS_BUILD against corvane-module-sim of
# LINUX_BUILD on real ports: --list-ports, a whole update, the relaunch after a module in
# its regular firmware was switched (both kinds), a module that vanishes while it is
# written, a module's port that another program holds for itself, and the window
# connecting (scripts/lib/vm-checks.sh, wine_*).
#   scripts/vm-wine-tests.sh WINDOWS_BUILD LINUX_BUILD [OUT_DIR]    (OUT_DIR: WINDOWS_BUILD/vm-wine-checks)
# The Wine prefix is made here, once, in WINDOWS_BUILD/wine-vm (its MIDI driver set to
# ALSA, Direct3D without OpenGL), and copied into the machine. The machine's processor is
# qemu's max without SMAP: with SMAP the guest kernel faults on Wine's return from a
# signal handler. It stays on qemu's own emulation: where /dev/kvm exists on these
# machines it is a nested one that cannot boot Debian's kernel.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: vm-wine-tests.sh WINDOWS_BUILD LINUX_BUILD [OUT_DIR]"
winbuild=$(cd "${1:?$usage}" && pwd)
build=$(cd "${2:?$usage}" && pwd)
out=${3:-$winbuild/vm-wine-checks}
[ -f "$winbuild/corvane-update.exe" ] || { echo "$0: $winbuild/corvane-update.exe is missing (scripts/build-windows.sh)" >&2; exit 2; }
for program in corvane-update corvane-module-sim; do
  [ -x "$build/$program" ] || { echo "$0: $build/$program is missing; build first" >&2; exit 2; }
done
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "$0: $wine is missing (scripts/install-deps.sh windows)" >&2; exit 2; }

prefix=$winbuild/wine-vm
if ! grep -qs '"Audio"="alsa"' "$prefix/user.reg" || ! grep -qs '"renderer"="no3d"' "$prefix/user.reg"; then
  echo "== a Wine prefix for the machine in $prefix"
  rm -rf "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" wineboot --init >/dev/null 2>&1
  # MIDI through the ALSA sequencer; Direct3D without OpenGL, as in windows-check.sh.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w # the registry is on disk once the server has ended
  unset WINEPREFIX
fi

mkdir -p "$out"
start=$SECONDS
status=0
# The prefix (about 700 MB) is copied into the machine's memory.
"$here/vm-run.sh" --out "$out" --memory 3072 --cpu max,-smap --time-limit 900 -- \
  env VM_WINDOWS_BUILD="$winbuild" VM_WINE_PREFIX="$prefix" \
  bash "$here/lib/vm-checks.sh" "$build" wine_list_ports wine_qzt242 wine_regular_listed wine_regular_ping wine_unplugged wine_held_port wine_window || status=$?
echo "vm-wine-tests: the machine booted, ran the checks and powered off in $((SECONDS - start)) s"
exit "$status"
