#!/usr/bin/env bash
# Builds the Debian packages cuedeck and cuedeck-web from this tree with
# dpkg-buildpackage, in a copy under OUT (default build-deb) so that the
# tree stays clean: the .deb files land in OUT itself. A later run reuses
# the copy's CMake build, so only what changed is compiled again.
# Usage: build-deb.sh [OUT] [JOBS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-build-deb}
jobs=${2:-$(nproc)}
case $out in /*) ;; *) out=$top/$out ;; esac
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
copy=$out/cuedeck-$version

mkdir -p "$copy"
# A file deleted from the tree must not live on in the copy: all but the
# CMake build goes before the tree is copied in again.
find "$copy" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
# The tree as it is (committed or not), without builds, the demo or git.
tar -C "$top" -cf - --exclude=./.git --exclude='./build*' --exclude=./demo \
    --exclude='./obj-*' --exclude=./debian/tmp --exclude=./debian/.debhelper . |
  tar -C "$copy" -xf -
# Every packaging step runs again; the CMake build in obj-* is kept.
rm -rf "$copy/debian/.debhelper" "$copy/debian/cuedeck" "$copy/debian/cuedeck-web" "$copy/debian/tmp"
rm -f "$copy/debian/debhelper-build-stamp" "$copy/debian/files" "$copy"/debian/*.substvars \
      "$copy"/debian/*.debhelper.log
rm -f "$out"/cuedeck*_"$version"_*.deb "$out"/cuedeck_"$version"_*.changes "$out"/cuedeck_"$version"_*.buildinfo
(
  cd "$copy"
  DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b --no-pre-clean
)
ls "$out"/*_"$version"_*.deb
