#!/usr/bin/env bash
# Checks the Windows installer of scripts/package-windows.sh under Wine (64-bit), in the
# Wine prefix of scripts/windows-check.sh (BUILD_DIR/wine): a silent install (/S), a whole
# update of the virtual module by the installed corvane-update.exe (exit status 0, the
# module's flash holds the image), a silent uninstall, and then nothing of it left in
# Program Files, the Start menu or the uninstall list. Both it and the zip must ship the
# user's README (the quick start, not the part for developers); the zip, unpacked, must
# hold the empty Drivers and QzDoc folders and a folder note of its own, and its
# corvane-update.exe, started from another folder, must find the vendor's folders
# beside itself and update the virtual module.
#   scripts/windows-installer-check.sh BUILD_DIR SETUP_EXE [ZIP]
set -euo pipefail
usage="usage: windows-installer-check.sh BUILD_DIR SETUP_EXE [ZIP]"
build=$(cd "${1:?$usage}" && pwd)
setup=${2:?$usage}
zip=${3:-}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
# winemenubuilder off: the Start-menu entry stays inside the prefix, not in this desktop's menu.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -f "$WINEPREFIX/system.reg" ] || { echo "$0: no Wine prefix in $WINEPREFIX (scripts/windows-check.sh makes it)" >&2; exit 2; }
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; $wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
start_display
winpath() { printf 'Z:%s' "${1//\//\\}"; }
unix_lines() { tr -d '\r'; }
# user_readme FILE: FILE is the user's README: the quick start, no pictures, and nothing
# of the part for developers.
user_readme() {
  grep -q '^## Quick start' "$1" && ! grep -q -e '^!\[' -e 'docs/developing.md' -e '^## Building' "$1"
}

installed=$WINEPREFIX/drive_c/Program\ Files/Corvane\ Firmware\ Updater
menus=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu"
  "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu)
leftovers() { # what of the product is in Program Files, the Start menus and the registry
  [ ! -e "$installed" ] || find "$installed"
  local m
  for m in "${menus[@]}"; do [ ! -d "$m" ] || find "$m" -iname '*corvane*'; done
  grep -i -l 'CorvaneFirmwareUpdater' "$WINEPREFIX/system.reg" || true
}
[ -z "$(leftovers)" ] || fail "the updater is installed already: $(leftovers)"

echo "== the installer, silently"
"$wine" "$setup" /S
$wineserver -w
for f in corvane-updater.exe corvane-update.exe Uninstall.exe README.txt LICENSE.txt Folders.txt; do
  [ -f "$installed/$f" ] || fail "the installer did not put $f into Program Files"
done
[ -d "$installed/Drivers" ] && [ -d "$installed/QzDoc" ] || fail "no Drivers and QzDoc folders beside the programs"
user_readme "$installed/README.txt" || fail "the installed README.txt is not the user's README"
shortcut=$(for m in "${menus[@]}"; do [ ! -d "$m" ] || find "$m" -iname 'Corvane Firmware Updater.lnk'; done)
[ -n "$shortcut" ] || fail "no Start-menu entry"
grep -q -i 'CorvaneFirmwareUpdater' "$WINEPREFIX/system.reg" || fail "no entry in the uninstall list"
echo "windows-installer-check: installed into Program Files, with the Start-menu entry $(basename "$shortcut")"

echo "== the installed corvane-update.exe: a whole update of the virtual module"
exe=$installed/corvane-update.exe
[ "$("$wine" "$exe" --version | unix_lines)" = "corvane-update $(sed -n 's/^project(CorvaneUpdater VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")" ] ||
  fail "the installed corvane-update.exe does not say the release"
demo=$work/demo
"$wine" "$exe" --make-demo "$(winpath "$demo")" --virtual-module qzt242 >/dev/null
image=$demo/Kp800_V2.00.bin
status=0
"$wine" "$exe" --model Kp800 --file "$(winpath "$image")" --workdir "$(winpath "$demo")" \
  --virtual-module qzt242 --flash-out "$(winpath "$demo/flash.bin")" >"$work/update.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { unix_lines <"$work/update.txt"; fail "the installed corvane-update.exe exited with status $status"; }
cmp -n "$(stat -c %s "$image")" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "windows-installer-check: the installed corvane-update.exe updated the virtual module"

echo "== the uninstaller, silently"
# It copies itself to the temporary folder and runs from there: wait for all of Wine.
"$wine" "$installed/Uninstall.exe" /S
$wineserver -w
left=$(leftovers)
[ -z "$left" ] || fail "left after uninstalling: $left"
echo "windows-installer-check: uninstalled; nothing left in Program Files, the Start menu or the uninstall list"

[ -n "$zip" ] || exit 0
echo "== the zip, unpacked: its files, and corvane-update.exe started from another folder"
unzip -q "$zip" -d "$work/zip"
folder=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d)
for f in corvane-updater.exe corvane-update.exe README.txt LICENSE.txt Folders.txt; do
  [ -f "$folder/$f" ] || fail "the zip has no $f"
done
[ -d "$folder/Drivers" ] && [ -d "$folder/QzDoc" ] || fail "the zip has no Drivers and QzDoc folders beside the programs"
user_readme "$folder/README.txt" || fail "the zip's README.txt is not the user's README"
! grep -q -i -e 'start.menu' -e 'installer' "$folder/Folders.txt" || fail "the zip's Folders.txt speaks of the installer"
# The vendor's folders where the zip's note puts them, beside the .exe files.
cp -r "$demo/Drivers/." "$folder/Drivers/"
cp -r "$demo/QzDoc/." "$folder/QzDoc/"
mkdir "$work/elsewhere"
status=0
(cd "$work/elsewhere" && "$wine" "$folder/corvane-update.exe" --model Kp800 --file "$(winpath "$image")" \
  --virtual-module qzt242 --flash-out "$(winpath "$work/zip-flash.bin")") >"$work/zip-update.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { unix_lines <"$work/zip-update.txt"; fail "the zip's corvane-update.exe exited with status $status"; }
cmp -n "$(stat -c %s "$image")" "$image" "$work/zip-flash.bin" || fail "the module's flash differs from the image"
echo "windows-installer-check: the zip's corvane-update.exe, started elsewhere, worked beside itself and updated the virtual module"
