#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the demo need.
#   scripts/install-deps.sh           the Linux build
#   scripts/install-deps.sh windows   also the Windows cross-build and Wine to run it,
#                                     with a deb-src entry for bookworm (apt-get source)
set -euo pipefail
packages=(cmake g++ make pkg-config juce-modules-source libasound2-dev libfreetype-dev
  libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libpng-dev libjpeg-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool imagemagick
  qemu-system-x86 linux-image-amd64 busybox-static cpio) # the last four: scripts/vm-run.sh
windows=""
if [ "${1:-}" = windows ]; then
  windows=yes
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64 tesseract-ocr)
fi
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
if [ -n "$windows" ] && ! apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Package:'; then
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
