#!/usr/bin/env bash
# Removes what `cmake --install` recorded in its manifest, under DESTDIR
# when one is given (the manifest holds the paths without it), then the
# folders that install.sh recorded as made by the install, once they are
# empty. Folders that were there before (bin, share/man/man1 ...) stay.
# Usage: uninstall.sh BUILD/install_manifest.txt [DESTDIR]
set -euo pipefail
manifest=${1:?usage: uninstall.sh BUILD/install_manifest.txt [DESTDIR]}
destdir=${2:-${DESTDIR:-}}
record=$(dirname -- "$manifest")/install_folders.txt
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
# Deepest first, so that a folder is empty by the time its parent is tried;
# only a record made for this DESTDIR counts.
if [ -f "$record" ] && [ "$(head -n 1 "$record")" = "# DESTDIR=$destdir" ]; then
  tail -n +2 "$record" | LC_ALL=C sort -r | while IFS= read -r folder; do
    [ -n "$folder" ] || continue
    rmdir -- "$destdir$folder" 2>/dev/null && echo "removed $destdir$folder/" || true
  done
fi
