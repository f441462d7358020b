#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, and only those.
#   scripts/install-deps.sh [PURPOSE]...     (default: tests)
#     demo     the compiler, CMake, make, pkg-config, zlib and ALSA: corvane-update and
#              corvane-module-sim. JUCE's module sources come unpacked into build-deps/juce
#              unless juce-modules-source is installed: the package itself depends on the
#              GTK 3 and WebKitGTK development packages (about 400 more), which these two
#              programs never use.
#     window   the demo's, and the X11, font and picture libraries of the window, with
#              Xvfb, xdotool and ImageMagick to run it without a display
#     tests    the window's, and GoogleTest, Google Benchmark, clang for the fuzz targets,
#              qemu, Debian's kernel and busybox for the checks over a real MIDI system,
#              and the tools that build and check the Debian package
#     windows  MinGW-w64, Wine and the tools of the Windows check and installer, with a
#              deb-src entry for bookworm (apt-get source)
set -euo pipefail
demo=(cmake g++ make pkg-config libasound2-dev zlib1g-dev libcli11-dev nlohmann-json3-dev)
window=("${demo[@]}" juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libpng-dev libjpeg-dev xvfb xdotool imagemagick)
tests=("${window[@]}" libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  qemu-system-x86 linux-image-amd64 busybox-static cpio # scripts/vm-run.sh
  dpkg-dev fakeroot help2man lintian)                   # scripts/package-deb.sh
windows=("${demo[@]}" juce-modules-source g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
  wine64 tesseract-ocr xvfb xdotool imagemagick nsis zip)

[ $# -gt 0 ] || set -- tests
packages=()
sources=""
unpack_juce=""
for purpose in "$@"; do
  case $purpose in
    demo) packages+=("${demo[@]}"); unpack_juce=yes ;;
    window) packages+=("${window[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    windows) packages+=("${windows[@]}"); sources=yes ;;
    *) echo "install-deps.sh: unknown purpose \"$purpose\" (demo, window, tests, windows)" >&2; exit 2 ;;
  esac
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Other apt runs on the machine are waited for, not failed on.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
updated=""
if [ ${#missing[@]} -gt 0 ]; then
  apt_get update
  updated=yes
  # dpkg unpacks without syncing every file, as Debian's container images do: 647 packages
  # on a fresh machine took 4 min 20 s instead of 4 min 42 s.
  apt_get -o Dpkg::Options::=--force-unsafe-io install -y --no-install-recommends "${missing[@]}"
fi

# JUCE for the demo: Debian's two packages, fetched and unpacked without their dependencies,
# with the absolute paths of their CMake files moved along (scripts/demo.sh points CMake
# there). Nothing is installed into the system, so apt never sees a package with missing
# dependencies, and the window and the tests later install juce-modules-source as usual.
juce_prefix=$(cd "$(dirname "$0")/.." && pwd)/build-deps/juce
if [ -n "$unpack_juce" ] && ! installed juce-modules-source &&
  [ "$(cat "$juce_prefix/unpacked" 2>/dev/null)" != "$juce_prefix" ]; then
  debs=$(mktemp -d)
  chmod a+rwx "$debs" # apt fetches as its own user
  fetch() { (cd "$debs" && apt-get -q download juce-modules-source juce-modules-source-data); }
  fetch || { [ -z "$updated" ] && apt_get update && updated=yes && fetch; }
  rm -rf "$juce_prefix"
  mkdir -p "$juce_prefix"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$juce_prefix"; done
  rm -rf "$debs"
  sed -i "s#\"/usr/#\"$juce_prefix/usr/#g" "$juce_prefix"/usr/lib/*/cmake/JUCE-*/*.cmake
  echo "$juce_prefix" >"$juce_prefix/unpacked"
fi

# libpng and libjpeg for MinGW are built from Debian's own source packages.
if [ -n "$sources" ] && ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:'; then
  [ -n "$updated" ] || apt_get update
  if ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:'; then
    $sudo tee /etc/apt/sources.list.d/corvane-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt_get update
  fi
fi
