#!/usr/bin/env bash
# Builds the Debian package of the three programs from a build folder made with the
# window (scripts/test.sh's `build`), with Debian's own tools: dpkg-shlibdeps for the
# dependencies, help2man for the manual pages, dpkg-deb for the package.
#   scripts/package-deb.sh BUILD_DIR [OUT_DIR]    (default OUT_DIR: BUILD_DIR/packages)
# Writes OUT_DIR/corvane-updater_VERSION_amd64.deb and prints its path.
# The maintainer field is DEBFULLNAME <DEBEMAIL> when those are set.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(cd "${1:?usage: package-deb.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$build/packages}
for tool in dpkg-shlibdeps dpkg-deb help2man fakeroot; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh tests)" >&2; exit 2; }
done
version=$(sed -n 's/^project(CorvaneUpdater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "$0: no version in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
name=corvane-updater
maintainer="${DEBFULLNAME:-Corvane updater maintainers} <${DEBEMAIL:-maintainers@users.noreply.c-seed-863a010f.example}>"
for program in corvane-update corvane-updater corvane-module-sim; do
  [ -x "$build/$program" ] || { echo "$0: $build/$program is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/$name
man=$root/usr/share/man/man1
mkdir -p "$doc" "$man" "$root/DEBIAN"

# Manual pages from the programs' own --help and --version. The usage lines (the help
# text up to its first blank line) become the SYNOPSIS, one line each; the rest of the
# help is the DESCRIPTION and the OPTIONS.
manpage() { # PROGRAM SUMMARY
  local program=$root/usr/bin/$1 wrapper=$work/$1
  { echo "[SYNOPSIS]"
    "$program" --help | sed '/^$/q' | sed -e '/^$/d' -e 's/^usage: *//' -e 's/^ *//' -e 's/-/\\-/g' -e 's/$/\n.br/'
  } >"$work/$1.h2m"
  printf '#!/bin/sh\n[ "$1" = --help ] || exec %q "$@"\n%q --help | sed "1,/^\$/d"\n' "$program" "$program" >"$wrapper"
  chmod +x "$wrapper"
  help2man --no-info --name="$2" --section=1 --version-string="$version" \
    --include="$work/$1.h2m" --output="$man/$1.1" "$wrapper"
  gzip -9n "$man/$1.1"
}
manpage corvane-update "update a Corvane drum module's firmware from the command line"
manpage corvane-updater "update a Corvane drum module's firmware in a window"
manpage corvane-module-sim "a virtual Corvane drum module on the computer's MIDI ports"

# The changelog in Debian's format, from the entry of CHANGELOG.md for this version.
{
  echo "$name ($version) bookworm; urgency=medium"
  echo
  awk -v v="$version" '/^## /{if (n) exit; n = ($2 == v); next} n && /^- /{if (b) print b; b=substr($0, 3); next}
       n && /^  /{sub(/^ +/, ""); b=b " " $0} END{if (b) print b}' CHANGELOG.md |
    while IFS= read -r item; do fold -s -w 74 <<<"$item" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'; done
  echo
  echo " -- $maintainer  $(date -R -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")"
} >"$work/changelog"
gzip -9n -c "$work/changelog" >"$doc/changelog.gz"
cat >"$doc/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: corvane-updater
Comment: The programs are linked with JUCE 7.0.5 as Debian packages it
 (juce-modules-source), which Debian distributes under the GPL-3.

Files: *
Copyright: 2026 Corvane updater developers
           2022 Raw Material Software Limited (JUCE, compiled into the programs)
License: GPL-3.0+

License: GPL-3.0+
 This program is free software: you can redistribute it and/or modify it under
 the terms of the GNU General Public License as published by the Free Software
 Foundation, either version 3 of the License, or (at your option) any later
 version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT ANY
 WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A
 PARTICULAR PURPOSE. See the GNU General Public License for more details.
 .
 On Debian systems, the complete text of the GNU General Public License version 3
 can be found in "/usr/share/common-licenses/GPL-3".
COPYRIGHT

# The dependencies, from the libraries the programs are linked with.
mkdir -p "$work/pkg/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/pkg/debian/control"
depends=$(cd "$work/pkg" && dpkg-shlibdeps -O "$root"/usr/bin/* | sed -n 's/^shlibs:Depends=//p')
# JUCE's window opens the X11 libraries with dlopen, where dpkg-shlibdeps cannot see them.
depends+=", libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1"
# Nor can it see what JUCE reads to draw text: its font list comes from the font folders
# that fontconfig's /etc/fonts/fonts.conf names, with the fonts read by FreeType. Without
# that file the window draws no word at all; DejaVu Sans is the face it is drawn with.
depends+=", fontconfig-config, fonts-dejavu-core"
installed=$(du -k -s --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed
Depends: $depends
Section: sound
Priority: optional
Description: firmware updater for Corvane drum modules over MIDI
 Finds a Corvane drum module among the computer's MIDI ports, uploads a flash
 driver to it, reads its firmware version, checks a firmware image, and erases,
 writes, reads back and verifies the module's flash over MIDI System Exclusive.
 .
 corvane-updater is the window, corvane-update the same update on the command
 line, and corvane-module-sim a virtual module on the MIDI ports to try them
 without one. The vendor's Drivers and QzDoc folders, which come with the
 vendor's updater package for the module, go into ~/.local/share/corvane.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
find "$root/usr/share" -type f -exec chmod 0644 {} +
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb=$(cd "$out" && pwd)/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
