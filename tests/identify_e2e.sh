#!/usr/bin/env bash
# romsig-identify run as a user would: catalogues of each kind written
# here, dumps made from known images, and every output and status whole.
#   identify_e2e.sh ROMSIG_IDENTIFY
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CACHE_HOME="$work/cache"

python3 - <<'PY'
import gzip, hashlib, random, zlib
rng = random.Random(61)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
a, b = blob(2048), blob(1024)
open("pm1.6e", "wb").write(a)
open("twice.bin", "wb").write(a + a)
open("blank.bin", "wb").write(b"\xff" * 1024)
open("other.bin", "wb").write(blob(300))
open("low-d7.bin", "wb").write(bytes(x & 0x7F for x in blob(4096)))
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

# Catalogues and dumps in zip archives.
import zipfile
with zipfile.ZipFile("cats.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("arcade.xml", xml)
    z.writestr("more/text.dat", text)
with zipfile.ZipFile("cutcats.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("arcade.xml", xml)
    z.writestr("cut.xml", xml[:60])
with zipfile.ZipFile("dumps.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("pm1.6e", a)
    z.writestr("sub/", b"")
    z.writestr("sub/twice.bin", a + a)

# ROM sets: a zip SET.zip, and loose images named after their folder.
import os
os.makedirs("roms/loose", exist_ok=True)
c = blob(4096)
with zipfile.ZipFile("roms/bench.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("pm1.6e", a)
    z.writestr("prog.bin", c)
open("roms/loose/d1.bin", "wb").write(b)
# The bench's images read through faults: a data line stuck, an address
# line stuck, and the upper half of the image with a line stuck.
open("stuck-d3.bin", "wb").write(bytes(x | 0x08 for x in a))
open("stuck-a5.bin", "wb").write(bytes(c[i & ~0x20] for i in range(len(c))))
open("half-d0.bin", "wb").write(bytes(x & 0xFE for x in c[2048:]))
open("half-clean.bin", "wb").write(c[:2048])
# One ROM that sets name in their own ways.
open("renamed.xml", "w").write('<datafile><header><name>Renamed</name></header>' + "".join(
    '<game name="%s">%s</game>' % (g, rom(n, b)) for g, n in
    [("astron", "pr-5276.bin"), ("astronp", "pr-5276.bin"), ("gekiretu", "quiz3.148"), ("quiz2", "quiz2.148"),
     ("other", "90100800.62")]) + '</datafile>\n')

# Another 4096 bytes given the CRC-32 of prog.bin by four chosen bytes at the end.
table = []
for n in range(256):
    r = n
    for _ in range(8): r = (r >> 1) ^ (0xEDB88320 if r & 1 else 0)
    table.append(r)
top = {t >> 24: n for n, t in enumerate(table)}
def forge(head, target):
    t = target ^ 0xFFFFFFFF
    lanes = []
    for _ in range(4):
        n = top[t >> 24]
        lanes.append(n)
        t = ((t ^ table[n]) << 8) & 0xFFFFFFFF
    r = zlib.crc32(head) ^ 0xFFFFFFFF
    tail = []
    for n in reversed(lanes):
        tail.append((r ^ n) & 0xFF)
        r = (r >> 8) ^ table[n]
    return head + bytes(tail)
forged = forge(blob(4092), zlib.crc32(c))
assert zlib.crc32(forged) == zlib.crc32(c) and forged != c
open("forged.bin", "wb").write(forged)

# A local header naming another member than the directory does, and a
# member that inflates past the size both claim.
import struct
with zipfile.ZipFile("renamed.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("a.bin", a)
r = bytearray(open("renamed.zip", "rb").read())
r[30] = ord("b")
open("renamed.zip", "wb").write(r)
with zipfile.ZipFile("long.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", a)
r = bytearray(open("long.zip", "rb").read())
struct.pack_into("<I", r, 22, 1000)
struct.pack_into("<I", r, r.find(b"PK\x01\x02") + 24, 1000)
open("long.zip", "wb").write(r)

# Two images of one size in a set, each with a dump through a fault: each is
# found, whichever of them the index holds first; and a dump of twice an image.
os.makedirs("roms2", exist_ok=True)
p, q = blob(4096), blob(4096)
with zipfile.ZipFile("roms2/pair.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("p.bin", p)
    z.writestr("q.bin", q)
open("p-d6.bin", "wb").write(bytes(x & 0xBF for x in p))
open("q-d6.bin", "wb").write(bytes(x & 0xBF for x in q))
open("q-twice-d1.bin", "wb").write(bytes(x | 0x02 for x in q + q))

# Two members of one name.
import warnings
warnings.simplefilter("ignore")
with zipfile.ZipFile("dup.zip", "w") as z:
    z.writestr("dup.bin", a)
    z.writestr("dup.bin", b)

# A member whose bytes no longer give its CRC-32.
with zipfile.ZipFile("bad.zip", "w", zipfile.ZIP_STORED) as zf:
    zf.writestr("x.bin", c)
damaged = bytearray(open("bad.zip", "rb").read())
damaged[damaged.find(c[:16]) + 100] ^= 1
open("bad.zip", "wb").write(damaged)

# An image member too large to hold, deflated to almost nothing.
with zipfile.ZipFile("huge.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("huge.bin", "w", force_zip64=True) as m:
        zero = bytes(1 << 20)
        for _ in range(1025): m.write(zero)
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
{ head_of low-d7.bin; echo "  none: D7 is 0 in every byte; searched 1 ROM"; } >want.txt
check "what an unknown dump shows" 1 want.txt "" "$tool" --dat arcade.xml low-d7.bin
printf 'low-d7.bin\tnone\tD7 is 0 in every byte; searched 1 ROM\t-\t-\t-\t-\t-\t-\t-\n' >want.txt
check "what an unknown dump shows, as TSV" 1 want.txt "" "$tool" --tsv --dat arcade.xml low-d7.bin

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
check "no dump" 2 empty.txt "$(printf 'Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--tsv] FILE...\n       romsig-identify --write-dat NAME FILE...')" \
  "$tool" --dat arcade.xml

# A batch goes on: a missing dump and a damaged member are said, the rest
# identified (status 2); a folder of dumps is searched through.
mkdir -p dumps && cp pm1.6e d1.bin dumps/
{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of d1.bin | sed 's|^d1.bin|dumps/d1.bin|'; echo "  none: searched 1 ROM"; echo
  head_of pm1.6e | sed 's|^pm1.6e|dumps/pm1.6e|'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a batch with a missing dump and a folder" 2 want.txt "romsig-identify: no-such.bin: No such file or directory" \
  "$tool" --dat arcade.xml pm1.6e no-such.bin dumps
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("mixed.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("bad.bin", open("stuck-a5.bin", "rb").read())
    z.writestr("pm1.6e", open("pm1.6e", "rb").read())
m = bytearray(open("mixed.zip", "rb").read())
m[100] ^= 1
open("mixed.zip", "wb").write(m)
PY
{ head_of pm1.6e | sed 's|^pm1.6e|mixed.zip:pm1.6e|'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a zip with a damaged member among good ones" 2 want.txt "romsig-identify: mixed.zip:bad.bin: CRC error" \
  "$tool" --dat arcade.xml mixed.zip
printf 'romsig-identify %s\n' 1.0.0 >want.txt
check "--version" 0 want.txt "" "$tool" --version
"$tool" --help >help.txt
head -n 2 help.txt | cmp -s - <(printf 'Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--tsv] FILE...\n       romsig-identify --write-dat NAME FILE...\n') &&
  grep -q -- '--write-dat NAME' help.txt || { echo "identify: --help"; failures=$((failures + 1)); }

# A bench's own images as a catalogue, then found by it.
"$tool" --write-dat "Bench & Co" pm1.6e d1.bin >bench.xml
{ head_of d1.bin; echo "  exact: d1.bin in Bench & Co (Bench & Co)"; } >want.txt
check "a catalogue written by --write-dat" 0 want.txt "" "$tool" --dat bench.xml d1.bin

# Names as no XML can hold them: a Latin-1 byte and a control byte in NAME,
# a quote in a file's name; written as UTF-8 and read back by the tool itself.
cp d1.bin 'say "d1".bin'
"$tool" --write-dat "$(printf 'caf\351\001')" 'say "d1".bin' >latin1.xml
{ head_of d1.bin | sed 's|^d1.bin|say "d1".bin|'; printf '  exact: say "d1".bin in caf\303\251? (caf\303\251?)\n'; } >want.txt
check "a catalogue written of names XML cannot hold" 0 want.txt "" "$tool" --dat latin1.xml 'say "d1".bin'
check "a catalogue that cannot be written" 2 empty.txt "romsig-identify: write error: No space left on device" \
  sh -c '"$0" --write-dat x d1.bin >/dev/full' "$tool"
{ head_of pm1.6e | sed 's/^pm1.6e/dumps.zip:pm1.6e/'; echo "  exact: pm1.6e in bench (bench)"; echo
  head_of twice.bin | sed 's|^twice.bin|dumps.zip:sub/twice.bin|'; echo "  exact: twice.bin in bench (bench)"; } >want.txt
"$tool" --write-dat bench dumps.zip >members.xml
check "a catalogue written of a zip's members" 0 want.txt "" "$tool" --dat members.xml dumps.zip
# Names from a catalogue reach the terminal with their control bytes shown, not sent.
python3 - "$(crc d1.bin)" <<'PY'
import sys
open("escapes.dat", "wb").write(b'game ( name "red\x1b[31m" rom ( name "a\rb\x00c" size 1024 crc %s ) )\n' % sys.argv[1].encode())
PY
{ head_of d1.bin; echo '  exact: a b\x00c in red\x1B[31m (escapes.dat)'; } >want.txt
check "control bytes in a catalogue's names" 0 want.txt "" "$tool" --dat escapes.dat d1.bin
printf 'd1.bin\texact\t-\tescapes.dat\tred\\x1B[31m\ta b\\x00c\t1024\t%s\t-\tgood\n' "$(crc d1.bin)" >want.txt
check "control bytes in a catalogue's names, as TSV" 0 want.txt "" "$tool" --tsv --dat escapes.dat d1.bin

# Catalogues inside a zip, and a zip of dumps member by member.
{ head_of pm1.6e | sed 's/^pm1.6e/dumps.zip:pm1.6e/'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of twice.bin | sed 's|^twice.bin|dumps.zip:sub/twice.bin|'
  echo "  near, repeated 2 times: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of d1.bin; echo "  exact: d1.bin in defender (more/text.dat), baddump"; } >want.txt
check "catalogues in a zip, dumps in a zip" 1 want.txt "" "$tool" --dat cats.zip dumps.zip d1.bin
check "a catalogue in a zip cut short" 2 empty.txt "romsig-identify: cutcats.zip:cut.xml: line 3: no element found" \
  "$tool" --dat cutcats.zip pm1.6e
check "a local header that disagrees with the directory" 2 empty.txt \
  "romsig-identify: renamed.zip: Zip archive inconsistent" "$tool" --dat arcade.xml renamed.zip
check "a member longer than its size" 2 empty.txt "romsig-identify: long.zip:a.bin: longer than its size in the archive" \
  "$tool" --dat arcade.xml long.zip
check "two members of one name" 2 empty.txt "romsig-identify: dup.zip: two members named dup.bin" \
  "$tool" --dat arcade.xml dup.zip
check "a damaged member" 2 empty.txt "romsig-identify: bad.zip:x.bin: CRC error" "$tool" --dat arcade.xml bad.zip
check "an image member too large to hold" 2 empty.txt "romsig-identify: huge.zip:huge.bin: larger than 1 GiB" \
  "$tool" --dat arcade.xml huge.zip

# What a catalogue gave is kept, and a kept index never outlives its catalogue.
cp arcade.xml kept.xml
rm -rf cache
{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a catalogue read and kept" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
[ "$(ls cache/romsig | wc -l)" -eq 1 ] || { echo "identify: no index kept"; failures=$((failures + 1)); }
check "a catalogue from what was kept" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
# A byte inside a set's name, past the key (the path is the temporary folder's, of any length).
for f in cache/romsig/*; do
  at=$(grep -a -b -o puckman "$f" | head -n 1 | cut -d: -f1)
  printf 'X' | dd of="$f" bs=1 seek="$at" conv=notrunc status=none
done
check "a corrupt kept index passed over" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
sed 's/"pacman"/"pacplus"/' arcade.xml >kept.xml
touch -d '2001-01-01' kept.xml
{ head_of pm1.6e; echo "  exact: pm1.6e in pacplus, puckman (Arcade)"; } >want.txt
check "a changed catalogue read again" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
# Rewritten in place to the same size, its modification time set back: the
# change time tells.
sed 's/"pacplus"/"pacplum"/' kept.xml >same-size.xml
cat same-size.xml >kept.xml && touch -d '2001-01-01' kept.xml
{ head_of pm1.6e; echo "  exact: pm1.6e in pacplum, puckman (Arcade)"; } >want.txt
check "a catalogue rewritten to its size and time" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
cp -p arcade.xml kept2.xml && sed 's/"pacman"/"pacmam"/' arcade.xml >kept3.xml
"$tool" --dat kept2.xml pm1.6e >/dev/null
cp -p kept3.xml kept2.xml && touch -r arcade.xml kept2.xml
{ head_of pm1.6e; echo "  exact: pm1.6e in pacmam, puckman (Arcade)"; } >want.txt
check "a catalogue replaced by cp -p and touch -r" 0 want.txt "" "$tool" --dat kept2.xml pm1.6e
{ head_of pm1.6e; echo "  exact: pm1.6e in pacplum, puckman (Arcade)"; } >want.txt
chmod -R a-w cache
check "an index that cannot be kept" 0 want.txt "" env XDG_CACHE_HOME="$work/cache/ro" "$tool" --dat kept.xml pm1.6e
chmod -R u+w cache

# The kept index's own files: no link followed, no FIFO waited on, nothing left behind.
fail() { echo "identify: $1"; failures=$((failures + 1)); }
rm -rf cache
"$tool" --dat kept.xml pm1.6e >/dev/null
index=$(echo cache/romsig/*.index)
head -c 20 "$index" >short && mv short "$index"
check "a kept index shorter than its header" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
echo precious >precious.txt
rm "$index" && ln -s "$work/precious.txt" "$index"
check "a link where an index is kept" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
[ "$(cat precious.txt)" = precious ] && [ -f "$index" ] && [ ! -L "$index" ] || fail "the link was followed"
rm "$index" && mkfifo "$index"
check "a FIFO where an index is kept" 0 want.txt "" timeout 10 "$tool" --dat kept.xml pm1.6e
touch -d '2 days ago' "$index.old123" && touch "$index.new123"
touch kept.xml
check "an index kept again" 0 want.txt "" timeout 10 "$tool" --dat kept.xml pm1.6e
[ ! -e "$index.old123" ] && [ -e "$index.new123" ] || fail "leftovers: $(ls cache/romsig)"
[ "$(ls cache/romsig | grep -c -v -e '\.index$' -e new123)" -eq 0 ] || fail "files left aside: $(ls cache/romsig)"
mkdir -p rel home
(cd rel && XDG_CACHE_HOME=cache HOME="$work/home" "$tool" --dat ../kept.xml ../pm1.6e >/dev/null)
[ ! -e rel/cache ] && [ -n "$(ls home/.cache/romsig)" ] || fail "the cache went under the working folder"

# A folder of catalogues as found: a malformed one named with its line and
# passed over, the others used (status 2 for the one); a DTD and a README are no catalogues.
mkdir -p shelf/dats
cp arcade.xml text.dat.gz shelf/dats/ && cp cut.xml shelf/dats/b-cut.xml
echo '<!ELEMENT softwarelist (software+)>' >shelf/dats/softwarelist.dtd
echo 'Catalogues for the bench.' >shelf/dats/README.txt
{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a folder with a malformed catalogue" 2 want.txt "romsig-identify: shelf/dats/b-cut.xml: line 3: no element found" \
  "$tool" --dat shelf/dats pm1.6e
check "a malformed catalogue named in a folder" 2 empty.txt "romsig-identify: shelf/dats/b-cut.xml: line 3: no element found" \
  "$tool" --dat shelf/dats/b-cut.xml --dat shelf/dats pm1.6e

# Input that can be read only once, read once: pipes, FIFOs, process substitution.
{ head_of pm1.6e | sed 's|^pm1.6e|/dev/stdin|'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a dump from a pipe" 0 want.txt "" sh -c 'cat pm1.6e | "$0" --dat arcade.xml /dev/stdin' "$tool"
cat stuck-a5.bin pm1.6e >past4k.bin
{ head_of past4k.bin | sed 's|^past4k.bin|/dev/stdin|'; echo "  none: searched 1 ROM"; } >want.txt
check "a pipe whose bytes past 4 KiB are a ROM" 1 want.txt "" sh -c 'cat past4k.bin | "$0" --dat arcade.xml /dev/stdin' "$tool"
{ head_of pm1.6e | sed 's|^pm1.6e|/dev/stdin:pm1.6e|'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; echo
  head_of twice.bin | sed 's|^twice.bin|/dev/stdin:sub/twice.bin|'
  echo "  near, repeated 2 times: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a zip of dumps from a pipe" 1 want.txt "" sh -c 'cat dumps.zip | "$0" --dat arcade.xml /dev/stdin' "$tool"
rm -rf cache
{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a catalogue from a pipe" 0 want.txt "" "$tool" --dat <(cat arcade.xml) pm1.6e
check "a catalogue zip from a pipe" 0 want.txt "" "$tool" --dat <(cat cats.zip) pm1.6e
[ ! -e cache/romsig ] || [ -z "$(ls cache/romsig)" ] || { echo "identify: an index kept for a pipe"; failures=$((failures + 1)); }
mkfifo dump.fifo
cat pm1.6e >dump.fifo &
{ head_of pm1.6e | sed 's|^pm1.6e|dump.fifo|'; echo "  exact: pm1.6e in pacman, puckman (Arcade)"; } >want.txt
check "a dump from a FIFO" 0 want.txt "" timeout 10 "$tool" --dat arcade.xml dump.fifo
{ head_of stuck-a5.bin; echo "  near, A5 stuck at 0: prog.bin in stdin (stdin)"; } >want.txt
check "a ROM set from a pipe" 1 want.txt "" sh -c 'cat roms/bench.zip | "$0" --roms /dev/stdin stuck-a5.bin' "$tool"
printf 'game ( name g rom ( name r size 1 crc 00000000 ) )\n' | python3 -c '
import sys, zlib
c = zlib.compressobj(9, zlib.DEFLATED, 31)
sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush(zlib.Z_SYNC_FLUSH))' >flushcut.dat.gz
check "gzip'ed text cut at a flush point" 2 empty.txt "romsig-identify: flushcut.dat.gz: gzip data cut short" \
  "$tool" --dat flushcut.dat.gz pm1.6e
: >empty.dat
check "an empty catalogue" 2 empty.txt "romsig-identify: empty.dat: empty, no catalogue" "$tool" --dat empty.dat pm1.6e

# ROM sets: found by the zip's directory, confirmed by the member's own bytes,
# and held against dumps that no ROM is exactly.
{ head_of pm1.6e; echo "  exact: pm1.6e in bench (roms)"; echo
  head_of d1.bin; echo "  exact: d1.bin in loose (roms)"; echo
  head_of forged.bin; echo "  none: searched 3 ROMs"; echo
  head_of stuck-d3.bin; echo "  near, D3 stuck at 1: pm1.6e in bench (roms)"; echo
  head_of stuck-a5.bin; echo "  near, A5 stuck at 0: prog.bin in bench (roms)"; echo
  head_of half-d0.bin; echo "  near, part 2 of 2; D0 stuck at 0: prog.bin in bench (roms)"; echo
  head_of half-clean.bin; echo "  near, part 1 of 2: prog.bin in bench (roms)"; } >want.txt
check "ROM sets" 1 want.txt "" "$tool" --roms roms pm1.6e d1.bin forged.bin stuck-d3.bin stuck-a5.bin half-d0.bin half-clean.bin
{ head_of d1.bin; echo "  exact: pr-5276.bin in astron, astronp; quiz3.148 in gekiretu and 2 more (Renamed)"; } >want.txt
check "one ROM under the names its sets give it" 0 want.txt "" "$tool" --dat renamed.xml d1.bin
{ head_of p-d6.bin; echo "  near, D6 stuck at 0: p.bin in pair (roms2)"; echo
  head_of q-d6.bin; echo "  near, D6 stuck at 0: q.bin in pair (roms2)"; echo
  head_of q-twice-d1.bin; echo "  near, repeated 2 times; D1 stuck at 1: q.bin in pair (roms2)"; } >want.txt
check "every image of a size held against a dump" 1 want.txt "" "$tool" --roms roms2 p-d6.bin q-d6.bin q-twice-d1.bin
{ head_of pm1.6e; echo "  exact: pm1.6e in pacman, puckman, bench (Arcade)"; } >want.txt
check "a ROM both catalogued and in a set" 0 want.txt "" "$tool" --dat arcade.xml --roms roms pm1.6e

# A ROM folder as found: a disc image too large to be a ROM passed over unread,
# an unreadable folder named, and the rest of the sets used (status 2 for the folder).
mkdir -p shelf/sets/locked shelf/sets/open
cp roms/bench.zip shelf/sets/open/ && truncate -s 1073741825 shelf/sets/open/disc.chd
{ head_of stuck-a5.bin; echo "  near, A5 stuck at 0: prog.bin in bench (sets)"; } >want.txt
check "a disc image among the sets" 1 want.txt \
  "romsig-identify: shelf/sets/open/disc.chd: larger than 1 GiB, passed over" "$tool" --roms shelf/sets stuck-a5.bin
chmod 000 shelf/sets/locked
as_user=() runner=$tool
if [ "$(id -u)" -eq 0 ]; then
  # Folder permissions do not stop root: run as nobody, a copy of the tool on
  # files nobody may read (the build may lie where nobody cannot reach).
  cp "$tool" "$work/identify-as-nobody"
  chmod 755 "$work" "$work/identify-as-nobody" && chmod -R a+rX shelf stuck-a5.bin && chmod 000 shelf/sets/locked
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups) runner=$work/identify-as-nobody
fi
if "${as_user[@]}" test -r stuck-a5.bin 2>/dev/null; then
  check "an unreadable folder among the sets" 2 want.txt \
    "$(printf '%s\n' "romsig-identify: shelf/sets/locked: Permission denied" \
       "romsig-identify: shelf/sets/open/disc.chd: larger than 1 GiB, passed over")" \
    env XDG_CACHE_HOME=/nonexistent "${as_user[@]}" "$runner" --roms shelf/sets stuck-a5.bin
else
  echo "identify: the work folder is out of nobody's reach; the unreadable folder is not tried"
fi
chmod 755 shelf/sets/locked

# The default folder: catalogues by their names, every other file a ROM set's.
mkdir -p data/romsig/sets && cp roms/bench.zip data/romsig/sets/
{ head_of stuck-a5.bin; echo "  near, A5 stuck at 0: prog.bin in bench (romsig)"; } >want.txt
check "ROM sets in the default folder" 1 want.txt "" env XDG_DATA_HOME="$work/data" "$tool" stuck-a5.bin

[ "$failures" -eq 0 ] || exit 1
echo "identify: every output and status as expected"
