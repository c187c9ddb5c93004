#!/usr/bin/env bash
# Installs a build (cmake --install --strip) under DESTDIR, and records in
# BUILD/install_folders.txt the folders this install creates there, so that
# uninstall.sh can remove them again once they are empty. Folders that were
# there before (bin, share/man/man1 ...) are never recorded.
# Usage: install.sh BUILD [DESTDIR]
set -euo pipefail
build=${1:?usage: install.sh BUILD [DESTDIR]}
destdir=${2:-${DESTDIR:-}}
record=$build/install_folders.txt

# Which files the install writes: a trial install into an empty folder.
trial=$(mktemp -d)
trap 'rm -rf "$trial"' EXIT
DESTDIR=$trial cmake --install "$build" --strip >/dev/null

# The record belongs to one DESTDIR; one made for another starts afresh.
header="# DESTDIR=$destdir"
if [ ! -f "$record" ] || [ "$(head -n 1 "$record")" != "$header" ]; then
  echo "$header" >"$record"
fi
{
  tail -n +2 "$record"
  while IFS= read -r file || [ -n "$file" ]; do
    [ -n "$file" ] || continue
    folder=$(dirname -- "${file#"$trial"}")
    while [ "$folder" != / ] && [ "$folder" != . ]; do
      [ -d "$destdir$folder" ] || echo "$folder"
      folder=$(dirname -- "$folder")
    done
  done <"$build/install_manifest.txt"
} | LC_ALL=C sort -u >"$record.new"
{ echo "$header"; cat "$record.new"; } >"$record"
rm -f "$record.new"

DESTDIR=$destdir cmake --install "$build" --strip
