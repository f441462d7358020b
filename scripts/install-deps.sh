#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the demo need.
set -euo pipefail
packages=(cmake g++ make pkg-config juce-modules-source libasound2-dev libfreetype-dev
  libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libpng-dev libjpeg-dev libgtest-dev libbenchmark-dev xvfb xdotool imagemagick
  qemu-system-x86 linux-image-amd64 busybox-static cpio) # the last four: scripts/vm-run.sh
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
