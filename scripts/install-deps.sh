#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, and only those.
#   scripts/install-deps.sh [PURPOSE]...     (default: tests)
#     demo     the compiler, CMake, make, pkg-config, zlib, ALSA and libsystemd (sd-bus):
#              corvane-update and corvane-module-sim
#     window   the demo's, and the X11, font and picture libraries of the window, with
#              Xvfb, xdotool and ImageMagick to run it without a display
#     tests    the window's, and GoogleTest, Google Benchmark, clang for the fuzz targets,
#              qemu and busybox for the checks over a real MIDI system, and the tools that
#              build and check the Debian package (debootstrap and tesseract among them)
#     windows  MinGW-w64, Wine and the tools of the Windows check and installer, with a
#              deb-src entry for bookworm (apt-get source); with tests' qemu and busybox,
#              also what scripts/vm-wine-tests.sh runs in the virtual machine (Wine's ALSA
#              MIDI driver comes with libwine, Xvfb for JUCE's message window)
# JUCE comes unpacked into build-deps/juce unless juce-modules-source is installed: the
# package depends on the GTK 3 and WebKitGTK development packages (about 200 more), which
# these programs never use. For the same reason the tests' virtual machine gets Debian's
# kernel unpacked into build-deps/kernel unless linux-image-amd64 is installed: installing
# it would add a kernel to this machine's boot menu and build its initramfs twice.
set -euo pipefail
demo=(cmake g++ make pkg-config libasound2-dev libsystemd-dev zlib1g-dev libcli11-dev nlohmann-json3-dev)
window=("${demo[@]}" libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libpng-dev libjpeg-dev xvfb xdotool imagemagick)
tests=("${window[@]}" libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  qemu-system-x86 busybox-static cpio kmod # scripts/vm-run.sh
  alsa-utils                                            # vm-checks.sh: aseqdump, a second client on the module's port
  x11-utils libglib2.0-bin                              # scripts/window-e2e.sh (xprop), desktop-entry-check.sh (gio)
  dbus python3-dbusmock                                 # scripts/hold-check.sh: a private bus, logind's and the notifier's mocks
  dpkg-dev fakeroot help2man lintian                    # scripts/package-deb.sh
  debootstrap debian-archive-keyring tesseract-ocr)     # scripts/deb-check.sh: a minimal root, OCR
windows=("${demo[@]}" g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev
  wine64 tesseract-ocr xvfb xdotool imagemagick nsis zip)

[ $# -gt 0 ] || set -- tests
packages=()
sources=""
unpack_kernel=""
for purpose in "$@"; do
  case $purpose in
    demo) packages+=("${demo[@]}") ;;
    window) packages+=("${window[@]}") ;;
    tests) packages+=("${tests[@]}"); unpack_kernel=yes ;;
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

# with_lists COMMAND...: the command, once more after apt-get update when it failed and
# this run has not updated apt's lists yet.
with_lists() { "$@" || { [ -z "$updated" ] && apt_get update && updated=yes && "$@"; }; }

# unpack DIR PACKAGE...: Debian's packages fetched and unpacked into DIR without their
# dependencies. Nothing is installed into the system, so apt never sees a package with
# missing dependencies.
unpack() {
  local dir=$1 debs
  shift
  debs=$(mktemp -d)
  chmod a+rwx "$debs" # apt fetches as its own user
  fetch() { (cd "$debs" && apt-get -q download "$@"); }
  with_lists fetch "$@"
  rm -rf "$dir"
  mkdir -p "$dir"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
  rm -rf "$debs"
}
deps=$(cd "$(dirname "$0")/.." && pwd)/build-deps
# unpacked DIR: DIR was unpacked here (a moved tree is unpacked again).
unpacked() { [ "$(cat "$1/unpacked" 2>/dev/null)" = "$1" ]; }

# JUCE, with the absolute paths of its CMake files moved along (CMakeLists.txt looks there
# when juce-modules-source is not installed).
if ! installed juce-modules-source && ! unpacked "$deps/juce"; then
  unpack "$deps/juce" juce-modules-source juce-modules-source-data
  sed -i "s#\"/usr/#\"$deps/juce/usr/#g" "$deps/juce"/usr/lib/*/cmake/JUCE-*/*.cmake
  echo "$deps/juce" >"$deps/juce/unpacked"
fi

# The kernel of the tests' virtual machine (scripts/vm-run.sh), with its modules' index.
if [ -n "$unpack_kernel" ] && ! installed linux-image-amd64 && ! unpacked "$deps/kernel"; then
  kernel_package() {
    apt-cache show --no-all-versions linux-image-amd64 2>/dev/null |
      sed -n 's/^Depends: \(linux-image-[^ ,]*\).*/\1/p' | grep .
  }
  with_lists kernel_package >/dev/null || { echo "$0: apt knows no linux-image-amd64" >&2; exit 1; }
  package=$(kernel_package)
  unpack "$deps/kernel" "$package"
  version=$(cd "$deps/kernel/boot" && ls vmlinuz-* | sed 's/^vmlinuz-//')
  PATH=$PATH:/sbin:/usr/sbin depmod -b "$deps/kernel" "$version"
  echo "$deps/kernel" >"$deps/kernel/unpacked"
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
