#!/usr/bin/env bash
# The emulator's whole catalogue (`mame -listxml`) read as it is: every rom
# element with a hash and a dump, counted from its text alone, is in the index; the tool searches
# every distinct ROM; and a second run, from the kept index, says the same.
#   listxml.sh ROMSIG_IDENTIFY ROMSIG_CATALOGUE_TESTS
set -euo pipefail
tool=$(realpath "$1") unit=$(realpath "$2")
mame=$(PATH="$PATH:/usr/games" command -v mame || true)
if [ -z "$mame" ]; then
  echo "listxml: mame is not installed (Debian: apt-get install mame); skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$mame" -listxml >listxml.xml

counts=$(python3 - <<'PY'
import re
elements = hashed = 0
distinct = set()
attr = re.compile(r'(\w+)="([^"]*)"')
for m in re.finditer(r'<rom\s([^>]*)>', open("listxml.xml", encoding="utf-8").read()):
    a = dict(attr.findall(m.group(1)))
    crc, sha1 = a.get("crc"), a.get("sha1")
    # A ROM with no hash, or with no dump, is left out of the index.
    if not (crc or sha1) or a.get("status") == "nodump": continue
    elements += 1
    if crc and sha1: hashed += 1
    distinct.add((int(a["size"], 0), crc and crc.lower(), sha1 and sha1.lower()))
print(elements, hashed, len(distinct))
PY
)
echo "listxml: $($mame -version 2>/dev/null | head -1): $counts (rom elements listed, with crc and sha1, distinct)"
ROMSIG_LISTXML="$work/listxml.xml" ROMSIG_LISTXML_COUNTS="$counts" \
  "$unit" --gtest_filter='Listxml.*' --gtest_brief=1

head -c 1000 /dev/urandom >dump.bin
distinct=${counts##* }
crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' dump.bin)
{ printf 'file\tdump_size\tdump_crc32\tverdict\thow\tcatalogue\tset\trom\trom_size\trom_crc32\trom_sha1\trom_status\n'
  printf 'dump.bin\t1000\t%s\tunknown\tsearched %s ROMs\t-\t-\t-\t-\t-\t-\t-\n' "$crc" "$distinct"; } >want.txt
for run in "read and kept" "from what was kept"; do
  rc=0
  XDG_CACHE_HOME="$work/cache" "$tool" --tsv --dat listxml.xml dump.bin >out.txt || rc=$?
  if [ "$rc" -ne 1 ] || ! diff -u want.txt out.txt; then
    echo "listxml: the catalogue $run: status $rc"
    exit 1
  fi
  [ -n "$(ls "$work/cache/romsig")" ] || { echo "listxml: no index kept"; exit 1; }
done
echo "listxml: the whole catalogue read, kept and read back"
