#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks what landed where,
# verifies and rates the systemd unit, runs the installed service headless
# on a temporary drive with a bare PATH until it has played a song, then
# uninstalls and checks that nothing is left.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/cuedeck-install-test-XXXXXX)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$work/stage
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
manifest=$work/install_manifest.txt
DESTDIR=$stage cmake --install "$build" --strip >"$work/install.log"
cp "$build/install_manifest.txt" "$manifest"
root=$stage$prefix

# What is installed, and nothing else.
expected="bin/cuedeck
bin/cuedeck-cmd
bin/cuedeck-web
lib/systemd/system/cuedeck-web.service
lib/systemd/system/cuedeck.service
lib/sysusers.d/cuedeck.conf
lib/tmpfiles.d/cuedeck.conf
libexec/cuedeck/mp3
share/doc/cuedeck/default.example
share/man/man1/cuedeck-cmd.1
share/man/man1/cuedeck.1
share/man/man1/mp3.1"
actual=$(cd "$root" && find . -type f | sed 's#^\./##' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$actual"
for program in bin/cuedeck bin/cuedeck-cmd bin/cuedeck-web libexec/cuedeck/mp3; do
  if readelf -S "$root/$program" | grep -q '\.symtab'; then fail "$program is not stripped"; fi
done
grep -q "^ExecStart=$prefix/bin/cuedeck\$" "$root/lib/systemd/system/cuedeck.service" ||
  fail "the unit does not start $prefix/bin/cuedeck"
grep -q '^u cuedeck ' "$root/lib/sysusers.d/cuedeck.conf" || fail "no cuedeck user"
grep -q '^m cuedeck audio$' "$root/lib/sysusers.d/cuedeck.conf" || fail "cuedeck is not in group audio"
grep -q 'mp3serv/upload 2775 cuedeck cuedeck-upload' "$root/lib/tmpfiles.d/cuedeck.conf" ||
  fail "no upload folder for group cuedeck-upload"
man -l "$root/share/man/man1/mp3.1" >/dev/null 2>&1 || fail "mp3.1 does not format"

# systemd checks that the unit's programs exist: the staged copy points at
# the staged ones.
mkdir -p "$work/unit"
sed "s#=$prefix/bin/#=$root/bin/#g" "$root/lib/systemd/system/cuedeck.service" >"$work/unit/cuedeck.service"
MANPATH=$root/share/man: systemd-analyze verify "$work/unit/cuedeck.service" ||
  fail "systemd-analyze verify refused the unit"
security=$(systemd-analyze security --offline=true --threshold=30 "$work/unit/cuedeck.service" 2>&1) ||
  fail "the unit is exposed above 3.0:
$security"
echo "$security" | grep 'Overall exposure level'

# The installed service, started with a bare PATH on which another mp3
# stands first: the installed player must be the one that plays.
drive=$work/drive_c
mkdir -p "$drive/mp3serv/upload" "$drive/mp3serv/playing" "$work/decoy"
"$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$drive/mp3serv/intro.dat" 440 Intro Tests >/dev/null
"$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$work/song.mp3" 660 Song Tests >/dev/null
printf '#!/bin/sh\ntouch %s/decoy-ran\n' "$work" >"$work/decoy/mp3"
chmod +x "$work/decoy/mp3"
mv "$work/song.mp3" "$drive/mp3serv/upload/song.mp3"
env -i HOME="$work" PATH="$work/decoy:/usr/bin:/bin" COMSPEC="$root/bin/cuedeck-cmd" \
  CUEDECK_DRIVE_C="$drive" CUEDECK_AUDIO=null CUEDECK_SETTLE_SECONDS=0 \
  "$root/bin/cuedeck" </dev/null >"$work/screen.out" 2>"$work/journal.txt" &
service_pid=$!
for _ in $(seq 1 300); do
  grep -q ' Destroyed song.mp3' "$drive/mp3serv/history.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q ' Destroyed song.mp3' "$drive/mp3serv/history.txt" 2>/dev/null ||
  fail "the installed service played no song; journal:
$(cat "$work/journal.txt")"
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=
[ "$status" = 143 ] || fail "a stopped service ended with $status, not 143"
[ ! -e "$work/decoy-ran" ] || fail "the mp3 first on PATH played instead of the installed one"
head -1 "$work/journal.txt" | grep -q "player $root/libexec/cuedeck/mp3," ||
  fail "the start line names another player: $(head -1 "$work/journal.txt")"

# Uninstall removes everything the install put there.
"$source/scripts/uninstall.sh" "$manifest" "$stage" >/dev/null
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
[ ! -d "$root/libexec/cuedeck" ] || fail "libexec/cuedeck left after uninstall"
echo "install test passed"
