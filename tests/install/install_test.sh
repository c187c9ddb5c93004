#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as `make install` does,
# checks what landed where (the systemd files in /usr/lib whatever the
# prefix), verifies and rates the systemd unit, runs the installed service
# headless on a temporary drive with a bare PATH until it has played a song,
# then uninstalls and checks that nothing is left but the folder that was
# there before.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/cuedeck-install-test-XXXXXX)
service_pid=
# The install records what it did in the build folder; a real install's
# records are put back afterwards.
mkdir "$work/records"
for record in install_manifest.txt install_folders.txt; do
  [ ! -f "$build/$record" ] || cp -p "$build/$record" "$work/records/"
done
cleanup() {
  [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null || true
  for record in install_manifest.txt install_folders.txt; do
    if [ -f "$work/records/$record" ]; then cp -p "$work/records/$record" "$build/"; else rm -f "$build/$record"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$work/stage
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
# A folder that was there before the install, which must stay.
mkdir -p "$root/bin"
"$source/scripts/install.sh" "$build" "$stage" >"$work/install.log"
manifest=$work/install_manifest.txt
cp "$build/install_manifest.txt" "$build/install_folders.txt" "$work/"

# What is installed, and nothing else: the programs, pages and templates
# under the prefix, the systemd files where systemd reads them.
expected="$prefix/bin/cuedeck
$prefix/bin/cuedeck-cmd
$prefix/bin/cuedeck-web
$prefix/libexec/cuedeck/mp3
$prefix/libexec/cuedeck-web/cuedeck-convert
$prefix/share/doc/cuedeck/default.example
$prefix/share/doc/cuedeck/logrotate.example
$prefix/share/doc/cuedeck/samba-share.conf
$prefix/share/man/man1/cuedeck-cmd.1
$prefix/share/man/man1/cuedeck-web.1
$prefix/share/man/man1/cuedeck.1
$prefix/share/man/man1/mp3.1
/usr/lib/systemd/system/cuedeck-web.service
/usr/lib/systemd/system/cuedeck.service
/usr/lib/sysusers.d/cuedeck.conf
/usr/lib/tmpfiles.d/cuedeck.conf"
actual=$(cd "$stage" && find . -type f | sed 's#^\.##' | LC_ALL=C sort)
[ "$actual" = "$(echo "$expected" | LC_ALL=C sort)" ] || fail "installed files differ:
$actual"
units=$stage/usr/lib/systemd/system
for program in bin/cuedeck bin/cuedeck-cmd bin/cuedeck-web libexec/cuedeck/mp3 libexec/cuedeck-web/cuedeck-convert; do
  if readelf -S "$root/$program" | grep -q '\.symtab'; then fail "$program is not stripped"; fi
done
grep -q "^ExecStart=$prefix/bin/cuedeck\$" "$units/cuedeck.service" ||
  fail "the unit does not start $prefix/bin/cuedeck"
grep -q '^u cuedeck ' "$stage/usr/lib/sysusers.d/cuedeck.conf" || fail "no cuedeck user"
grep -q '^m cuedeck audio$' "$stage/usr/lib/sysusers.d/cuedeck.conf" || fail "cuedeck is not in group audio"
grep -q 'mp3serv/upload 2775 cuedeck cuedeck-upload' "$stage/usr/lib/tmpfiles.d/cuedeck.conf" ||
  fail "no upload folder for group cuedeck-upload"
grep -q '^m cuedeck cuedeck-upload$' "$stage/usr/lib/sysusers.d/cuedeck.conf" ||
  fail "cuedeck is not in group cuedeck-upload"
grep -q 'mp3serv/upload - - - - default:user:cuedeck:r,' "$stage/usr/lib/tmpfiles.d/cuedeck.conf" ||
  fail "no default ACL that lets the service read uploads"
man -l "$root/share/man/man1/mp3.1" >/dev/null 2>&1 || fail "mp3.1 does not format"

# systemd checks that the unit's programs exist: the staged copy points at
# the staged ones.
mkdir -p "$work/unit"
for unit in cuedeck.service cuedeck-web.service; do
  sed "s#=$prefix/bin/#=$root/bin/#g" "$units/$unit" >"$work/unit/$unit"
done
MANPATH=$root/share/man: systemd-analyze verify "$work/unit/cuedeck.service" "$work/unit/cuedeck-web.service" ||
  fail "systemd-analyze verify refused the units"
security=$(systemd-analyze security --offline=true --threshold=30 "$work/unit/cuedeck.service" 2>&1) ||
  fail "the unit is exposed above 3.0:
$security"
echo "$security" | grep 'Overall exposure level'

# The installed service, started with a bare PATH on which another mp3
# stands first and no COMSPEC: the installed player must be the one that
# plays, through the interpreter installed beside the service.
drive=$work/drive_c
mkdir -p "$drive/mp3serv/upload" "$drive/mp3serv/playing" "$work/decoy"
"$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$drive/mp3serv/intro.dat" 440 Intro Tests >/dev/null
"$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$work/song.mp3" 660 Song Tests >/dev/null
printf '#!/bin/sh\ntouch %s/decoy-ran\n' "$work" >"$work/decoy/mp3"
chmod +x "$work/decoy/mp3"
mv "$work/song.mp3" "$drive/mp3serv/upload/song.mp3"
env -i HOME="$work" PATH="$work/decoy:/usr/bin:/bin" \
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
head -1 "$work/journal.txt" | grep -qF "interpreter $root/bin/cuedeck-cmd (installed beside cuedeck; COMSPEC is not set)," ||
  fail "the start line does not name the interpreter beside the service: $(head -1 "$work/journal.txt")"

# Uninstall removes everything the install put there, the folders it made
# among it, and keeps the folder that was there before.
"$source/scripts/uninstall.sh" "$manifest" "$stage" >/dev/null
left=$(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort)
kept=$(folder=$prefix/bin; while [ "$folder" != / ]; do echo ".$folder"; folder=$(dirname "$folder"); done | LC_ALL=C sort)
[ "$left" = "$kept" ] || fail "left after uninstall:
$left"
echo "install test passed"
