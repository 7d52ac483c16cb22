#!/usr/bin/env bash
# romsig-identify run as a user would: catalogues of each kind written
# here, dumps made from known images, and every output and status whole.
#   identify_e2e.sh ROMSIG_IDENTIFY
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import gzip, hashlib, random, zlib
rng = random.Random(61)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
a, b = blob(2048), blob(1024)
open("pm1.6e", "wb").write(a)
open("twice.bin", "wb").write(a + a)
open("blank.bin", "wb").write(b"\xff" * 1024)
open("other.bin", "wb").write(blob(300))
def rom(name, data, status=None):
    extra = ' status="%s"' % status if status else ""
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"%s/>' % (
        name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest(), extra)
xml = ('<?xml version="1.0"?>\n<datafile>\n<header><name>Arcade</name></header>\n'
       '<game name="pacman">%s</game>\n<game name="puckman">%s</game>\n</datafile>\n'
       % (rom("pm1.6e", a), rom("pm1.6e", a)))
open("arcade.xml", "w").write(xml)
text = 'game ( name defender rom ( name d1.bin size %d crc %08X flags baddump ) )\n' % (len(b), zlib.crc32(b))
open("text.dat.gz", "wb").write(gzip.compress(text.encode()))
open("d1.bin", "wb").write(b)
open("cut.xml", "w").write(xml[:60])
PY
mkdir -p data/romsig && cp arcade.xml data/romsig/

failures=0
check() {  # what, expected status, expected stdout file, expected stderr, command...
  local what=$1 status=$2 want=$3 want_err=$4 rc=0
  shift 4
  "$@" >out.txt 2>err.txt || rc=$?
  if [ "$rc" -ne "$status" ] || ! diff -u "$want" out.txt || [ "$(cat err.txt)" != "$want_err" ]; then
    echo "identify: $what: status $rc, stderr: $(cat err.txt)"
    failures=$((failures + 1))
  fi
}
crc() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
sha() { sha1sum "$1" | cut -d' ' -f1; }
head_of() { echo "$1: $(wc -c <"$1") bytes, CRC-32 $(crc "$1"), SHA-1 $(sha "$1")"; }

{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of twice.bin; echo "  near, repeated 2 times: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of d1.bin; echo "  exact: d1.bin in defender (text.dat.gz), baddump"; echo
  head_of blank.bin; echo "  blank: all FF"; echo
  head_of other.bin; echo "  none: searched 2 ROMs"; } >want.txt
check "every finding" 1 want.txt "" "$tool" --dat arcade.xml --dat text.dat.gz pm1.6e twice.bin d1.bin blank.bin other.bin

a_crc=$(crc pm1.6e) a_sha=$(sha pm1.6e)
printf 'pm1.6e\texact\t-\tArcade\tpacman\tpm1.6e\t2048\t%s\t%s\tgood\n' "$a_crc" "$a_sha" >want.txt
printf 'pm1.6e\texact\t-\tArcade\tpuckman\tpm1.6e\t2048\t%s\t%s\tgood\n' "$a_crc" "$a_sha" >>want.txt
check "one ROM in two sets, as TSV" 0 want.txt "" "$tool" --dat arcade.xml --tsv pm1.6e
printf 'blank.bin\tblank\tall FF\t-\t-\t-\t-\t-\t-\t-\nother.bin\tnone\tsearched 1 ROM\t-\t-\t-\t-\t-\t-\t-\n' >want.txt
check "blank and none, as TSV" 1 want.txt "" "$tool" --tsv --dat arcade.xml blank.bin other.bin

{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "the default folder" 0 want.txt "" env XDG_DATA_HOME="$work/data" "$tool" pm1.6e
: >empty.txt
check "no catalogue anywhere" 2 empty.txt \
  "romsig-identify: no catalogue: give --dat or --roms, or put catalogues in $work/none/romsig" \
  env XDG_DATA_HOME="$work/none" "$tool" pm1.6e
check "a catalogue cut short" 2 empty.txt "romsig-identify: cut.xml: line 3: no element found" \
  "$tool" --dat cut.xml pm1.6e
check "a missing dump" 2 empty.txt "romsig-identify: no-such.bin: No such file or directory" \
  "$tool" --dat arcade.xml no-such.bin
check "a missing catalogue" 2 empty.txt "romsig-identify: no-such.xml: No such file or directory" \
  "$tool" --dat no-such.xml pm1.6e
check "no dump" 2 empty.txt "$(printf 'Usage: romsig-identify [--dat PATH]... [--tsv] FILE...\n       romsig-identify --write-dat NAME FILE...')" \
  "$tool" --dat arcade.xml

# A bench's own images as a catalogue, then found by it.
"$tool" --write-dat "Bench & Co" pm1.6e d1.bin >bench.xml
{ head_of d1.bin; echo "  exact: d1.bin in Bench & Co (Bench & Co)"; } >want.txt
check "a catalogue written by --write-dat" 0 want.txt "" "$tool" --dat bench.xml d1.bin

[ "$failures" -eq 0 ] || exit 1
echo "identify: every output and status as expected"
