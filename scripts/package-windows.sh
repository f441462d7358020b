#!/usr/bin/env bash
# Packs the Windows programs of scripts/build-windows.sh: an installer made with NSIS
# (Debian's makensis) and a zip of the two programs with the empty Drivers and QzDoc
# folders beside them. Both carry the user's README (README.md without its part for
# developers and its pictures) and a note on where the vendor's folders go, each its own.
#   scripts/package-windows.sh BUILD_DIR [OUT_DIR]    (default OUT_DIR: BUILD_DIR/packages)
# Writes OUT_DIR/corvane-updater-VERSION-setup.exe and OUT_DIR/corvane-updater-VERSION-windows.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: package-windows.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$build/packages}
for tool in makensis zip; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh windows)" >&2; exit 2; }
done
version=$(sed -n 's/^project(CorvaneUpdater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "$0: no version in CMakeLists.txt" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The texts with Windows line ends, as Notepad shows them.
start_marker='<!-- For developers:' end_marker='<!-- The end of the part for developers. -->'
grep -q "^$start_marker" README.md && grep -qx "$end_marker" README.md ||
  { echo "$0: README.md lacks the marks of its part for developers" >&2; exit 1; }
sed -e "\#^$start_marker#,\#^$end_marker\$#d" -e '/^!\[/d' README.md | cat -s | sed 's/$/\r/' >"$work/README.txt"
sed 's/$/\r/' packaging/windows-folders.txt >"$work/Folders.txt"
sed 's/$/\r/' packaging/windows-zip-folders.txt >"$work/Folders-zip.txt"
# The GPL's text goes with the programs, as the README says.
sed 's/$/\r/' LICENSE >"$work/LICENSE.txt"

setup=$out/corvane-updater-$version-setup.exe
makensis -V2 -DVERSION="$version" -DBUILD_DIR="$build" -DREADME="$work/README.txt" \
  -DLICENSE="$work/LICENSE.txt" -DFOLDERS_NOTE="$work/Folders.txt" -DOUTFILE="$setup" packaging/corvane-updater.nsi

zipfile=$out/corvane-updater-$version-windows.zip
rm -f "$zipfile"
folder=$work/corvane-updater-$version
mkdir -p "$folder/Drivers" "$folder/QzDoc"
cp "$build/corvane-updater.exe" "$build/corvane-update.exe" "$work/README.txt" "$work/LICENSE.txt" "$folder/"
cp "$work/Folders-zip.txt" "$folder/Folders.txt"
(cd "$work" && zip -q -X -r "$zipfile" "corvane-updater-$version")
echo "$setup"
echo "$zipfile"
