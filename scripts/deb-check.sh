#!/usr/bin/env bash
# Checks the Debian package of scripts/package-deb.sh: lintian reports no error; the
# package unpacked with dpkg -x into a throwaway root holds the three programs, the menu
# entry, the icon and the manual pages; the unpacked corvane-update says the release of
# CMakeLists.txt, makes a demo folder and updates the virtual module with it (exit status
# 0, the module's flash holds the image); then the root is removed. Last, the package is
# installed with apt-get into a minimal Debian 12 made by debootstrap, its window must
# show the words of its missing-folder warning there, and apt-get purge must leave
# nothing of it (scripts/lib/deb-root-check.sh, which keeps the warning's picture as
# deb-check-warning.png beside DEB).
#   scripts/deb-check.sh DEB
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:?usage: deb-check.sh DEB}")
fail() { echo "$0: $*" >&2; exit 1; }
version=$(sed -n 's/^project(CorvaneUpdater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "corvane-updater_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "$(basename "$deb") is not named for the release $version"

echo "== lintian"
lintian_out=$(lintian --info "$deb" 2>&1) || true
echo "$lintian_out"
! grep -q '^E: ' <<<"$lintian_out" || fail "lintian reports errors"
echo "lintian: $(grep -c '^W: ' <<<"$lintian_out" || true) warnings, no error"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/corvane-update usr/bin/corvane-updater usr/bin/corvane-module-sim \
  usr/share/applications/corvane-updater.desktop usr/share/icons/hicolor/256x256/apps/corvane-updater.png \
  usr/share/man/man1/corvane-update.1.gz usr/share/man/man1/corvane-updater.1.gz \
  usr/share/man/man1/corvane-module-sim.1.gz usr/share/doc/corvane-updater/copyright; do
  [ -e "$root/$f" ] || fail "the package has no /$f"
done

echo "== the unpacked corvane-update"
bin=$root/usr/bin
[ "$("$bin/corvane-update" --version)" = "corvane-update $version" ] || fail "corvane-update does not say $version"
out=$("$bin/corvane-update" --make-demo "$root/demo")
image=$(sed -n 's/^image=//p' <<<"$out")
model=$(sed -n 's/^model=//p' <<<"$out")
"$bin/corvane-update" --model "$model" --file "$image" --workdir "$root/demo" --virtual-module qzt242 \
  --flash-out "$root/flash.bin" >"$root/update.txt" 2>&1 || { cat "$root/update.txt"; fail "the update failed"; }
cmp -n "$(stat -c %s "$image")" "$image" "$root/flash.bin" || fail "the module's flash differs from the image"
echo "deb-check: the packaged corvane-update $version updated the virtual module; unpacked root removed"

# The minimal root's mounts live in a mount namespace of the check's own: whatever ends
# it, the root is removed here, where nothing is mounted in it.
[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
started=$SECONDS
minimal=$(mktemp -d "${TMPDIR:-/tmp}/corvane-deb-root.XXXXXX")
trap 'rm -rf "$root" "$minimal"' EXIT
unshare --mount --propagation private scripts/lib/deb-root-check.sh "$minimal" "$deb" \
  "$(dirname "$deb")/deb-check-warning.png"
echo "deb-check: installed, shown and purged in a minimal Debian 12 in $((SECONDS - started)) s"
