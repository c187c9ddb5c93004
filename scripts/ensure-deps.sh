#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# As root it runs apt-get; otherwise it prints the command and stops.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libvterm-dev          # terminal emulation of command output into the display memory
  libmpg123-dev         # MP3 decoding and audio output (libmpg123, libout123)
  mpg123                # libout123's output modules (pulse, alsa, jack, oss); also the bench's reference player
  libgtest-dev          # unit and end-to-end tests
  lame                  # encodes the generated test and demo songs
  systemd               # systemd-analyze, which the install test runs on the unit
  man-db                # man, which checks the man pages and the unit's documentation
  libcpp-httplib-dev    # cuedeck-web: the HTTP server (and the tests' HTTP client)
  nlohmann-json3-dev    # cuedeck-web: the JSON API
  libqrencode-dev       # cuedeck-web: the QR code of the page's address
  chromium              # cuedeck-web's browser test: headless Chromium
  chromium-driver       # ... driven through chromedriver
  python3-selenium      # ... by Selenium
  pulseaudio            # a private sound server with a null sink for the gapless test and bench
  pulseaudio-utils      # parec, which records that server's output
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Cuedeck needs these Debian packages. Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
