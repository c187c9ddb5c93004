#!/usr/bin/env bash
# Checks the Debian packages that `make deb` built: lintian finds no error
# and no warning; unpacked into a temporary root, their sysusers and
# tmpfiles entries lay out the user, the groups and the drive tree; installed
# into another root by dpkg itself, through their maintainer scripts, they
# make the same tree with the intro in place, the installed service plays a
# song as its own user and the songs a second member of cuedeck-upload drops
# whatever their umask, once and whole, and leaves a song no one in the
# group may read where it is, reported once; a reinstall keeps an intro of
# the administrator's, and a purge removes the conffiles, the PIN's file and
# the drive.
# Usage: package_test.sh SOURCE_DIR DEFAULT_DEB_DIR
# CUEDECK_DEB_DIR names the packages' folder and makes them required
# (`make test` sets it); without it, missing packages skip the test.
set -euo pipefail
source=$1
deb_dir=${CUEDECK_DEB_DIR:-$2}
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$deb_dir/cuedeck_${version}_$arch.deb
web_deb=$deb_dir/cuedeck-web_${version}_$arch.deb
if [ ! -f "$deb" ] || [ ! -f "$web_deb" ]; then
  if [ -n "${CUEDECK_DEB_DIR:-}" ]; then
    echo "FAIL: no packages $deb and $web_deb" >&2
    exit 1
  fi
  echo "SKIP: no packages in $deb_dir (make deb builds them)"
  exit 77
fi

work=$(mktemp -d /tmp/cuedeck-package-test-XXXXXX)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The service's user must reach the drives under it.
chmod 0755 "$work"
# The upload folder's default ACL is part of the layout: a temporary folder
# that takes no ACLs would leave it untested.
touch "$work/acl-probe"
setfacl -m u:65534:r "$work/acl-probe" 2>"$work/acl-probe.log" ||
  fail "$work ($(stat -f -c %T "$work")) takes no ACLs, so the upload folder's cannot be checked: $(cat "$work/acl-probe.log")"
# systemd-tmpfiles resolves an ACL's user and group names through this
# machine's user database, which knows nothing of a private root's users:
# the tools that lay out a root see that root's names instead.
nss_wrapper=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libnss_wrapper.so
[ -f "$nss_wrapper" ] || fail "no $nss_wrapper (package libnss-wrapper)"
with_names_of() {
  local names=$1
  shift
  LD_PRELOAD=$nss_wrapper NSS_WRAPPER_PASSWD=$names/etc/passwd NSS_WRAPPER_GROUP=$names/etc/group "$@"
}

# A root with the users and groups of a fresh Debian system.
new_root() {
  mkdir -p "$1/etc"
  cp /usr/share/base-passwd/passwd.master "$1/etc/passwd"
  cp /usr/share/base-passwd/group.master "$1/etc/group"
}
# The numeric id of a user or group of a root.
id_in() { awk -F: -v n="$3" '$1 == n { print $3 }' "$1/etc/$2"; }
# "MODE UID GID" of a path.
owner_mode() { stat -c '%a %u %g' "$1"; }
# The ids of the groups that list user $2 as a member in root $1, as
# initgroups gives them to the unit's process: "ID,ID".
member_groups() { awk -F: -v n="$2" '(","$4",") ~ (","n",") { printf "%s%s", sep, $3; sep = "," }' "$1/etc/group"; }

