#!/usr/bin/env bash
# A sparse image of 2^32 + 5 bytes: past the largest count a 32-bit size can
# hold, let alone print as a signed number. Its size, CRC-32 and SHA-1 lines must match what public
# tools compute for the same file.
#   large_file.sh ROMSIG
set -euo pipefail
romsig=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/big.bin"
truncate -s $((2**32 + 5)) "$image"
# A few non-zero bytes, so that the sums are not those of zeros alone.
printf 'ROM' | dd of="$image" bs=1 seek=1000 conv=notrunc status=none
printf 'END' | dd of="$image" bs=1 seek=$((2**32 + 2)) conv=notrunc status=none

report=$("$romsig" "$image")
crc32=$(python3 -c 'import sys, zlib
c = 0
with open(sys.argv[1], "rb") as f:
    for block in iter(lambda: f.read(1 << 22), b""):
        c = zlib.crc32(block, c)
print("%08X" % c)' "$image")
sha1=$(sha1sum "$image" | cut -d' ' -f1)

fail=0
expect() {
  if ! grep -qxF "$1" <<<"$report"; then
    echo "missing: '$1'"
    fail=1
  fi
}
expect "File Size = 4294967301 Bytes"
expect "     CRC-32 = $crc32"
expect "       sha1 = $sha1"
if [ "$fail" -ne 0 ]; then
  printf '%s\n' "$report"
  exit 1
fi
echo "large file: 4294967301 bytes, CRC-32 $crc32, sha1 $sha1"
