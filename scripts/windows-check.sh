#!/usr/bin/env bash
# Runs the Windows programs of scripts/build-windows.sh under Wine (64-bit) on a private
# Xvfb display, against the virtual module:
#  1. corvane-update.exe makes a demo folder, then updates the module with its image:
#     exit status 0, the module's flash holds the image, and its log says that sleep was
#     held off (SetThreadExecutionState) and let go;
#  2. corvane-updater.exe opens its window on the module, which connects and has its
#     version read: the screenshot must read "Module Connected" and "V1.00" (OCR).
#   scripts/windows-check.sh BUILD_DIR [SCREENSHOT]   (SCREENSHOT: where to keep the window's picture)
# Wine's own files live in BUILD_DIR/wine, made on the first run.
set -euo pipefail
build=$(cd "${1:?usage: windows-check.sh BUILD_DIR [SCREENSHOT]}" && pwd)
screenshot=${2:-}
wine=/usr/lib/wine/wine64
for tool in "$wine" tesseract; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh windows)" >&2; exit 2; }
done
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The window program, started through Wine by the window driver.
mkdir -p "$WINEPREFIX"
corvane_updater=$WINEPREFIX/corvane-updater
printf '#!/bin/sh\nexec %s %q "$@"\n' "$wine" "$build/corvane-updater.exe" >"$corvane_updater"
chmod +x "$corvane_updater"
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/lib/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; /usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$work"' EXIT
start_display # JUCE's message window needs a display, the command line's too

# A Linux path as Wine's drive Z: shows it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Lines as the Windows program wrote them, without the carriage returns.
unix_lines() { tr -d '\r'; }

if [ ! -f "$WINEPREFIX/user.reg" ] || ! grep -q '"renderer"="no3d"' "$WINEPREFIX/user.reg"; then
  echo "== a Wine prefix in $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
  # Direct3D without OpenGL: JUCE asks DXGI for the displays' outputs, and Wine's DXGI
  # on Xvfb's software OpenGL does not always give it a factory.
  "$wine" reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d no3d /f >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w # the registry is on disk once the server has ended
fi

echo "== corvane-update.exe: a whole update of the virtual module"
demo=$work/demo
out=$("$wine" "$build/corvane-update.exe" --make-demo "$(winpath "$demo")" --virtual-module qzt242 | unix_lines)
[ "$(sed -n 's/^model=//p' <<<"$out")" = "Kp800" ] || fail "the demo is not for Kp800: $out"
image=$demo/Kp800_V2.00.bin
[ -f "$image" ] || fail "no image in the demo folder: $out"
status=0
"$wine" "$build/corvane-update.exe" --model Kp800 --file "$(winpath "$image")" --workdir "$(winpath "$demo")" \
  --virtual-module qzt242 --flash-out "$(winpath "$demo/flash.bin")" --log-json "$(winpath "$work/update.jsonl")" \
  >"$work/update.txt" 2>&1 || status=$?
unix_lines <"$work/update.txt"
[ "$status" -eq 0 ] || fail "corvane-update.exe exited with status $status"
size=$(stat -c %s "$image")
cmp -n "$size" "$image" "$demo/flash.bin" || fail "the module's flash differs from the image"
echo "windows-check: corvane-update.exe updated the virtual module; its flash holds the image ($size bytes)"
# Sleep held off from the first erase to the end (Wine answers SetThreadExecutionState,
# and keeps nothing awake with it).
hold=$(grep '"event":"sleep_hold"' "$work/update.jsonl") || fail "corvane-update.exe's log has no sleep_hold"
grep -q '"held":true,"how":"SetThreadExecutionState (ES_SYSTEM_REQUIRED)"' <<<"$hold" ||
  fail "corvane-update.exe did not hold sleep off: $hold"
grep -q '"event":"sleep_released"' "$work/update.jsonl" || fail "corvane-update.exe's log has no sleep_released"
echo "windows-check: corvane-update.exe held sleep off during its update and let go at its end: $hold"

echo "== corvane-updater.exe: the window connects and reads the module's version"
start_window "$demo" --virtual-module qzt242
wait_connected
wait_for 60 "module's version (Dev Ver)" device_version_shown
sleep 0.5
shot=$work/window.png
import -window root -crop "571x283+$X+$Y" +repage "$shot"
[ -z "$screenshot" ] || cp "$shot" "$screenshot"
# Read three times larger, light text made dark; the version alone, with its characters.
convert "$shot" -resize 300% -colorspace Gray -negate "$work/screen.png"
convert "$shot" -crop 90x28+425+250 +repage -resize 300% -colorspace Gray -negate "$work/version.png"
screen_text=$(tesseract "$work/screen.png" - 2>/dev/null)
version_text=$(tesseract "$work/version.png" - --psm 7 -c tessedit_char_whitelist=V0123456789. 2>/dev/null | tr -d '[:space:]')
grep -q "Module Connected" <<<"$screen_text" || fail "the window does not read \"Module Connected\": $screen_text"
[ "$version_text" = "V1.00" ] || fail "the window does not read the version \"V1.00\": $version_text"
echo "windows-check: corvane-updater.exe shows \"Module Connected\" and \"V1.00\""