# The drive tree of root $1, as its tmpfiles entry describes it.
check_tree() {
  local root=$1 user group upload audio
  user=$(id_in "$root" passwd cuedeck)
  group=$(id_in "$root" group cuedeck)
  upload=$(id_in "$root" group cuedeck-upload)
  [ -n "$user" ] && [ -n "$group" ] && [ -n "$upload" ] ||
    fail "no user cuedeck, group cuedeck or group cuedeck-upload in $root/etc"
  grep -q '^cuedeck:[^:]*:[0-9]*:[^:]*:[^:]*:/var/lib/cuedeck:/usr/sbin/nologin$' "$root/etc/passwd" ||
    fail "the user is not a system user at home in /var/lib/cuedeck: $(grep '^cuedeck:' "$root/etc/passwd")"
  audio=$(awk -F: '$1 == "audio" { print $4 }' "$root/etc/group")
  [[ ",$audio," == *,cuedeck,* ]] || fail "cuedeck is not in group audio: $audio"
  local uploaders
  uploaders=$(awk -F: '$1 == "cuedeck-upload" { print $4 }' "$root/etc/group")
  [[ ",$uploaders," == *,cuedeck,* ]] || fail "cuedeck is not in group cuedeck-upload: $uploaders"
  local drive=$root/var/lib/cuedeck/drive_c
  # The service's own folders: no one else may write them, by mode or ACL.
  for folder in .. . mp3serv mp3serv/playing; do
    [ "$(owner_mode "$drive/$folder")" = "755 $user $group" ] ||
      fail "$drive/$folder: $(owner_mode "$drive/$folder"), not 755 $user $group"
    [ -z "$(getfacl -s -c -n "$drive/$folder")" ] || fail "$drive/$folder has an ACL: $(getfacl -c -n "$drive/$folder")"
  done
  [ "$(owner_mode "$drive/mp3serv/upload")" = "2775 $user $upload" ] ||
    fail "upload folder: $(owner_mode "$drive/mp3serv/upload"), not 2775 $user $upload"
  # The guest page's PIN: root's, readable by the service's group alone,
  # empty (no PIN) until the administrator writes one.
  [ "$(owner_mode "$root/etc/cuedeck/web-pin")" = "640 0 $group" ] ||
    fail "the PIN's file: $(owner_mode "$root/etc/cuedeck/web-pin" 2>&1), not 640 0 $group"
  [ ! -s "$root/etc/cuedeck/web-pin" ] || fail "the PIN's file is not empty"
  local acl
  acl=$(getfacl -c -n "$drive/mp3serv/upload")
  for entry in "default:user:$user:r--" "default:group:$upload:rw-" "default:mask::rw-"; do
    grep -qx "$entry" <<<"$acl" || fail "the upload folder's ACL has no $entry:
$acl"
  done
}

# 1. lintian: no error, no warning (overrides carry their reasons).
lintian --fail-on error,warning "$deb" "$web_deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian:
$(cat "$work/lintian.txt")"
if grep -E '^[EW]: ' "$work/lintian.txt"; then fail "lintian reported the lines above"; fi

