#!/usr/bin/env bash
# Checks the Windows installer of scripts/package-windows.sh under Wine (64-bit), in the
# Wine prefix of scripts/windows-check.sh (BUILD_DIR/wine): a silent install (/S), a whole
# update of the virtual module by the installed corvane-update.exe (exit status 0, the
# module's flash holds the image), a silent uninstall, and then nothing of it left in
# Program Files, the Start menu or the uninstall list.
#   scripts/windows-installer-check.sh BUILD_DIR SETUP_EXE
set -euo pipefail
build=$(cd "${1:?usage: windows-installer-check.sh BUILD_DIR SETUP_EXE}" && pwd)
setup=${2:?usage: windows-installer-check.sh BUILD_DIR SETUP_EXE}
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
for f in corvane-updater.exe corvane-update.exe Uninstall.exe README.txt Folders.txt; do
  [ -f "$installed/$f" ] || fail "the installer did not put $f into Program Files"
done
[ -d "$installed/Drivers" ] && [ -d "$installed/QzDoc" ] || fail "no Drivers and QzDoc folders beside the programs"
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
