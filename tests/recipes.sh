#!/usr/bin/env bash
# Runs the README's recipes exactly as written there, on sample images and on
# the inputs each must refuse, and checks what they produce.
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
[ "$(wc -l <recipes.txt)" -eq 8 ] || { echo "expected 8 recipe commands"; cat recipes.txt; exit 1; }
recipe() { sed -n "${1}p" recipes.txt; }

python3 - <<'PY'
import os, random, zipfile
rng = random.Random(7)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
open("flash.bin", "wb").write(blob(65536))
open("word.bin", "wb").write(blob(4096))
os.mkdir("roms")
for name in ("a.bin", "b d.rom", "c"):  # a space in one name, no .bin on two
    open(os.path.join("roms", name), "wb").write(blob(2048))
os.mkdir("roms/not-an-image")
open("u7.bin", "wb").write(blob(2048))
with zipfile.ZipFile("roms.zip", "w") as z:
    z.write("u7.bin")
PY
crc() { python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
# The CRC-32 of a slice of a file, as Python slices it: crc_of FILE START STOP STEP
crc_of() { python3 -c 'import sys, zlib; a = [int(x) for x in sys.argv[2:]]; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()[a[0]:a[1]:a[2]]))' "$@"; }
# A recipe that must refuse: status not 0, the message on stderr, no report.
refuses() {  # recipe-number expected-stderr
  local rc=0
  bash -c "$(recipe "$1")" >out.txt 2>err.txt || rc=$?
  [ "$rc" -ne 0 ] || { echo "recipe $1 did not refuse"; exit 1; }
  [ ! -s out.txt ] || { echo "recipe $1 printed:"; cat out.txt; exit 1; }
  grep -qxF "$2" err.txt || { echo "recipe $1 said:"; cat err.txt; exit 1; }
}

# 1: a sub-range; then one that ends past the image
out=$(bash -c "$(recipe 1)")
grep -qx "File Size = 8192 Bytes" <<<"$out"
grep -qx "     CRC-32 = $(crc_of flash.bin $((0x8000)) $((0xA000)) 1)" <<<"$out"
head -c 40000 flash.bin >short.bin && mv short.bin flash.bin
refuses 1 "the range does not lie inside flash.bin"

# 2: the even and then the odd bytes of a 16-bit image
out=$(bash -c "$(recipe 2)")
[ "$(grep -c '^File Size = 2048 Bytes$' <<<"$out")" -eq 2 ]
[ "$(grep '^     CRC-32 = ' <<<"$out" | cut -d' ' -f8 | tr '\n' ' ')" = \
  "$(crc_of word.bin 0 4096 2) $(crc_of word.bin 1 4096 2) " ]
cp word.bin original.bin
head -c 4097 /dev/zero >word.bin
refuses 2 "the image has an odd size: 4097 bytes"
# 3: two dumps interleaved into one image; dumps of different sizes write nothing
python3 -c 'w = open("original.bin", "rb").read(); open("even.bin", "wb").write(w[0::2]); open("odd.bin", "wb").write(w[1::2])'
rm word.bin
bash -c "$(recipe 3)"
cmp word.bin original.bin
rm word.bin
head -c 8192 /dev/zero >even.bin && head -c 4096 /dev/zero >odd.bin
refuses 3 "the two dumps differ in size: 8192 and 4096 bytes"
[ ! -e word.bin ]

# 4: out of a zip archive; then a name the archive does not hold
out=$(bash -c "$(recipe 4)")
grep -qx "File Name = /dev/stdin" <<<"$out"
grep -qx "     CRC-32 = $(crc u7.bin)" <<<"$out"
mv roms.zip all.zip
python3 -c 'import zipfile; zipfile.ZipFile("roms.zip", "w").write("original.bin")'
refuses 4 "roms.zip holds no u7.bin"
mv all.zip roms.zip

# 5, 6: Intel HEX and S-record, each made from u7.bin at 0x1000 with a gap
# inside, converted back by the recipe
python3 - <<'PY'
def checksum(rec): return (-sum(rec)) & 0xFF
data = open("u7.bin", "rb").read()
# two pieces with 256 bytes between them, which the image must hold as FF
pieces = [(0x1000, data[:1024]), (0x1500, data[1024:])]
with open("prog.hex", "w") as f:
    for base, chunk in pieces:
        for i in range(0, len(chunk), 16):
            part, a = chunk[i:i + 16], base + i
            rec = bytes([len(part), a >> 8, a & 0xFF, 0]) + part
            f.write(":%s%02X\n" % (rec.hex().upper(), checksum(rec)))
    f.write(":00000001FF\n")
with open("prog.s19", "w") as f:
    for base, chunk in pieces:
        for i in range(0, len(chunk), 16):
            part, a = chunk[i:i + 16], base + i
            rec = bytes([len(part) + 3, a >> 8, a & 0xFF]) + part
            f.write("S1%s%02X\n" % (rec.hex().upper(), (~sum(rec)) & 0xFF))
    f.write("S9030000FC\n")
open("expected.bin", "wb").write(data[:1024] + b"\xff" * 256 + data[1024:])
PY
for n in 5 6; do
  out=$(bash -c "$(recipe $n)")
  cmp prog.bin expected.bin
  grep -qx "     CRC-32 = $(crc expected.bin)" <<<"$out"
  rm prog.bin
done
# a record whose checksum is wrong, and an S-record line cut short: objcopy's own message
printf ':0100000041BF\n:00000001FF\n' >prog.hex
printf 'S1130000\nS9030000FC\n' >prog.s19
for n in 5 6; do
  rc=0
  bash -c "$(recipe $n)" >out.txt 2>err.txt || rc=$?
  [ "$rc" -ne 0 ] && [ ! -s out.txt ] && [ -s err.txt ] || { echo "recipe $n did not refuse a bad file"; exit 1; }
done

# 7, 8: every file of a folder, whatever its name; not the sub-folder
bash -c "$(recipe 7)"
[ "$(grep -c '^File Name = ' reports.txt)" -eq 3 ]
out=$(bash -c "$(recipe 8)")
[ "$(wc -l <<<"$out")" -eq 3 ]
for f in "roms/a.bin" "roms/b d.rom" "roms/c"; do
  sig=$(romsig "$f" | sed -n 's/^Fluke 9010 signature = //p')
  grep -qxF "$(crc "$f") $sig $f" <<<"$out"
done
echo "recipes: all 8 commands work as written, and refuse what they must"
