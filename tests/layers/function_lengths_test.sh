#!/bin/sh
# The function-length check on a small tree of its own: a body one line
# too long is named, also a constructor's after its initialisers' braces;
# one that just fits, a long table of data, and braces in comments and
# literals are not.
set -eu
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

lines() { i=0; while [ "$i" -lt "$1" ]; do echo "$2"; i=$((i + 1)); done; }
{
  echo '// braces { in a comment }'
  echo 'namespace a {'
  echo 'int long_one(int x) {'; lines 58 '  x += 1;'; echo '  return x;'; echo '}'
  echo 'int just_fits(int x) {'; lines 57 '  x += 1;'; echo '  return x;'; echo '}'
  echo 'const int kTable[] = {'; lines 70 '  1,'; echo '};'
  echo 'class Holder {'
  echo ' public:'
  echo '  Holder() : a_{1}, b_(2) {'; lines 59 '    a_ += 1;'; echo '  }'
  echo '  int small() const {'
  echo '    const char* text = R"x({{{ not a brace )x";'
  echo "    return text[0] == '{' ? a_ : b_;"
  echo '  }'
  echo ' private:'
  echo '  int a_, b_;'
  echo '};'
  echo '}  // namespace a'
} > "$tree/sample.cc"

status=0
found=$("$check" "$tree") || status=$?
expected="$tree/sample.cc:3: long_one runs to 61 lines (at most 60)
$tree/sample.cc:198: Holder runs to 61 lines (at most 60)"
if [ "$status" -ne 1 ] || [ "$found" != "$expected" ]; then
  echo "status $status, found:"; echo "$found"; echo "expected:"; echo "$expected"
  exit 1
fi
echo "ok: the two long bodies named, nothing else"
