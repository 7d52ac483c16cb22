#!/usr/bin/env bash
# Installs a build into a scratch prefix, builds a small program of someone
# else's against it with find_package(romsig), and runs both.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/romsig share/man/man1/romsig.1 include/romsig/romsig.hpp lib/libromsig.a \
         lib/cmake/romsig/romsigConfig.cmake lib/cmake/romsig/romsigConfigVersion.cmake; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
got=$("$work/consumer/app")
want="CRC-32 CBF43926, Fluke 9010 C13B"
[ "$got" = "$want" ] || { echo "consumer printed '$got', not '$want'"; exit 1; }

(cd "$here/../data" && "$work/prefix/bin/romsig" digits.bin) | cmp - "$here/../data/digits.report"
echo "install: prefix complete, consumer prints '$got', installed tool prints the worked report"
