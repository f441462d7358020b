#!/usr/bin/env bash
# The desktop entry started as a desktop's menu starts it: the programs installed under a
# private prefix, the vendor's folders (a demo folder) in $XDG_DATA_HOME/corvane, and the
# installed entry launched with `gio launch` from the home folder in a clean environment
# (HOME, PATH, DISPLAY, XDG_DATA_HOME only). Passes when the window finds the folders
# there and reaches "Module Connected" (the model box and BROWSE shown) with no warning.
#
# The entry's Exec line takes the operating system's MIDI ports; this machine has no
# module, so the launched copy of the entry has `--virtual-module qzt242` appended to
# its Exec line and nothing else changed. That option only puts a virtual module in the
# ports' place: the launcher, the program found through PATH, the home folder it starts
# in and the search for the vendor's folders are the menu's.
#   scripts/desktop-entry-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: desktop-entry-check.sh BUILD_DIR}" && pwd)
command -v gio >/dev/null || { echo "$0: gio is missing (apt-get install libglib2.0-bin)" >&2; exit 2; }
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
start_display

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$prefix/share/applications/corvane-updater.desktop
[ -f "$installed" ] || fail "no desktop entry installed at $installed"
grep -qx 'Exec=corvane-updater' "$installed" || fail "the entry's Exec line is not the bare program name: $(grep '^Exec=' "$installed")"

home=$work/home
data=$home/data # not the default ~/.local/share: the variable itself must be read
mkdir -p "$home" "$data"
"$prefix/bin/corvane-update" --make-demo "$data/corvane" >/dev/null
[ -d "$data/corvane/Drivers" ] && [ -d "$data/corvane/QzDoc" ] || fail "the demo folder lacks Drivers/ or QzDoc/"

entry=$work/corvane-updater.desktop
sed 's/^Exec=.*/& --virtual-module qzt242/' "$installed" >"$entry"
diff <(grep -v '^Exec=' "$installed") <(grep -v '^Exec=' "$entry") >/dev/null || fail "the launched entry differs beyond its Exec line"

(cd "$home" && env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" DISPLAY="$DISPLAY" XDG_DATA_HOME="$data" \
  gio launch "$entry")
wid=$(main_window_id 30) ||
  fail "the entry opened no window"
app_pid=$(xdotool getwindowpid "$wid")
[ "$(readlink "/proc/$app_pid/cwd")" = "$home" ] || fail "the program does not run in the home folder"
eval "$(xdotool getwindowgeometry --shell "$wid")"
wait_for 60 "connected module (BROWSE shown)" browse_shown
! window_shown '^warning$' || fail "a warning showed (the vendor's folders not found?)"
[ -f "$data/corvane/QzDoc/Versiontemp.rom" ] || fail "the version was not read into the folder under \$XDG_DATA_HOME"
[ ! -e "$home/QzDoc" ] || fail "the program made QzDoc/ in the home folder"
echo "desktop-entry-check: gio launch of the installed entry from $home reached \"Module Connected\" with the folders in \$XDG_DATA_HOME/corvane"
