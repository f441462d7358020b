#!/usr/bin/env bash
# Cross-builds both programs as Windows executables on Debian: MinGW-w64 with posix
# threads, JUCE from juce-modules-source (or as scripts/install-deps.sh unpacks it), zlib
# from libz-mingw-w64-dev, and libpng and libjpeg built for MinGW from Debian's source
# packages (apt-get source). Those two are built once and kept in BUILD_DIR/deps; nothing
# comes from anywhere but Debian.
#   scripts/build-windows.sh [BUILD_DIR]     (default: build-windows)
# The programs land in BUILD_DIR: corvane-updater.exe and corvane-update.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
toolchain=$src/cmake/mingw-w64-x86_64.cmake
deps=$build/deps
jobs=${CORVANE_JOBS:-$(nproc)} # CORVANE_JOBS: fewer compilers on a shared machine
scripts/install-deps.sh windows

# Small, quick objects without debug information: the Windows build only has to run. The
# build type is RelWithDebInfo with its flags replaced, because JUCE adds -O3 to every
# source of a Release build.
cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG")

# unpack SOURCE_PACKAGE: Debian's source with its patches applied; prints its folder.
unpack() {
  local dir
  dir=$(find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  if [ -z "$dir" ]; then
    (cd "$deps/src" && apt-get source --only-source "$1" >/dev/null 2>&1) ||
      { echo "build-windows: apt-get source $1 failed" >&2; exit 1; }
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  fi
  echo "$dir"
}

if [ ! -f "$deps/lib/libjpeg.a" ] || [ ! -f "$deps/lib/libpng16.a" ]; then
  echo "== libjpeg and libpng for MinGW, from Debian's source packages"
  mkdir -p "$deps/src" "$deps/include" "$deps/lib"
  jpeg=$(unpack libjpeg-turbo)
  png=$(unpack libpng1.6)

  cmake --no-warn-unused-cli -S "$jpeg" -B "$deps/jpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$deps/jpeg" -j"$jobs" --target jpeg-static >/dev/null
  cp "$jpeg"/{jpeglib.h,jmorecfg.h,jerror.h,jpegint.h} "$deps/jpeg/jconfig.h" "$deps/include/"
  cp "$deps/jpeg/libjpeg.a" "$deps/lib/"
  # JUCE includes jpeglib.h inside a namespace of its own after <windows.h>, and then
  # names that namespace's `boolean`: declare it there whether or not rpcndr.h already
  # has (the same unsigned char, so the library's calls are unchanged).
  sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/{/^#ifndef __RPCNDR_H__/d;/^#endif/d;}' "$deps/include/jconfig.h"

  cmake --no-warn-unused-cli -S "$png" -B "$deps/png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF >/dev/null
  cmake --build "$deps/png" -j"$jobs" --target png_static >/dev/null
  cp "$png"/{png.h,pngconf.h} "$deps/png/pnglibconf.h" "$deps/include/"
  cp "$deps/png/libpng16.a" "$deps/lib/"
fi

echo "== corvane-updater.exe and corvane-update.exe"
# The cross-build looks for packages under MinGW's root only: JUCE is named.
juce=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
[ -f "$juce/JUCEConfig.cmake" ] || juce=$src/build-deps/juce$juce
# A warning in the project's own sources fails this build too.
cmake -S . -B "$build" "${cross[@]}" -DCORVANE_WINDOWS_DEPS="$deps" -DJUCE_DIR="$juce" -DCORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target corvane-update corvane-updater
ls -l "$build/corvane-updater.exe" "$build/corvane-update.exe"
