#!/usr/bin/env bash
# The Debian package as a user meets it on a minimal Debian 12, for scripts/deb-check.sh:
#  1. debootstrap (minbase) makes a bookworm root in ROOT, from Debian's mirror, on a
#     tmpfs mounted there;
#  2. apt-get installs the package there, as `apt-get install ./PACKAGE.deb` does, with
#     whatever it depends on;
#  3. the installed corvane-updater starts in that root, in a folder without Drivers/, on
#     a private Xvfb display: its missing-folder warning must show its words, read back
#     from a screenshot with tesseract (a window without its fonts shows the logo and OK
#     but no word);
#  4. apt-get purges the package, and no file or folder that `dpkg -L` listed for it
#     before may be left (a folder only where another package owns it).
# It prints how many packages the install pulled in, the time of each step and the words
# read from the warning; the warning's picture goes to SCREENSHOT.
# It mounts the tmpfs, /proc and this machine's apt archive (/var/cache/apt/archives, so a
# second run downloads nothing) into the root, and so runs only in a mount namespace of
# its own, where those mounts end with it and the caller never sees them:
#   unshare --mount --propagation private scripts/lib/deb-root-check.sh ROOT DEB SCREENSHOT
# CORVANE_DEBIAN_MIRROR names the Debian mirror (default http://deb.debian.org/debian).
set -euo pipefail
root=${1:?usage: deb-root-check.sh ROOT DEB SCREENSHOT}
deb=${2:?usage: deb-root-check.sh ROOT DEB SCREENSHOT}
screenshot=${3:?usage: deb-root-check.sh ROOT DEB SCREENSHOT}
mirror=${CORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] ||
  { echo "$0: run me in a mount namespace of my own (unshare --mount --propagation private)" >&2; exit 2; }
for tool in debootstrap tesseract; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh tests)" >&2; exit 2; }
done
# shellcheck source=scripts/lib/window-driver.sh
. "$(dirname "$0")/window-driver.sh"
work=$(mktemp -d)
trap 'driver_cleanup; rm -rf "$work"' EXIT
# in_root COMMAND...: a command in the root, with a clean environment.
in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.1f", to - from }'; }
step=$(now)

echo "== a minimal Debian 12 root (debootstrap --variant=minbase bookworm)"
# In memory: the root is thrown away, and the disk is spared its some 200 MB.
mount -t tmpfs -o size=1g,mode=0755 tmpfs "$root"
debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$root" "$mirror" \
  >"$work/debootstrap.txt" 2>&1 || { tail -n 20 "$work/debootstrap.txt"; fail "debootstrap failed"; }
base=$(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l)
echo "deb-check: the root holds $base packages ($(since "$step") s)"

echo "== apt-get install ./$(basename "$deb") in the root"
step=$(now)
mount -t proc proc "$root/proc"
mount --bind /var/cache/apt/archives "$root/var/cache/apt/archives"
cp "$deb" "$root/tmp/"
in_root apt-get install -y "/tmp/$(basename "$deb")" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; fail "apt-get could not install the package"; }
pulled=$(sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' "$work/install.txt")
fetched=$(sed -n 's/^Fetched \(.*\) in .*/\1/p' "$work/install.txt")
echo "deb-check: $pulled packages newly installed, the package and $((pulled - 1)) it pulled in" \
  "(${fetched:-nothing} fetched, $(since "$step") s)"

echo "== the installed window in a folder without Drivers/"
step=$(now)
start_display
mkdir -p "$root/root/no-folders"
in_root DISPLAY="$DISPLAY" sh -c 'cd /root/no-folders && exec corvane-updater' >"$work/window.txt" 2>&1 &
app_pid=$!
dialog=""
warning_shown() { dialog=$(xdotool search --onlyvisible --name '^warning$' | head -n 1) && [ -n "$dialog" ]; }
wait_for 60 "the missing-folder warning" warning_shown
eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/DL_/')"
grab() { import -window root -crop "${DL_WIDTH}x${DL_HEIGHT}+$DL_X+$DL_Y" +repage "$1"; }
pixels() { convert "$1" -depth 8 rgb:- | md5sum; }
# Painted: the picture (logo, background and button, with or without words) has many
# colours and stays the same from one look to the next.
dialog_painted() {
  grab "$work/before.png"
  sleep 0.2
  grab "$work/warning.png"
  [ "$(pixels "$work/before.png")" = "$(pixels "$work/warning.png")" ] &&
    [ "$(identify -format %k "$work/warning.png")" -gt 100 ]
}
wait_for 60 "the warning painted" dialog_painted
cp "$work/warning.png" "$screenshot"
# The text lies below the picture's header (from 80 pixels into the 218 of the box, under
# the title bar JUCE draws); read alone, three times larger, light text made dark.
border=$(((DL_WIDTH - 410) / 2))
text_top=$((DL_HEIGHT - border - 218 + 76))
convert "$work/warning.png" -crop "${DL_WIDTH}x$((DL_HEIGHT - text_top))+0+$text_top" +repage \
  -resize 300% -colorspace Gray -negate "$work/text.png"
words=$(tesseract "$work/text.png" - --psm 6 2>/dev/null | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//')
echo "deb-check: the warning reads: ${words:-(no word)}"
for word in Please Drivers same directory; do
  grep -qw "$word" <<<"$words" || fail "the installed window's warning does not show \"$word\" (picture: $screenshot)"
done
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "deb-check: the window showed its warning's words ($(since "$step") s)"

echo "== apt-get purge corvane-updater"
step=$(now)
in_root dpkg -L corvane-updater | grep -v '^/\.$' >"$work/files.txt"
in_root apt-get purge -y corvane-updater >"$work/purge.txt" 2>&1 || { cat "$work/purge.txt"; fail "apt-get could not purge the package"; }
status=$(in_root dpkg-query -W -f='${db:Status-Status}' corvane-updater 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still knows corvane-updater as \"$status\""
left=()
while IFS= read -r path; do
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  # A folder stays where another package owns it too (/usr/bin).
  [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left after apt-get purge: ${left[*]}"
echo "deb-check: purged; none of its $(wc -l <"$work/files.txt") files and folders is left ($(since "$step") s)"
