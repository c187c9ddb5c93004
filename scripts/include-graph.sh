#!/bin/bash
# Draws the includes of src/ by folder: one line "FROM -> TO (N)" for each
# pair of layer folders where FROM includes headers of TO N times.
#
#   include-graph.sh [--check ARROWS] [SRC]
#
# SRC is the source folder (default: the src/ beside this script). With
# --check it also fails (status 1) on a cycle between folders, naming the
# folders of the cycle, and on an include across an arrow that ARROWS does
# not allow, naming the file; ARROWS holds one line per layer,
# "LAYER: USED USED ...", as the build writes it (layer-arrows.txt).
set -euo pipefail

arrows=""
if [[ ${1:-} == --check ]]; then
  arrows=$2
  shift 2
fi
src=${1:-$(dirname "$0")/../src}
src=${src%/}

# "FOLDER FILE TARGET" for each include of another layer's header.
edges() {
  local file folder target
  grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_0-9]+/' "$src" \
      --include='*.h' --include='*.cc' --include='*.in' |
    while IFS=: read -r file target; do
      folder=${file#"$src"/}
      folder=${folder%%/*}
      target=${target#*\"}
      target=${target%/}
      [[ -d $src/$target && $target != "$folder" ]] || continue
      printf '%s %s %s\n' "$folder" "${file#"$src"/}" "$target"
    done
}

all=$(edges | sort)
awk '{ n[$1 " -> " $3]++ } END { for (e in n) print e " (" n[e] ")" }' <<<"$all" | sort

[[ -n $arrows ]] || exit 0

status=0
while read -r folder file target; do
  [[ -n $folder ]] || continue
  allowed=$(sed -n "s/^$folder:[[:space:]]*//p" "$arrows")
  if [[ " $allowed " != *" $target "* ]]; then
    echo "src/$file includes $target/, which $folder may not use (it may use: ${allowed:-nothing})" >&2
    status=1
  fi
done <<<"$all"

# tsort names the folders of a loop and fails on one.
loop=$(mktemp)
trap 'rm -f "$loop"' EXIT
if ! awk '{ print $1, $3 }' <<<"$all" | sort -u | tsort >/dev/null 2>"$loop"; then
  echo "a cycle between folders:" >&2
  grep -v 'input contains a loop' "$loop" | sed 's/^tsort: /  /' >&2
  status=1
fi
exit $status
