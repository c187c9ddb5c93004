#!/bin/sh
# The tests' stand-in for `mp3`. It writes down what it was handed, the last
# line of that file (the song's name, see support/test_song.h) and the
# file's size, one "argument|name|size" line in plays.log beside the drive,
# and says so on its output. While the file `hold` beside the drive names
# the song, the song goes on playing (at most 30 s), so that a test can keep
# one song playing exactly as long as it needs; then it takes
# $TEST_PLAYER_SECONDS (1 s unless set), as a short song would.
f=$(printf '%s' "$1" | sed -e 's|^[cC]:\\|'"$CUEDECK_DRIVE_C"'/|' -e 's|\\|/|g')
if [ -f "$f" ]; then c=$(tail -n 1 "$f"); n=$(wc -c < "$f"); else c=MISSING; n=0; fi
printf '%s|%s|%s\n' "$1" "$c" "$n" >> "$CUEDECK_DRIVE_C/../plays.log"
echo "test player: $1"
hold="$CUEDECK_DRIVE_C/../hold"
n=0
while [ -f "$hold" ] && [ "$(cat "$hold")" = "$c" ] && [ $n -lt 600 ]; do
  sleep 0.05
  n=$((n + 1))
done
sleep "${TEST_PLAYER_SECONDS:-1}"
