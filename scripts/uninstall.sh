#!/usr/bin/env bash
# Removes what `cmake --install` recorded in its manifest, under DESTDIR
# when one is given (the manifest holds the paths without it), then the
# folders of Cuedeck's own that are left empty. Folders it shares with
# others (bin, man1) stay.
set -euo pipefail
manifest=${1:?usage: uninstall.sh BUILD/install_manifest.txt [DESTDIR]}
destdir=${2:-${DESTDIR:-}}
if [ ! -f "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (run make install first)" >&2
  exit 1
fi
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  file=$destdir$file
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
done < "$manifest"
while IFS= read -r file || [ -n "$file" ]; do
  folder=$(dirname -- "$destdir$file")
  case "$folder" in
    */libexec/cuedeck|*/share/doc/cuedeck) rmdir -- "$folder" 2>/dev/null || true ;;
  esac
done < "$manifest"
