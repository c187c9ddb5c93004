#!/usr/bin/env bash
# Installs the Debian packages one of the make commands needs (and, for the
# tests, the one npm package the browser test runs in the page):
#   ensure-deps.sh run    building the programs and the demo (make demo)
#   ensure-deps.sh build  building the programs, the tests and the benchmark
#                         programs (make build): run's and GoogleTest
#   ensure-deps.sh deb    building the Debian packages (make deb)
#   ensure-deps.sh test   building and running every test, the packages'
#                         own among them (make test): all of the above and more
# As root it runs apt-get, waiting up to 5 minutes for another package
# manager to finish; otherwise it prints the command and stops.
set -euo pipefail
set_name=${1:-test}

run=(
  g++ cmake make pkg-config
  libvterm-dev          # terminal emulation of command output into the display memory
  libmpg123-dev         # MP3 decoding and audio output (libmpg123, libout123)
  libebur128-dev        # the player's loudness levelling: EBU R128 loudness and true peak
  mpg123                # libout123's output modules (pulse, alsa, jack, oss); also the bench's reference player
  lame                  # encodes the generated demo (and test) songs and the package's intro
  libcpp-httplib-dev    # cuedeck-web: the HTTP server (and the tests' HTTP client)
  nlohmann-json3-dev    # cuedeck-web: the JSON API
  libqrencode-dev       # cuedeck-web: the QR code of the page's address
  libavformat-dev libavcodec-dev libswresample-dev  # cuedeck-convert: decodes the phones' formats
  libmp3lame-dev        # cuedeck-convert: encodes them as MP3
  libseccomp-dev        # cuedeck-convert: confines itself before it reads a song
  libsqlite3-dev        # cuedeck-web: the host's library and its full-text search
  nettle-dev            # cuedeck-web: SHA-256 of a song's audio, to know a duplicate
)
deb=(
  g++ cmake make pkg-config libvterm-dev libmpg123-dev libebur128-dev lame
  libcpp-httplib-dev nlohmann-json3-dev libqrencode-dev
  libavformat-dev libavcodec-dev libswresample-dev libmp3lame-dev libseccomp-dev libsqlite3-dev
  nettle-dev
  debhelper             # dh and its helpers: the packages' build (debian/rules)
  dpkg-dev              # dpkg-buildpackage, dpkg-parsechangelog
  lintian               # checks the built packages
)
build=(
  "${run[@]}"
  libgtest-dev          # unit and end-to-end tests
)
test=(
  "${run[@]}" "${deb[@]}"
  libgtest-dev          # unit and end-to-end tests
  systemd               # systemd-analyze, -sysusers, -tmpfiles: the install and package tests
  acl                   # getfacl, setfacl: the upload folder's default ACL in the package test
  libnss-wrapper        # ... which lays out a private root's ACL with that root's user names
  man-db                # man, which checks the man pages and the unit's documentation
  chromium              # cuedeck-web's browser test: headless Chromium
  chromium-driver       # ... driven through chromedriver
  python3-selenium      # ... by Selenium
  zbar-tools            # zbarimg, which reads the guest page's QR code back in the web tests
  librsvg2-bin          # rsvg-convert, which draws that SVG code as a picture for zbarimg
  pulseaudio            # a private sound server with a null sink for the gapless test and bench
  pulseaudio-utils      # parec, which records that server's output
  ffmpeg                # its ebur128 filter: the independent loudness meter of the levelling test and bench;
                        # and the tone in every format phones keep, for the conversion tests and bench
  samba                 # a private smbd sharing the upload folder with the packaged recipe (share test)
  smbclient             # ... the SMB client that puts songs through it
  python3-smbc          # ... the slow client that writes a song in pieces with pauses
  libnss-wrapper        # ... the share test's own users and group for smbd, /etc/passwd untouched
)
case $set_name in
  run) packages=("${run[@]}") ;;
  build) packages=("${build[@]}") ;;
  deb) packages=("${deb[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: ensure-deps.sh run|build|deb|test" >&2; exit 2 ;;
esac

# From the npm registry, for the browser test alone: axe-core, the
# accessibility check it runs inside the page, kept in a folder of its own
# where the test looks for it (or set CUEDECK_AXE).
npm_dir=/usr/local/lib/cuedeck-test
npm_packages=(axe-core@4)
needs_npm() { [ "$set_name" = test ] && [ ! -f "$npm_dir/node_modules/axe-core/axe.min.js" ]; }

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm may come from elsewhere than Debian; Debian's only when there is none.
if needs_npm && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

install_npm_packages() {
  needs_npm || return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing from npm into $npm_dir: ${npm_packages[*]}"
    npm install --prefix "$npm_dir" --no-audit --no-fund --loglevel=error "${npm_packages[@]}"
  else
    echo "The browser test needs: sudo npm install --prefix $npm_dir ${npm_packages[*]}"
    exit 1
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

# Another apt or dpkg at work (an unattended upgrade, say) holds the lock:
# wait for it rather than fail at once.
apt_options=(-o DPkg::Lock::Timeout=300)
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get "${apt_options[@]}" update -qq || true
  apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  install_npm_packages
else
  echo "Cuedeck needs these Debian packages. Install them with:"
  echo "  sudo apt-get ${apt_options[*]} install -y ${missing[*]}"
  exit 1
fi
