#!/usr/bin/env bash
# Installs a build into a scratch prefix, builds the README's library example
# against it with find_package(romsig), once as its own default C++ and once
# as C++11 (the library must bring its C++17 with it), and runs both.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
readme="$here/../../README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/romsig bin/romsig-compare bin/romsig-fault share/man/man1/romsig-fault.1 include/romsig/fault/fault.hpp bin/romsig-identify bin/romsig-sheet share/man/man1/romsig-sheet.1 include/romsig/sheet/sheet.hpp bin/romsig-reads bin/romsig-sum share/man/man1/romsig.1 \
         share/man/man1/romsig-compare.1 share/man/man1/romsig-identify.1 share/man/man1/romsig-reads.1 share/man/man1/romsig-sum.1 \
         include/romsig/identify/identify.hpp include/romsig/reads/reads.hpp include/romsig/sum/checksums.hpp \
         share/doc/romsig/copyright include/romsig/romsig.hpp include/romsig/compare/compare.hpp \
         lib/libromsig.a lib/cmake/romsig/romsigConfig.cmake lib/cmake/romsig/romsigConfigVersion.cmake \
         include/romsig.h lib/libromsig.so lib/libromsig.so.1 lib/pkgconfig/romsig.pc share/doc/romsig/json; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The library's headers, and nothing of the tools' own reading and running.
[ ! -e "$work/prefix/include/romsig/app" ] || { echo "the tools' headers are installed"; exit 1; }
if grep -rn -E '\brun(_stream|_compare)?\(|ReadBuffer|PassStatus' "$work/prefix/include/romsig"; then
  echo "an installed header declares the tools' run"
  exit 1
fi

# The consumer is the README's example, file for file.
block() {  # the fenced block of language $1 in the README's "The library" section
  awk -v lang="$1" '/^### The library/ {on = 1; next} /^##/ {on = 0}
    on && $0 == "```" lang {code = 1; next} on && /^```/ {code = 0} on && code' "$readme"
}
diff <(block cmake) "$here/consumer/CMakeLists.txt" || { echo "README's CMakeLists.txt differs"; exit 1; }
diff <(block cpp) "$here/consumer/main.cpp" || { echo "README's main.cpp differs"; exit 1; }
{ cat "$here/../data/digits.report"; echo "CRC-32 CBF43926, Fluke 9010 C13B"; } >"$work/want.txt"

for standard in default 11; do
  flags=()
  [ "$standard" = default ] || flags=(-DCMAKE_CXX_STANDARD="$standard")
  cmake -S "$here/consumer" -B "$work/consumer-$standard" -DCMAKE_PREFIX_PATH="$work/prefix" "${flags[@]}" >/dev/null
  cmake --build "$work/consumer-$standard" >/dev/null
  "$work/consumer-$standard/app" >"$work/got.txt"
  diff "$work/got.txt" "$work/want.txt" || { echo "consumer (C++ $standard) printed otherwise"; exit 1; }
done

(cd "$here/../data" && "$work/prefix/bin/romsig" digits.bin) | cmp - "$here/../data/digits.report"

# The C API's shared library, found by pkg-config, from C99 and from Python.
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir romsig)
[ "$(readelf -d "$libdir/libromsig.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')" = libromsig.so.1 ] ||
  { echo "libromsig.so: no SONAME libromsig.so.1"; exit 1; }
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/digits" "$here/capi/digits.c" $(pkg-config --cflags --libs romsig)
printf 'CRC-32 CBF43926, Fluke 9010 C13B\nromsig 1.0.0: identified\n' >"$work/want.txt"
LD_LIBRARY_PATH="$libdir" "$work/digits" "$here/../data/digits.bin" "$here/capi/bench.dat" >"$work/got.txt"
diff "$work/got.txt" "$work/want.txt" || { echo "the C program printed otherwise"; exit 1; }
printf 'CRC-32 CBF43926, Fluke 9010 C13B\ngood: digits.bin of bench\n' >"$work/want.txt"
XDG_CACHE_HOME="$work/cache" python3 "$here/capi/digits.py" "$libdir/libromsig.so" "$here/../data/digits.bin" \
  "$here/capi/bench.dat" "$work/prefix/bin/romsig-identify" >"$work/got.txt"
diff "$work/got.txt" "$work/want.txt" || { echo "the Python script printed otherwise"; exit 1; }
echo "install: prefix complete, the README's example builds as C++ default and C++11 and prints what it says;"
echo "install: the C API's libromsig.so.1, found by pkg-config, serves a C99 program and a ctypes script"
