#!/bin/bash
# The folder drawing of the includes fails on what it must catch: on a
# small tree of its own with a cycle between two folders, and with an
# include across an arrow, naming the folders and the file.
set -uo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tree/src/low" "$tree/src/high" "$tree/src/base"
printf '#include "base/b.h"\n' >"$tree/src/low/l.h"
printf '#include "low/l.h"\n#include "base/b.h"\n' >"$tree/src/high/h.cc"
: >"$tree/src/base/b.h"
printf 'base: \nlow: base\nhigh: low base\n' >"$tree/arrows"

out=$("$script" --check "$tree/arrows" "$tree/src" 2>&1) || fail "a tree that keeps its arrows fails: $out"
grep -qx 'high -> low (1)' <<<"$out" || fail "the drawing lacks high -> low: $out"

printf '#include "high/h.h"\n' >>"$tree/src/low/l.h"
: >"$tree/src/high/h.h"
out=$("$script" --check "$tree/arrows" "$tree/src" 2>&1) && fail "a cycle passes: $out"
grep -q 'src/low/l.h includes high/' <<<"$out" || fail "the upward include is not named: $out"
grep -q 'a cycle between folders' <<<"$out" || fail "the cycle is not reported: $out"
grep -qx '  high' <<<"$out" && grep -qx '  low' <<<"$out" || fail "the cycle's folders are not named: $out"
echo "ok"
