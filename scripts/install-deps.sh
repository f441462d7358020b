#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, and only those.
#   scripts/install-deps.sh [PURPOSE]...     (default: tests)
#     demo     the compiler, CMake, JUCE and ALSA: corvane-update and corvane-module-sim
#     window   the demo's, and the X11, font and picture libraries of the window, with
#              Xvfb, xdotool and ImageMagick to run it without a display
#     tests    the window's, and GoogleTest, Google Benchmark, clang for the fuzz targets,
#              qemu, Debian's kernel and busybox for the checks over a real MIDI system,
#              and the tools that build and check the Debian package
#     windows  MinGW-w64, Wine and the tools of the Windows check and installer, with a
#              deb-src entry for bookworm (apt-get source)
set -euo pipefail
demo=(cmake g++ make pkg-config juce-modules-source libasound2-dev libcli11-dev nlohmann-json3-dev)
window=("${demo[@]}" libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libpng-dev libjpeg-dev xvfb xdotool imagemagick)
tests=("${window[@]}" libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  qemu-system-x86 linux-image-amd64 busybox-static cpio # scripts/vm-run.sh
  dpkg-dev fakeroot help2man lintian)                   # scripts/package-deb.sh
windows=("${demo[@]}" g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
  wine64 tesseract-ocr xvfb xdotool imagemagick nsis zip)

[ $# -gt 0 ] || set -- tests
packages=()
sources=""
for purpose in "$@"; do
  case $purpose in
    demo) packages+=("${demo[@]}") ;;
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

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
updated=""
if [ ${#missing[@]} -gt 0 ]; then
  apt_get update
  updated=yes
  apt_get install -y --no-install-recommends "${missing[@]}"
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
