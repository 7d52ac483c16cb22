#!/usr/bin/env bash
# Runs the README's recipes exactly as written there, on sample images, and
# checks what they produce.
#   recipes.sh ROMSIG README
set -euo pipefail
romsig=$(realpath "$1")
readme=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$romsig" "$work/bin/romsig"
export PATH="$work/bin:$PATH"
cd "$work"

# The commands of the sh blocks between "## Recipes" and the next section.
awk '/^## Recipes/ {on = 1; next} /^## / {on = 0} on && /```sh/ {code = 1; next} on && /```/ {code = 0} on && code {sub(/^ +/, ""); print}' \
  "$readme" >recipes.txt
[ "$(wc -l <recipes.txt)" -eq 6 ] || { echo "expected 6 recipe commands"; cat recipes.txt; exit 1; }
recipe() { sed -n "${1}p" recipes.txt; }

python3 - <<'PY'
import os, random, zipfile
rng = random.Random(7)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
open("flash.bin", "wb").write(blob(65536))
open("word.bin", "wb").write(blob(4096))
os.mkdir("roms")
for name in ("a.bin", "b.bin"):
    open(os.path.join("roms", name), "wb").write(blob(2048))
open("u7.bin", "wb").write(blob(2048))
with zipfile.ZipFile("roms.zip", "w") as z:
    z.write("u7.bin")
PY
crc() { python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }

# 1: a sub-range
out=$(bash -c "$(recipe 1)")
python3 -c 'd = open("flash.bin", "rb").read(); assert open("part.bin", "rb").read() == d[0x8000:0xA000]'
grep -qx "     CRC-32 = $(crc part.bin)" <<<"$out"

# 2, 3: split a 16-bit image, then interleave the halves again
cp word.bin original.bin
out=$(bash -c "$(recipe 2)")
python3 -c 'w = open("word.bin", "rb").read(); assert open("even.bin", "rb").read() == w[0::2] and open("odd.bin", "rb").read() == w[1::2]'
[ "$(grep -c '^File Name = ' <<<"$out")" -eq 2 ]
rm word.bin
bash -c "$(recipe 3)"
cmp word.bin original.bin

# 4: out of a zip archive
out=$(bash -c "$(recipe 4)")
grep -qx "File Name = u7.bin" <<<"$out"
grep -qx "     CRC-32 = $(crc u7.bin)" <<<"$out"

# 5, 6: many files
bash -c "$(recipe 5)"
[ "$(grep -c '^File Name = ' reports.txt)" -eq 2 ]
out=$(bash -c "$(recipe 6)")
for f in roms/a.bin roms/b.bin; do
  sig=$(romsig "$f" | sed -n 's/^Fluke 9010 signature = //p')
  grep -qx "$f $(crc "$f") $sig" <<<"$out"
done
echo "recipes: all 6 commands work as written"
