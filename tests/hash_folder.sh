#!/usr/bin/env bash
# The emulator's software lists (Debian's mame-data) as a folder of
# catalogues: every list is read, the DTD and the .hsi files beside them
# are passed over, and the ROMs searched are those a separate reader counts
# in the XML (distinct by size, CRC-32 and SHA-1; no hash or no dump left
# out); read, kept, then read back from what was kept.
#   hash_folder.sh ROMSIG_IDENTIFY [FOLDER]
set -euo pipefail
tool=$(realpath "$1")
hash=${2:-/usr/share/games/mame/hash}
if [ ! -d "$hash" ]; then
  echo "hash folder: $hash is not there (Debian: apt-get install mame-data); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

distinct=$(python3 - "$hash" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET
def size_of(s):
    return int(s, 16) if s[:2].lower() == "0x" else int(s)
keys, lists = set(), 0
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.xml"))):
    lists += 1
    for _, el in ET.iterparse(path):
        if el.tag == "rom":
            crc, sha1 = el.get("crc"), el.get("sha1")
            if (crc or sha1) and el.get("status") != "nodump":
                keys.add((size_of(el.get("size")), crc and crc.lower(), sha1 and sha1.lower()))
        el.clear()
# A ROM listed by its CRC-32 alone is the ROM of that size and CRC-32 listed with a SHA-1, where there is one.
with_sha1 = {(s, c) for s, c, h in keys if c and h}
print(sum(1 for s, c, h in keys if h or (s, c) not in with_sha1))
PY
)
echo "hash folder: $(ls "$hash" | wc -l) files, $distinct distinct ROMs"

head -c 1000 /dev/urandom >dump.bin
crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' dump.bin)
{ printf 'file\tdump_size\tdump_crc32\tverdict\thow\tcatalogue\tset\trom\trom_size\trom_crc32\trom_sha1\trom_status\n'
  printf 'dump.bin\t1000\t%s\tunknown\tsearched %s ROMs\t-\t-\t-\t-\t-\t-\t-\n' "$crc" "$distinct"; } >want.txt
for run in "read and kept" "from what was kept"; do
  rc=0
  XDG_CACHE_HOME="$work/cache" "$tool" --tsv --dat "$hash" dump.bin >out.txt 2>err.txt || rc=$?
  if [ "$rc" -ne 1 ] || [ -s err.txt ] || ! diff -u want.txt out.txt; then
    echo "hash folder: the folder $run: status $rc"
    cat err.txt
    exit 1
  fi
done
echo "hash folder: every list read, kept and read back"
