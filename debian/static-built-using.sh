#!/bin/sh
# Prints the cuedeck:Built-Using substvar: the source packages whose static
# libraries the statically linked cuedeck-cmd holds (the C library, the C++
# runtime and the compiler's support library), each with the exact version
# it was built with, so that a security update of any of them is known to
# need a rebuild of cuedeck.
# Usage: static-built-using.sh [C++ compiler]
set -eu
compiler=${1:-c++}
packages=
for library in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
    file=$(realpath "$("$compiler" -print-file-name="$library")")
    packages="$packages $(dpkg -S "$file" | cut -d: -f1)"
done
# shellcheck disable=SC2086 # one word per package
sources=$(dpkg-query -W -f='${source:Package} (= ${source:Version})\n' $packages | sort -u | paste -sd, - | sed 's/,/, /g')
echo "cuedeck:Built-Using=$sources"