# 2. What each package holds, and its conffiles.
dpkg-deb -e "$deb" "$work/control"
dpkg-deb -e "$web_deb" "$work/web-control"
[ "$(cat "$work/control/conffiles")" = "/etc/default/cuedeck
/etc/logrotate.d/cuedeck" ] || fail "conffiles of cuedeck: $(cat "$work/control/conffiles")"
[ ! -e "$work/web-control/conffiles" ] || fail "cuedeck-web has conffiles: $(cat "$work/web-control/conffiles")"
dpkg-deb -f "$web_deb" Depends | grep -q "cuedeck (= $version)" || fail "cuedeck-web does not depend on cuedeck $version"
# The statically linked interpreter holds the C library and the C++ runtime:
# the package names their sources at the versions it was built with.
built_using=$(dpkg-deb -f "$deb" Built-Using)
for source_package in 'glibc' 'gcc-[0-9]+'; do
  grep -Eq "(^|, )$source_package \(= [^)]+\)" <<<"$built_using" ||
    fail "Built-Using does not name $source_package: '$built_using'"
done

unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$web_deb" "$unpacked"
for file in usr/bin/cuedeck usr/bin/cuedeck-cmd usr/bin/cuedeck-web usr/libexec/cuedeck/mp3 \
    usr/libexec/cuedeck-web/cuedeck-convert; do
  [ -x "$unpacked/$file" ] || fail "no program $file"
done
[ ! -e "$unpacked/usr/bin/mp3" ] || fail "mp3 is on everyone's PATH"
for file in lib/systemd/system/cuedeck.service lib/systemd/system/cuedeck-web.service \
    usr/lib/sysusers.d/cuedeck.conf usr/lib/tmpfiles.d/cuedeck.conf usr/share/cuedeck/intro.mp3 \
    usr/share/man/man1/cuedeck.1.gz usr/share/man/man1/cuedeck-cmd.1.gz usr/share/man/man1/mp3.1.gz \
    usr/share/man/man1/cuedeck-web.1.gz usr/share/doc/cuedeck/copyright usr/share/doc/cuedeck/samba-share.conf \
    usr/share/doc/cuedeck/README.Debian; do
  [ -f "$unpacked/$file" ] || fail "no $file"
done
# Every setting of both units, in the settings template.
for setting in CUEDECK_DRIVE_C CUEDECK_AUDIO CUEDECK_SETTLE_SECONDS CUEDECK_WEB_LISTEN CUEDECK_WEB_MAX_MB \
    CUEDECK_WEB_PER_GUEST CUEDECK_WEB_TIMEOUT_SECONDS CUEDECK_WEB_MAX_CONNECTIONS \
    CUEDECK_WEB_KEEP_FREE_MB CUEDECK_WEB_TITLE CUEDECK_WEB_STATE; do
  grep -q "^#$setting=" "$unpacked/etc/default/cuedeck" || fail "/etc/default/cuedeck does not show $setting"
done
# Every user may read it, so it takes no PIN and says where the PIN goes.
[ "$(stat -c %a "$unpacked/etc/default/cuedeck")" = 644 ] || fail "/etc/default/cuedeck is not 0644"
if grep -q 'CUEDECK_WEB_PIN=' "$unpacked/etc/default/cuedeck"; then fail "/etc/default/cuedeck offers a PIN setting"; fi
grep -q 'into /etc/cuedeck/web-pin' "$unpacked/etc/default/cuedeck" ||
  fail "/etc/default/cuedeck does not say where the PIN goes"
grep -q '^/var/lib/cuedeck/drive_c/mp3serv/history.txt {$' "$unpacked/etc/logrotate.d/cuedeck" ||
  fail "the rotation recipe is not for the drive's history"
/usr/sbin/logrotate -d "$unpacked/etc/logrotate.d/cuedeck" >/dev/null 2>&1 ||
  [ ! -x /usr/sbin/logrotate ] || fail "logrotate refuses the recipe"
grep -q '^   path = /var/lib/cuedeck/drive_c/mp3serv/upload$' "$unpacked/usr/share/doc/cuedeck/samba-share.conf" ||
  fail "the Samba recipe does not share the drive's upload folder"

# The units as systemd reads them, pointing at the unpacked programs.
mkdir -p "$work/units"
for unit in cuedeck.service cuedeck-web.service; do
  sed "s#=/usr/bin/#=$unpacked/usr/bin/#g" "$unpacked/lib/systemd/system/$unit" >"$work/units/$unit"
  grep -q "^ExecStart=$unpacked/usr/bin/" "$work/units/$unit" || fail "$unit starts no program of the package"
done
MANPATH=$unpacked/usr/share/man: systemd-analyze verify "$work/units/cuedeck.service" "$work/units/cuedeck-web.service" ||
  fail "systemd-analyze verify refused the units"
grep -q '^Type=idle$' "$work/units/cuedeck.service" || fail "the console unit is not Type=idle"
grep -q '^Conflicts=getty@tty1.service$' "$work/units/cuedeck.service" || fail "the console unit leaves getty on tty1"
grep -q '^Restart=on-failure$' "$work/units/cuedeck.service" || fail "the console unit restarts after Q"
grep -qx 'LoadCredential=web-pin:/etc/cuedeck/web-pin' "$work/units/cuedeck-web.service" ||
  fail "the guest page's unit does not load the PIN as a credential"
grep -qx 'Environment=CUEDECK_WEB_PIN_FILE=/etc/cuedeck/web-pin' "$work/units/cuedeck-web.service" ||
  fail "the guest page's unit does not name the PIN's file for its check"

# 3. The unpacked entries lay out the user and the drive tree.
new_root "$unpacked"
systemd-sysusers --root="$unpacked" >"$work/sysusers.log" 2>&1 ||
  fail "systemd-sysusers: $(cat "$work/sysusers.log")"
with_names_of "$unpacked" systemd-tmpfiles --root="$unpacked" --create >"$work/tmpfiles.log" 2>&1 ||
  fail "systemd-tmpfiles: $(cat "$work/tmpfiles.log")"
check_tree "$unpacked"

# 4. dpkg installs both into a root of their own, running their maintainer
# scripts there (DPKG_ROOT); the systemd helpers that would act on this
# machine's own units are stand-ins that do nothing.
root=$work/root
new_root "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$work/helpers"
touch "$root/var/lib/dpkg/status"
for helper in deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/helper-calls"\nexit 1\n' "$helper" "$work" >"$work/helpers/$helper"
  chmod +x "$work/helpers/$helper"
done
in_root() {
  with_names_of "$root" env PATH="$work/helpers:$PATH" dpkg --root="$root" --admindir="$root/var/lib/dpkg" --force-depends \
    --force-script-chrootless --force-not-root "$@" >>"$work/dpkg.log" 2>&1 ||
    fail "dpkg $*: $(cat "$work/dpkg.log")"
}
in_root -i "$deb" "$web_deb"
check_tree "$root"
drive=$root/var/lib/cuedeck/drive_c
user=$(id_in "$root" passwd cuedeck)
group=$(id_in "$root" group cuedeck)
cmp -s "$drive/mp3serv/intro.dat" "$root/usr/share/cuedeck/intro.mp3" || fail "the postinst put no intro in place"
[ "$(owner_mode "$drive/mp3serv/intro.dat")" = "644 $user $group" ] ||
  fail "intro.dat: $(owner_mode "$drive/mp3serv/intro.dat"), not 644 $user $group"

# 5. The installed service, as its user with the groups the sysusers entry
# gave it, plays the intro and the songs uploaders dropped, silently and
# headless: one of root's moved in from elsewhere, and those a second member
# of cuedeck-upload wrote there with each umask. That member's song that no
# one in the group may read stays where it is, with one journal line.
upload=$(id_in "$root" group cuedeck-upload)
service_groups=$(member_groups "$root" cuedeck)
dropper=2001
echo "dropper:x:$dropper:$dropper::/nonexistent:/usr/sbin/nologin" >>"$root/etc/passwd"
echo "dropper:x:$dropper:" >>"$root/etc/group"
sed -i "s/^cuedeck-upload:.*\$/&,dropper/" "$root/etc/group"
[ "$(member_groups "$root" dropper)" = "$upload" ] || fail "dropper did not join cuedeck-upload"
as_service() { setpriv --reuid="$user" --regid="$group" --groups="$service_groups" "$@"; }
as_dropper() { setpriv --reuid="$dropper" --regid="$dropper" --groups="$(member_groups "$root" dropper)" "$@"; }
# The service writes its sound where the test can compare it.
mkdir "$work/sound"
chown "$user" "$work/sound"
# Runs the service until it has destroyed song $1, sounding into $2, its
# journal in $work/journal-$1.txt; then stops it.
play_until_destroyed() {
  local journal=$work/journal-$1.txt
  (cd "$drive" && exec setpriv --reuid="$user" --regid="$group" --groups="$service_groups" \
    env -i PATH=/usr/bin:/bin COMSPEC="$root/usr/bin/cuedeck-cmd" CUEDECK_DRIVE_C="$drive" \
      CUEDECK_AUDIO="$2" CUEDECK_SETTLE_SECONDS=0 \
      "$root/usr/bin/cuedeck" </dev/null >"$work/screen.out" 2>"$journal") &
  service_pid=$!
  for _ in $(seq 1 300); do
    grep -qF " Destroyed $1" "$drive/mp3serv/history.txt" 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF " Destroyed $1" "$drive/mp3serv/history.txt" 2>/dev/null ||
    fail "the packaged service did not play $1; journal:
$(cat "$journal")"
  kill -TERM "$service_pid"
  local status=0
  wait "$service_pid" || status=$?
  service_pid=
  [ "$status" = 143 ] || fail "a stopped service ended with $status, not 143"
  head -n 1 "$journal" | grep -q "player $root/usr/libexec/cuedeck/mp3," ||
    fail "the start line names another player: $(head -n 1 "$journal")"
  # Every start plays the intro first; without one the run ends at once.
  if grep -q 'intro' "$journal"; then fail "the intro did not play: $(cat "$journal")"; fi
}

"$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$work/song.mp3" 660 Song Tests >/dev/null
chmod 0644 "$work/song.mp3"
mv "$work/song.mp3" "$drive/mp3serv/upload/song.mp3"
play_until_destroyed song.mp3 null
[ "$(stat -c '%u' "$drive/mp3serv/history.txt")" = "$user" ] || fail "the history is not the service user's"
[ ! -e "$drive/mp3serv/upload/song.mp3" ] || fail "the song is still in the upload folder"

# Written by the member under a name the intake passes over, then renamed,
# as docs/running.md advises; "locked" is then kept from everyone but its owner.
drop() {
  local name=$1 umask=$2 frequency=$3
  "$source/tests/fixtures/make-tone-mp3.sh" 0.5 "$work/$name.mp3" "$frequency" "$name" Tests >/dev/null
  chmod 0644 "$work/$name.mp3"
  as_dropper sh -c 'umask "$1" && cat "$2" >"$3.part" && mv "$3.part" "$3"' sh "$umask" "$work/$name.mp3" \
    "$drive/mp3serv/upload/$name.mp3" || fail "the member could not drop $name.mp3"
}
drop locked 022 990
as_dropper chmod 0600 "$drive/mp3serv/upload/locked.mp3"
if as_service test -r "$drive/mp3serv/upload/locked.mp3"; then fail "the service may read locked.mp3"; fi
# name umask tone(Hz)
while read -r name umask frequency; do
  drop "$name" "$umask" "$frequency"
  as_service test -r "$drive/mp3serv/upload/$name.mp3" ||
    fail "the service may not read $name.mp3: $(getfacl -c -n "$drive/mp3serv/upload/$name.mp3")"
  # What the player makes of the dropped song, and what it made of it when
  # the service played it: the same sound is the whole song.
  env -i PATH=/usr/bin:/bin CUEDECK_AUDIO="wav:$work/$name.expected.wav" \
    "$root/usr/libexec/cuedeck/mp3" "$work/$name.mp3" >/dev/null 2>&1 || fail "the player cannot decode $name.mp3"
  play_until_destroyed "$name.mp3" "wav:$work/sound/$name.wav"
  cmp -s "$work/$name.expected.wav" "$work/sound/$name.wav" || fail "$name.mp3 did not play whole"
  [ ! -e "$drive/mp3serv/upload/$name.mp3" ] || fail "$name.mp3 is still in the upload folder"
  reports=$(grep -c "^cuedeck: $drive/mp3serv/upload/locked.mp3 (owner .*, mode 0600) stays where it is: the service's user cannot read it" \
    "$work/journal-$name.mp3.txt" || true)
  [ "$reports" = 1 ] || fail "locked.mp3 was reported $reports times while $name.mp3 played:
$(cat "$work/journal-$name.mp3.txt")"
done <<'CASES'
u022 022 440
u027 027 550
u077 077 770
CASES
for name in song u022 u027 u077; do
  [ "$(grep -cF " Destroyed $name.mp3" "$drive/mp3serv/history.txt")" = 1 ] ||
    fail "$name.mp3 did not play once:
$(cat "$drive/mp3serv/history.txt")"
done
if grep -q 'locked' "$drive/mp3serv/history.txt"; then fail "locked.mp3 played: $(cat "$drive/mp3serv/history.txt")"; fi
[ "$(owner_mode "$drive/mp3serv/upload/locked.mp3")" = "600 $dropper $upload" ] ||
  fail "locked.mp3 was changed: $(owner_mode "$drive/mp3serv/upload/locked.mp3")"
cmp -s "$work/locked.mp3" "$drive/mp3serv/upload/locked.mp3" || fail "locked.mp3 is not whole"
# The journal's advice for it, taken: the member gives the group its read,
# and the song plays.
grep -q "locked.mp3 (owner .*, mode 0600) stays where it is: .*; let the user [^ ]* read it: chmod g+r on it here" \
  "$work/journal-u077.mp3.txt" || fail "the journal gives no advice that works: $(cat "$work/journal-u077.mp3.txt")"
as_dropper chmod g+r "$drive/mp3serv/upload/locked.mp3"
play_until_destroyed locked.mp3 null

# 6. A reinstall keeps the administrator's intro.
printf 'an intro of our own' >"$drive/mp3serv/intro.dat"
in_root -i "$deb"
[ "$(cat "$drive/mp3serv/intro.dat")" = "an intro of our own" ] || fail "a reinstall replaced intro.dat"

# 7. Purging removes the conffiles and the drive; removing keeps them.
echo 2468 >"$root/etc/cuedeck/web-pin"
in_root --remove cuedeck-web cuedeck
[ -f "$root/etc/default/cuedeck" ] && [ -d "$drive" ] || fail "a remove took the settings or the drive"
[ "$(cat "$root/etc/cuedeck/web-pin")" = 2468 ] || fail "a remove took the PIN"
in_root --purge cuedeck-web cuedeck
for gone in etc/default/cuedeck etc/logrotate.d/cuedeck etc/cuedeck var/lib/cuedeck var/lib/cuedeck-web usr/bin/cuedeck usr/libexec/cuedeck; do
  [ ! -e "$root/$gone" ] || fail "$gone is left after purge"
done
echo "package test passed"
