#!/usr/bin/env bash
# Builds a demo drive under demo/ (a generated intro and three short songs)
# and starts the jukebox on it, with the guest page on 127.0.0.1:8080. A
# fourth song is dropped into the upload folder while it runs, to show the
# intake. Press Q in the idle wait to end.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
drive="$top/demo/drive_c"
tone="$top/tests/fixtures/make-tone-mp3.sh"

rm -rf "$top/demo"
mkdir -p "$drive/mp3serv/upload" "$drive/mp3serv/playing" "$top/demo/spare"
"$tone" 3 "$drive/mp3serv/intro.dat" 660 "Intro" "Cuedeck" >/dev/null
"$tone" 6 "$drive/mp3serv/upload/First Light.mp3" 440 "First Light" "The Demo Tones" >/dev/null
"$tone" 6 "$drive/mp3serv/upload/Second Wind.mp3" 550 "Second Wind" "The Demo Tones" >/dev/null
"$tone" 6 "$drive/mp3serv/upload/Beyoncé Tone.mp3" 330 "Third Tone" "The Demo Tones" >/dev/null
"$tone" 6 "$top/demo/spare/Late Arrival.mp3" 770 "Late Arrival" "The Demo Tones" >/dev/null

export CUEDECK_DRIVE_C="$drive"
export COMSPEC="$bin/cuedeck-cmd"
export PATH="$bin:$PATH"

# Drop a song into the upload folder once the queue has played out.
( sleep 40; cp "$top/demo/spare/Late Arrival.mp3" "$drive/mp3serv/upload/" ) &
dropper=$!

# The guest page beside the jukebox, on this machine only.
CUEDECK_WEB_LISTEN=${CUEDECK_WEB_LISTEN:-127.0.0.1:8080} "$bin/cuedeck-web" > "$top/demo/web.log" 2>&1 &
web=$!
trap 'kill $dropper $web 2>/dev/null || true' EXIT
web_url=
for _ in $(seq 50); do
  web_url=$(grep -o -m1 'http://[^ ]*' "$top/demo/web.log" || true)
  [ -n "$web_url" ] && break
  kill -0 $web 2>/dev/null || break
  sleep 0.1
done

echo "Demo drive: $drive (history in mp3serv/history.txt)"
if [ -n "$web_url" ]; then
  echo "Guest page: $web_url (add songs from a browser; its QR code is in demo/web.log)"
else
  echo "The guest page did not start: $(cat "$top/demo/web.log")"
fi
if [ -t 0 ] && [ -t 1 ]; then
  sleep 3
  "$bin/cuedeck" || echo "cuedeck ended with status $?"
else
  # No terminal to press Q on: run headless for a minute, then stop it.
  echo "No terminal: running headless for 60 seconds."
  timeout -s TERM 60 "$bin/cuedeck" || true
  echo "History log (code page 437, shown as UTF-8):"
  iconv -f CP437 -t UTF-8 "$drive/mp3serv/history.txt" || cat "$drive/mp3serv/history.txt"
fi
