#!/usr/bin/env bash
# romsig-identify run as a user would: catalogues of each kind written
# here, dumps made from known images, and every output and status whole.
#   identify_e2e.sh ROMSIG_IDENTIFY
set -euo pipefail
here=$(dirname "$(realpath "$0")")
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
# And one that inflates to less than its headers say.
with zipfile.ZipFile("short.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", a)
r = bytearray(open("short.zip", "rb").read())
struct.pack_into("<I", r, 22, len(a) + 1000)
struct.pack_into("<I", r, r.find(b"PK\x01\x02") + 24, len(a) + 1000)
open("short.zip", "wb").write(r)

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
open("p-odd.bin", "wb").write(p[1::2])
open("q-inverted-d3.bin", "wb").write(bytes((x ^ 0xFF) | 0x08 for x in q))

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

tool_name=identify
json_kind=romsig-identify
. "$here/e2e_check.sh"
crc() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
sha() { sha1sum "$1" | cut -d' ' -f1; }
head_of() { echo "$1: $(wc -c <"$1") bytes, CRC-32 $(crc "$1" | tr a-f A-F), SHA-1 $(sha "$1")"; }
# stuck-a5.bin against the set SET of pm1.6e and prog.bin.
stuck_a5() {
  printf 'stuck-a5.bin  bad: A5 stuck at 0: prog.bin of %s\n\n%s: 2 ROMs, 0 good, 1 bad, 1 missing\n' "$1" "$1" >want.txt
  printf '  pm1.6e    missing\n  prog.bin  bad: A5 stuck at 0 (stuck-a5.bin)\n' >>want.txt
}
good_pm1() { printf '%s  good: pm1.6e in %s\n\n%s: 1 ROM, 1 good\n  also in: puckman\n' "$1" "${2:-pacman, puckman}" "${3:-pacman}" >want.txt; }

want <<'EOF'
pm1.6e     good: pm1.6e in pacman, puckman
twice.bin  read as a part 2 times its size: pm1.6e in pacman, puckman
    set the programmer to 2048 bytes
d1.bin     good (size and CRC-32 only; the catalogue has no SHA-1):
             d1.bin of defender (catalogued as baddump)
blank.bin  blank: erased (all FF)
other.bin  unknown: searched 2 ROMs

pacman: 1 ROM, 1 good
  also in: puckman

defender: 1 ROM, 1 good
EOF
check "every finding" 1 want.txt "" "$tool" --dat arcade.xml --dat text.dat.gz pm1.6e twice.bin d1.bin blank.bin other.bin
{ head_of pm1.6e; echo "  good: pm1.6e in pacman, puckman"; echo
  head_of blank.bin; echo "  blank: erased (all FF)"; printf '\npacman: 1 ROM, 1 good\n  also in: puckman\n'; } >want.txt
check "every finding, long" 1 want.txt "" "$tool" --long --dat arcade.xml pm1.6e blank.bin

tsv_head=$(printf 'file\tdump_size\tdump_crc32\tverdict\thow\tcatalogue\tset\trom\trom_size\trom_crc32\trom_sha1\trom_status')
want <<EOF
$tsv_head
pm1.6e	2048	C9CF7E17	good	-	Arcade	pacman	pm1.6e	2048	C9CF7E17	3563049f27459939f295b9876880152853371903	good
pm1.6e	2048	C9CF7E17	good	-	Arcade	puckman	pm1.6e	2048	C9CF7E17	3563049f27459939f295b9876880152853371903	good
EOF
check "one ROM in two sets, as TSV" 0 want.txt "" "$tool" --dat arcade.xml --tsv pm1.6e
want <<EOF
$tsv_head
blank.bin	1024	B83AFFF4	blank	erased (all FF)	-	-	-	-	-	-	-
other.bin	300	156E0FCD	unknown	searched 1 ROM	-	-	-	-	-	-	-
EOF
check "blank and unknown, as TSV" 1 want.txt "" "$tool" --tsv --dat arcade.xml blank.bin other.bin
echo "low-d7.bin  unknown: D7 is 0 in every byte" >want.txt
check "what an unknown dump shows" 1 want.txt "" "$tool" --dat arcade.xml low-d7.bin
printf '%s\nlow-d7.bin\t4096\t87C01C1A\tunknown\tD7 is 0 in every byte; searched 1 ROM\t-\t-\t-\t-\t-\t-\t-\n' "$tsv_head" >want.txt
check "what an unknown dump shows, as TSV" 1 want.txt "" "$tool" --tsv --dat arcade.xml low-d7.bin

good_pm1 pm1.6e
check "the default folder" 0 want.txt "" env XDG_DATA_HOME="$work/data" "$tool" pm1.6e
check "no catalogue anywhere" 2 empty.txt \
  "romsig-identify: no catalogue: give --dat or --roms, or put catalogues in $work/none/romsig" \
  env XDG_DATA_HOME="$work/none" "$tool" pm1.6e
check "a catalogue cut short" 2 empty.txt "romsig-identify: cut.xml: line 3: no element found" \
  "$tool" --dat cut.xml pm1.6e
check "a missing dump" 2 empty.txt "romsig-identify: no-such.bin: No such file or directory" \
  "$tool" --dat arcade.xml no-such.bin
check "a missing catalogue" 2 empty.txt "romsig-identify: no-such.xml: No such file or directory" \
  "$tool" --dat no-such.xml pm1.6e
check "no dump" 2 empty.txt "$(printf 'Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--long|--tsv|--json]\n                       [--fixdat OUT] [--rebuild DIR] FILE...\n       romsig-identify --write-dat NAME FILE...')" \
  "$tool" --dat arcade.xml

# A batch goes on: a missing dump and a damaged member are said, the rest
# identified (status 2); a folder of dumps is searched through.
mkdir -p dumps && cp pm1.6e d1.bin dumps/
want <<'EOF'
pm1.6e        good: pm1.6e in pacman, puckman
dumps/d1.bin  unknown: searched 1 ROM
dumps/pm1.6e  good: pm1.6e in pacman, puckman

pacman: 1 ROM, 1 good
  also in: puckman
EOF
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
good_pm1 mixed.zip:pm1.6e
check "a zip with a damaged member among good ones" 2 want.txt "romsig-identify: mixed.zip:bad.bin: CRC error" \
  "$tool" --dat arcade.xml mixed.zip
printf 'romsig-identify %s\n' 1.0.0 >want.txt
check "--version" 0 want.txt "" "$tool" --version
"$tool" --help >help.txt
head -n 3 help.txt | cmp -s - <(printf 'Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--long|--tsv|--json]\n                       [--fixdat OUT] [--rebuild DIR] FILE...\n       romsig-identify --write-dat NAME FILE...\n') &&
  grep -q -- '--write-dat NAME' help.txt || { echo "identify: --help"; failures=$((failures + 1)); }
grep -qx "Exit status: 0 every FILE good and every ROM of the board's sets good (the" help.txt ||
  fail "--help does not say which sets status 0 counts"

# A folder of no files given as a dump: said, and trouble.
mkdir -p no-files/empty-too
check "an empty folder" 2 empty.txt "romsig-identify: no-files: no files" "$tool" --dat arcade.xml no-files

# A name with '<' written and read back; a fixdat of sets all good holds no set.
cp d1.bin 'x<y.bin'
"$tool" --write-dat 'a<b' 'x<y.bin' >angle.xml
printf 'x<y.bin  good: x<y.bin of a<b\n\na<b: 1 ROM, 1 good\n' >want.txt
check "a name with '<' read back" 0 want.txt "" "$tool" --dat angle.xml 'x<y.bin'
check "a fixdat of a set all good" 0 want.txt "" "$tool" --dat angle.xml --fixdat angle-fix.dat 'x<y.bin'
[ -e angle-fix.dat ] && ! grep -q '<game' angle-fix.dat || fail "the fixdat of a set all good: $(cat angle-fix.dat 2>&1)"

# A bench's own images as a catalogue, then found by it.
"$tool" --write-dat "Bench & Co" pm1.6e d1.bin >bench.xml
printf 'd1.bin  good: d1.bin of Bench & Co\n\nBench & Co: 2 ROMs, 1 good, 1 missing\n  pm1.6e  missing\n' >want.txt
check "a catalogue written by --write-dat" 1 want.txt "" "$tool" --dat bench.xml d1.bin

# Names as no XML can hold them: a Latin-1 byte and a control byte in NAME,
# a quote in a file's name; written as UTF-8 and read back by the tool itself.
cp d1.bin 'say "d1".bin'
"$tool" --write-dat "$(printf 'caf\351\001')" 'say "d1".bin' >latin1.xml
printf 'say "d1".bin  good: say "d1".bin of caf\303\251?\n\ncaf\303\251?: 1 ROM, 1 good\n' >want.txt
check "a catalogue written of names XML cannot hold" 0 want.txt "" "$tool" --dat latin1.xml 'say "d1".bin'
# A tab and a line end in a name come back as they went.
cp d1.bin "$(printf 'tab\tand\nline.bin')"
"$tool" --write-dat "$(printf 'set\tone')" "$(printf 'tab\tand\nline.bin')" >controls.xml
"$tool" --json --dat controls.xml "$(printf 'tab\tand\nline.bin')" | python3 -c '
import json, sys
rom = json.load(sys.stdin)["dumps"][0]["findings"][0]["roms"][0]
sys.exit(0 if (rom["name"], rom["set"]) == ("tab\tand\nline.bin", "set\tone") else "%r" % rom)' ||
  fail "a tab or a line end in a name did not come back"
check "a catalogue that cannot be written" 2 empty.txt "romsig-identify: write error: No space left on device" \
  sh -c '"$0" --write-dat x d1.bin >/dev/full' "$tool"
want <<'EOF'
dumps.zip:pm1.6e         good: pm1.6e of bench
dumps.zip:sub/twice.bin  good: twice.bin of bench

bench: 2 ROMs, 2 good
EOF
"$tool" --write-dat bench dumps.zip >members.xml
check "a catalogue written of a zip's members" 0 want.txt "" "$tool" --dat members.xml dumps.zip
# Names from a catalogue reach the terminal with their control bytes shown, not sent.
python3 - "$(crc d1.bin)" <<'PY'
import sys
open("escapes.dat", "wb").write(b'game ( name "red\x1b[31m" rom ( name "a\rb\x00c" size 1024 crc %s ) )\n' % sys.argv[1].encode())
PY
want <<'EOF'
d1.bin  good (size and CRC-32 only; the catalogue has no SHA-1):
          a b\x00c of red\x1B[31m

red\x1B[31m: 1 ROM, 1 good
EOF
check "control bytes in a catalogue's names" 0 want.txt "" "$tool" --dat escapes.dat d1.bin
printf '%s\nd1.bin\t1024\tAE89E7E1\tgood\t-\tescapes.dat\tred\\x1B[31m\ta b\\x00c\t1024\tAE89E7E1\t-\tgood\n' "$tsv_head" >want.txt
check "control bytes in a catalogue's names, as TSV" 0 want.txt "" "$tool" --tsv --dat escapes.dat d1.bin

# Catalogues inside a zip, and a zip of dumps member by member.
want <<'EOF'
dumps.zip:pm1.6e         good: pm1.6e in pacman, puckman
dumps.zip:sub/twice.bin  read as a part 2 times its size:
                           pm1.6e in pacman, puckman
    set the programmer to 2048 bytes
d1.bin                   good (size and CRC-32 only;
                           the catalogue has no SHA-1): d1.bin of defender
                           (catalogued as baddump)

pacman: 1 ROM, 1 good
  also in: puckman

defender: 1 ROM, 1 good
EOF
check "catalogues in a zip, dumps in a zip" 1 want.txt "" "$tool" --dat cats.zip dumps.zip d1.bin
check "a catalogue in a zip cut short" 2 empty.txt "romsig-identify: cutcats.zip:cut.xml: line 3: no element found" \
  "$tool" --dat cutcats.zip pm1.6e
check "a local header that disagrees with the directory" 2 empty.txt \
  "romsig-identify: renamed.zip: Zip archive inconsistent" "$tool" --dat arcade.xml renamed.zip
check "a member longer than its size" 2 empty.txt "romsig-identify: long.zip:a.bin: longer than its size in the archive" \
  "$tool" --dat arcade.xml long.zip
check "a member shorter than its size" 2 empty.txt "romsig-identify: short.zip:a.bin: cut short" \
  timeout 60 "$tool" --dat arcade.xml short.zip
check "two members of one name" 2 empty.txt "romsig-identify: dup.zip: two members named dup.bin" \
  "$tool" --dat arcade.xml dup.zip
check "a damaged member" 2 empty.txt "romsig-identify: bad.zip:x.bin: CRC error" "$tool" --dat arcade.xml bad.zip
check "an image member too large to hold" 2 empty.txt "romsig-identify: huge.zip:huge.bin: larger than 1 GiB" \
  "$tool" --dat arcade.xml huge.zip

# What a catalogue gave is kept, and a kept index never outlives its catalogue.
cp arcade.xml kept.xml
rm -rf cache
good_pm1 pm1.6e
check "a catalogue read and kept" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
[ "$(ls cache/romsig | wc -l)" -eq 1 ] || { echo "identify: no index kept"; failures=$((failures + 1)); }
kept_inode=$(stat -c %i cache/romsig/*.index)
check "a catalogue from what was kept" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
# Two sets share pm1.6e there: the index is read, not written again.
[ "$(stat -c %i cache/romsig/*.index)" = "$kept_inode" ] || fail "the kept index was written again"
# A byte inside a set's name, past the key (the path is the temporary folder's, of any length).
for f in cache/romsig/*; do
  at=$(grep -a -b -o puckman "$f" | head -n 1 | cut -d: -f1)
  printf 'X' | dd of="$f" bs=1 seek="$at" conv=notrunc status=none
done
check "a corrupt kept index passed over" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
sed 's/"pacman"/"pacplus"/' arcade.xml >kept.xml
touch -d '2001-01-01' kept.xml
good_pm1 pm1.6e "pacplus, puckman" pacplus
check "a changed catalogue read again" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
# Rewritten in place to the same size, its modification time set back: the
# change time tells.
sed 's/"pacplus"/"pacplum"/' kept.xml >same-size.xml
cat same-size.xml >kept.xml && touch -d '2001-01-01' kept.xml
good_pm1 pm1.6e "pacplum, puckman" pacplum
check "a catalogue rewritten to its size and time" 0 want.txt "" "$tool" --dat kept.xml pm1.6e
cp -p arcade.xml kept2.xml && sed 's/"pacman"/"pacmam"/' arcade.xml >kept3.xml
"$tool" --dat kept2.xml pm1.6e >/dev/null
cp -p kept3.xml kept2.xml && touch -r arcade.xml kept2.xml
good_pm1 pm1.6e "pacmam, puckman" pacmam
check "a catalogue replaced by cp -p and touch -r" 0 want.txt "" "$tool" --dat kept2.xml pm1.6e
good_pm1 pm1.6e "pacplum, puckman" pacplum
chmod -R a-w cache
check "an index that cannot be kept" 0 want.txt "" env XDG_CACHE_HOME="$work/cache/ro" "$tool" --dat kept.xml pm1.6e
chmod -R u+w cache

# A BIOS set beside a game that holds its ROM: the game's block comes first,
# with its ROM still to find, from the catalogue and from the kept index alike.
python3 - <<'PY'
import hashlib, zlib
sys_bin, g1 = bytes(range(256)) * 8, bytes(range(255, -1, -1)) * 4
def rom(name, data):
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"/>' % (name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest())
open("bios.xml", "w").write('<mame><machine name="neogeo" isbios="yes">%s</machine>'
                            '<machine name="game" romof="neogeo">%s%s</machine></mame>\n' % (rom("sys.bin", sys_bin), rom("sys.bin", sys_bin), rom("g1.bin", g1)))
open("sys.bin", "wb").write(sys_bin)
PY
rm -rf cache/romsig
rc=0
"$tool" --dat bios.xml sys.bin >bios-first.txt || rc=$?
[ "$rc" -eq 1 ] && [ "$(sed -n 3p bios-first.txt | cut -d' ' -f1)" = game: ] || fail "a BIOS set's block came first: $(cat bios-first.txt)"
check "a BIOS set from the kept index" 1 bios-first.txt "" "$tool" --dat bios.xml sys.bin
# A kept index emptied is passed over and written again.
for f in cache/romsig/*.index; do : >"$f"; done
check "a kept index of no bytes" 1 bios-first.txt "" "$tool" --dat bios.xml sys.bin

# The kept index's own files: no link followed, no FIFO waited on, nothing left behind.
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
good_pm1 pm1.6e
check "a folder with a malformed catalogue" 2 want.txt "romsig-identify: shelf/dats/b-cut.xml: line 3: no element found" \
  "$tool" --dat shelf/dats pm1.6e
check "a malformed catalogue named in a folder" 2 empty.txt "romsig-identify: shelf/dats/b-cut.xml: line 3: no element found" \
  "$tool" --dat shelf/dats/b-cut.xml --dat shelf/dats pm1.6e

# Input that can be read only once, read once: pipes, FIFOs, process substitution.
good_pm1 /dev/stdin
check "a dump from a pipe" 0 want.txt "" sh -c 'cat pm1.6e | "$0" --dat arcade.xml /dev/stdin' "$tool"
cat stuck-a5.bin pm1.6e >past4k.bin
echo "/dev/stdin  unknown: searched 1 ROM" >want.txt
check "a pipe whose bytes past 4 KiB are a ROM" 1 want.txt "" sh -c 'cat past4k.bin | "$0" --dat arcade.xml /dev/stdin' "$tool"
want <<'EOF'
/dev/stdin:pm1.6e         good: pm1.6e in pacman, puckman
/dev/stdin:sub/twice.bin  read as a part 2 times its size:
                            pm1.6e in pacman, puckman
    set the programmer to 2048 bytes

pacman: 1 ROM, 1 good
  also in: puckman
EOF
check "a zip of dumps from a pipe" 1 want.txt "" sh -c 'cat dumps.zip | "$0" --dat arcade.xml /dev/stdin' "$tool"
rm -rf cache
good_pm1 pm1.6e
check "a catalogue from a pipe" 0 want.txt "" "$tool" --dat <(cat arcade.xml) pm1.6e
check "a catalogue zip from a pipe" 0 want.txt "" "$tool" --dat <(cat cats.zip) pm1.6e
[ ! -e cache/romsig ] || [ -z "$(ls cache/romsig)" ] || { echo "identify: an index kept for a pipe"; failures=$((failures + 1)); }
mkfifo dump.fifo
cat pm1.6e >dump.fifo &
good_pm1 dump.fifo
check "a dump from a FIFO" 0 want.txt "" timeout 10 "$tool" --dat arcade.xml dump.fifo
stuck_a5 stdin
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
want <<'EOF'
pm1.6e          good: pm1.6e of bench
d1.bin          good: d1.bin of loose (a chip from another board?)
forged.bin      unknown: searched 3 ROMs
stuck-d3.bin    bad: D3 stuck at 1: pm1.6e of bench
stuck-a5.bin    bad: A5 stuck at 0: prog.bin of bench
half-d0.bin     bad: D0 stuck at 0, reading only part 2 of 2: prog.bin of bench
half-clean.bin  read as only part 1 of 2: prog.bin of bench
    set the programmer to 4096 bytes

bench: 2 ROMs, 1 good, 1 read another way
  prog.bin  read as only part 1 of 2 (half-clean.bin)

loose: d1.bin (a chip from another board?)
EOF
check "ROM sets" 1 want.txt "" "$tool" --roms roms pm1.6e d1.bin forged.bin stuck-d3.bin stuck-a5.bin half-d0.bin half-clean.bin
want <<'EOF'
d1.bin  good: pr-5276.bin in astron, astronp; quiz3.148 in gekiretu and 2 more

astron: 1 ROM, 1 good
  also in: astronp, gekiretu, quiz2, other
EOF
check "one ROM under the names its sets give it" 0 want.txt "" "$tool" --dat renamed.xml d1.bin
want <<'EOF'
p-d6.bin        bad: D6 stuck at 0: p.bin of pair
q-d6.bin        bad: D6 stuck at 0: q.bin of pair
q-twice-d1.bin  bad: D1 stuck at 1, read as a part 2 times its size:
                  q.bin of pair

pair: 2 ROMs, 0 good, 2 bad
  p.bin  bad: D6 stuck at 0 (p-d6.bin)
  q.bin  bad: D6 stuck at 0 (q-d6.bin)
EOF
check "every image of a size held against a dump" 1 want.txt "" "$tool" --roms roms2 p-d6.bin q-d6.bin q-twice-d1.bin
want <<'EOF'
p-odd.bin          read as only its odd bytes (one chip of a 16-bit pair):
                     p.bin of pair
q-inverted-d3.bin  bad: inverted; D3 stuck at 1: q.bin of pair

pair: 2 ROMs, 0 good, 1 bad, 1 read another way
  p.bin  read as only its odd bytes (one chip of a 16-bit pair) (p-odd.bin)
  q.bin  bad: inverted; D3 stuck at 1 (q-inverted-d3.bin)
EOF
check "nearest by content: the odd bytes, and inverted with a line stuck" 1 want.txt "" "$tool" --roms roms2 p-odd.bin q-inverted-d3.bin
printf 'pm1.6e  good: pm1.6e in pacman, puckman, bench\n\npacman: 1 ROM, 1 good\n  also in: puckman, bench\n' >want.txt
check "a ROM both catalogued and in a set" 0 want.txt "" "$tool" --dat arcade.xml --roms roms pm1.6e

# The same sets as 7z, and dumps in a 7z, read through libarchive; a damaged
# one named and passed over.
if command -v 7z >/dev/null; then
  mkdir -p roms7 unpacked && (cd unpacked && unzip -q ../roms2/pair.zip && 7z a -bso0 -bsp0 ../roms7/pair.7z p.bin q.bin)
  want <<'EOF'
p-odd.bin          read as only its odd bytes (one chip of a 16-bit pair):
                     p.bin of pair
q-inverted-d3.bin  bad: inverted; D3 stuck at 1: q.bin of pair

pair: 2 ROMs, 0 good, 1 bad, 1 read another way
  p.bin  read as only its odd bytes (one chip of a 16-bit pair) (p-odd.bin)
  q.bin  bad: inverted; D3 stuck at 1 (q-inverted-d3.bin)
EOF
  check "a ROM set in a 7z" 1 want.txt "" "$tool" --roms roms7 p-odd.bin q-inverted-d3.bin
  check "a ROM set in a 7z, from its kept record" 1 want.txt "" "$tool" --roms roms7 p-odd.bin q-inverted-d3.bin
  7z a -bso0 -bsp0 dumps.7z pm1.6e twice.bin
  want <<'EOF'
dumps.7z:pm1.6e     good: pm1.6e in pacman, puckman
dumps.7z:twice.bin  read as a part 2 times its size: pm1.6e in pacman, puckman
    set the programmer to 2048 bytes

pacman: 1 ROM, 1 good
  also in: puckman
EOF
  check "dumps in a 7z" 1 want.txt "" "$tool" --dat arcade.xml dumps.7z
  head -c 60 roms7/pair.7z >roms7/broken.7z
  check "a damaged 7z among the sets" 2 want.txt "romsig-identify: roms7/broken.7z: damaged" \
    "$tool" --dat arcade.xml --roms roms7 dumps.7z
else
  echo "identify: 7z is not installed; the 7z sets are left out"
fi

# A ROM folder as found: a disc image too large to be a ROM passed over unread,
# an unreadable folder named, and the rest of the sets used (status 2 for the folder).
mkdir -p shelf/sets/locked shelf/sets/open
cp roms/bench.zip shelf/sets/open/ && truncate -s 1073741825 shelf/sets/open/disc.chd
stuck_a5 bench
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
stuck_a5 bench
check "ROM sets in the default folder" 1 want.txt "" env XDG_DATA_HOME="$work/data" "$tool" stuck-a5.bin
# A ROM set's zip there that also holds a .dat is a ROM set, its .dat one of
# its ROMs: the catalogue in it, naming prog.bin's bytes as another game's
# (decoy), is not read.
mkdir -p data2/romsig && cp data/romsig/*.dat data/romsig/*.xml data2/romsig/ 2>/dev/null || true
cp roms/bench.zip data2/romsig/bench.zip
python3 - <<'PY'
import zipfile, zlib
prog = zipfile.ZipFile("roms/bench.zip").read("prog.bin")
with zipfile.ZipFile("data2/romsig/bench.zip", "a") as z:
    z.writestr("decoy.dat", '<datafile><game name="decoy"><rom name="decoy.bin" size="%d" crc="%08x"/></game></datafile>\n'
               % (len(prog), zlib.crc32(prog)))
PY
want <<'EOF'
stuck-a5.bin  bad: A5 stuck at 0: prog.bin of bench

bench: 3 ROMs, 0 good, 1 bad, 2 missing
  pm1.6e     missing
  prog.bin   bad: A5 stuck at 0 (stuck-a5.bin)
  decoy.dat  missing
EOF
check "a ROM set's zip in the default folder holding a .dat" 1 want.txt "" env XDG_DATA_HOME="$work/data2" "$tool" stuck-a5.bin

# A board of twelve chips: seven good, a data line stuck on two, one read as
# a part twice its size, one blank, one from another game; the catalogue
# alone, then with the known-good set; a wrong socket; what is still to find.
python3 - <<'PY'
import hashlib, os, random, zipfile, zlib
rng = random.Random(62)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
roms = [("u%d.bin" % k, blob(2048)) for k in range(1, 13)]
other = blob(2048)
def rom(name, data):
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"/>' % (name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest())
listed = "".join(rom(n, d) for n, d in roms)
open("board.xml", "w").write(
    '<?xml version="1.0"?>\n<datafile>\n<header><name>Board</name></header>\n'
    '<game name="bench"><description>Bench arcade</description>%s</game>\n'
    '<game name="bench2" cloneof="bench"><description>Bench arcade (set 2)</description>%s</game>\n'
    '<game name="other"><description>Other game</description>%s</game>\n</datafile>\n' % (listed, listed, rom("x.bin", other)))
# The same, the other game with a ROM no dump is of.
open("board2.xml", "w").write(open("board.xml").read().replace(rom("x.bin", other), rom("x.bin", other) + rom("y.bin", bytes(range(256)) * 8)))
os.makedirs("board/dumps", exist_ok=True)
os.makedirs("board/sets", exist_ok=True)
with zipfile.ZipFile("board/sets/bench.zip", "w") as z:
    for n, d in roms: z.writestr(n, d)
image = dict(roms)
for n in ["u1.bin", "u2.bin", "u4.bin", "u5.bin", "u8.bin", "u10.bin", "u11.bin"]:
    open("board/dumps/" + n, "wb").write(image[n])
open("board/dumps/u3.bin", "wb").write(bytes(x | 0x08 for x in image["u3.bin"]))
open("board/dumps/u6.bin", "wb").write(bytes(x & 0x7F for x in image["u6.bin"]))
open("board/dumps/u9.bin", "wb").write(image["u9.bin"] * 2)
open("board/dumps/u7.bin", "wb").write(b"\xff" * 2048)
open("board/dumps/u12.bin", "wb").write(other)
# Three weak cells of u6.bin, each bit gone from 0 to 1.
weak = bytearray(image["u6.bin"])
for at, bit in [(0x005, 0x20), (0x123, 0x01), (0x7F0, 0x80)]:
    weak[at] &= ~bit
image6 = bytes(weak)
weak[0x005] |= 0x20; weak[0x123] |= 0x01; weak[0x7F0] |= 0x80
open("board/weak-u6.bin", "wb").write(bytes(weak))
os.makedirs("board/weak", exist_ok=True)
with zipfile.ZipFile("board/weak/bench.zip", "w") as z:
    for n, d in roms: z.writestr(n, image6 if n == "u6.bin" else d)
os.makedirs("board/socket", exist_ok=True)
open("board/socket/u6.bin", "wb").write(image["u4.bin"])
PY
want <<'EOF'
board/dumps/u1.bin   good: u1.bin in bench, bench2
board/dumps/u10.bin  good: u10.bin in bench, bench2
board/dumps/u11.bin  good: u11.bin in bench, bench2
board/dumps/u12.bin  good: x.bin of other (a chip from another board?)
board/dumps/u2.bin   good: u2.bin in bench, bench2
board/dumps/u3.bin   bad?: not u3.bin in bench, bench2
                       (same name and size; CRC-32 should be 5CFE7A8A);
                       D3 is 1 in every byte
    give its known-good image with --roms to name the fault
board/dumps/u4.bin   good: u4.bin in bench, bench2
board/dumps/u5.bin   good: u5.bin in bench, bench2
board/dumps/u6.bin   bad?: not u6.bin in bench, bench2
                       (same name and size; CRC-32 should be A0D27DC4);
                       D7 is 0 in every byte
    give its known-good image with --roms to name the fault
board/dumps/u7.bin   blank: erased (all FF)
board/dumps/u8.bin   good: u8.bin in bench, bench2
board/dumps/u9.bin   read as a part 2 times its size: u9.bin in bench, bench2
    set the programmer to 2048 bytes

bench (Bench arcade): 12 ROMs, 7 good, 2 bad, 1 read another way, 2 missing
  u3.bin   bad?: same name and size, other hashes (board/dumps/u3.bin)
  u6.bin   bad?: same name and size, other hashes (board/dumps/u6.bin)
  u7.bin   missing (board/dumps/u7.bin is blank: erased)
  u9.bin   read as a part 2 times its size (board/dumps/u9.bin)
  u12.bin  missing (board/dumps/u12.bin is good as x.bin)
  also in: bench2 (clone of bench)

other: x.bin in u12.bin's place (a chip from another board?)
EOF
check "a board against its catalogue alone" 1 want.txt "" "$tool" --dat board.xml board/dumps
want <<'EOF'
board/dumps/u1.bin   good: u1.bin in bench, bench2
board/dumps/u10.bin  good: u10.bin in bench, bench2
board/dumps/u11.bin  good: u11.bin in bench, bench2
board/dumps/u12.bin  good: x.bin of other (a chip from another board?)
board/dumps/u2.bin   good: u2.bin in bench, bench2
board/dumps/u3.bin   bad: D3 stuck at 1: u3.bin in bench, bench2
board/dumps/u4.bin   good: u4.bin in bench, bench2
board/dumps/u5.bin   good: u5.bin in bench, bench2
board/dumps/u6.bin   bad: D7 stuck at 0: u6.bin in bench, bench2
board/dumps/u7.bin   blank: erased (all FF)
board/dumps/u8.bin   good: u8.bin in bench, bench2
board/dumps/u9.bin   read as a part 2 times its size: u9.bin in bench, bench2
    set the programmer to 2048 bytes

bench (Bench arcade): 12 ROMs, 7 good, 2 bad, 1 read another way, 2 missing
  u3.bin   bad: D3 stuck at 1 (board/dumps/u3.bin)
  u6.bin   bad: D7 stuck at 0 (board/dumps/u6.bin)
  u7.bin   missing (board/dumps/u7.bin is blank: erased)
  u9.bin   read as a part 2 times its size (board/dumps/u9.bin)
  u12.bin  missing (board/dumps/u12.bin is good as x.bin)
  also in: bench2 (clone of bench)

other: x.bin in u12.bin's place (a chip from another board?)
EOF
check "a board with its known-good set" 1 want.txt "" "$tool" --dat board.xml --roms board/sets board/dumps
cp want.txt board-set.txt
want <<'EOF'
file	dump_size	dump_crc32	verdict	how	catalogue	set	rom	rom_size	rom_crc32	rom_sha1	rom_status
board/dumps/u3.bin	2048	6035C185	bad	same name and size, other hashes	Board	bench	u3.bin	2048	5CFE7A8A	ecbe9ba11ab97b8666ac3177e8b52a1d7972fa80	good
board/dumps/u3.bin	2048	6035C185	bad	same name and size, other hashes	Board	bench2	u3.bin	2048	5CFE7A8A	ecbe9ba11ab97b8666ac3177e8b52a1d7972fa80	good
board/dumps/u9.bin	4096	E6E0DF2C	read-as	a part 2 times its size	Board	bench	u9.bin	2048	32A33E49	cef4436da7a332e43984e010a6ccc2f1fa596846	good
board/dumps/u9.bin	4096	E6E0DF2C	read-as	a part 2 times its size	Board	bench2	u9.bin	2048	32A33E49	cef4436da7a332e43984e010a6ccc2f1fa596846	good
board/dumps/u7.bin	2048	3F55D17F	blank	erased (all FF)	-	-	-	-	-	-	-
-	-	-	missing	-	Board	bench	u1.bin	2048	A89C76A2	cbecbfd86770658920b0d7eae874c7f37e2afd6f	good
-	-	-	missing	-	Board	bench	u2.bin	2048	2F2640B0	f3e5e624f6c4b56c0bd03b307f17486eaca8ef61	good
-	-	-	missing	-	Board	bench	u3.bin	2048	5CFE7A8A	ecbe9ba11ab97b8666ac3177e8b52a1d7972fa80	good
-	-	-	missing	-	Board	bench	u4.bin	2048	A4195619	8eacbfb3c4af9ef7a8b2f2a09fc97c3e2fa17510	good
-	-	-	missing	-	Board	bench	u5.bin	2048	8ED81574	84f067f8087a92ca8786593e50f3737358d43fae	good
-	-	-	missing	-	Board	bench	u6.bin	2048	A0D27DC4	56e0eda2d487ba74f1110e782940f480ca7b7895	good
-	-	-	missing	-	Board	bench	u7.bin	2048	AC6901FE	89254480515f9c84ac736c74548619243bade854	good
-	-	-	missing	-	Board	bench	u8.bin	2048	17460291	2463aa2e9d1f14f206c898dbb8d827a06d60e3a7	good
-	-	-	missing	-	Board	bench	u9.bin	2048	32A33E49	cef4436da7a332e43984e010a6ccc2f1fa596846	good
-	-	-	missing	-	Board	bench	u10.bin	2048	303116DB	1a00b56b93ae864fd6d6c794054efb6d69afff37	good
-	-	-	missing	-	Board	bench	u11.bin	2048	537CCF35	f1cde27d39cc8660c97f060b770c17b55d4d8729	good
-	-	-	missing	-	Board	bench	u12.bin	2048	0EB32560	0c0a976c4205351b8b55892146ceb89bd6f385b0	good
EOF
check "a board as TSV" 1 want.txt "" "$tool" --tsv --dat board.xml board/dumps/u3.bin board/dumps/u9.bin board/dumps/u7.bin
want <<'EOF'
board/weak-u6.bin  bad: 3 bytes differ from u6.bin of bench
    0x005: D5 reads 1, should be 0
    0x123: D0 reads 1, should be 0
    0x7F0: D7 reads 1, should be 0
    all 0 -> 1: charge loss; re-read it, or reprogram the chip

bench: 12 ROMs, 0 good, 1 bad, 11 missing
  u1.bin   missing
  u2.bin   missing
  u3.bin   missing
  u4.bin   missing
  u5.bin   missing
  u6.bin   bad: 3 bytes differ (board/weak-u6.bin)
  u7.bin   missing
  u8.bin   missing
  u9.bin   missing
  u10.bin  missing
  u11.bin  missing
  u12.bin  missing
EOF
check "weak cells" 1 want.txt "" "$tool" --dat board.xml --roms board/weak board/weak-u6.bin
want <<'EOF'
board/socket/u6.bin  good: u4.bin in bench, bench2 (file named u6.bin)

bench (Bench arcade): 12 ROMs, 1 good, 11 missing
  u1.bin   missing
  u2.bin   missing
  u3.bin   missing
  u5.bin   missing
  u6.bin   missing (board/socket/u6.bin is good as u4.bin)
  u7.bin   missing
  u8.bin   missing
  u9.bin   missing
  u10.bin  missing
  u11.bin  missing
  u12.bin  missing
  also in: bench2 (clone of bench)
EOF
check "a chip in the wrong socket" 1 want.txt "" "$tool" --dat board.xml board/socket/u6.bin
check "what is still to find, written" 1 board-set.txt "" "$tool" --dat board.xml --roms board/sets --fixdat fix.dat board/dumps
# The chip from another board is said, and none of its set's other ROMs is asked for.
"$tool" --dat board2.xml --roms board/sets --fixdat fix2.dat board/dumps >/dev/null || true
grep -q '<game name="bench"' fix2.dat && ! grep -q '<game name="other"' fix2.dat || fail "the fixdat asks for the other board's ROMs"
# The fixdat never goes over what the run read, through a symbolic link, or
# in place of a device; a device it can't write into is trouble.
cp board/dumps/u3.bin u3-kept.bin
check "a fixdat over a dump" 2 board-set.txt "romsig-identify: board/dumps/u3.bin: is one of the inputs, not written over" \
  "$tool" --dat board.xml --roms board/sets --fixdat board/dumps/u3.bin board/dumps
check "a fixdat over the catalogue" 2 board-set.txt "romsig-identify: board.xml: is one of the inputs, not written over" \
  "$tool" --dat board.xml --roms board/sets --fixdat board.xml board/dumps
cmp -s u3-kept.bin board/dumps/u3.bin || fail "the fixdat went over a dump"
ln -s fix.dat fix-link.dat
check "a fixdat onto a symbolic link" 2 board-set.txt "romsig-identify: fix-link.dat: is a symbolic link, not followed" \
  "$tool" --dat board.xml --roms board/sets --fixdat fix-link.dat board/dumps
check "a fixdat into a full device" 2 board-set.txt "romsig-identify: /dev/full: No space left on device" \
  "$tool" --dat board.xml --roms board/sets --fixdat /dev/full board/dumps
check "a fixdat into a folder that is not there" 2 board-set.txt "romsig-identify: no/such/fix.dat: No such file or directory" \
  "$tool" --dat board.xml --roms board/sets --fixdat no/such/fix.dat board/dumps
check "output to a full device" 2 empty.txt "romsig-identify: write error: No space left on device" \
  sh -c '"$0" --dat board.xml --roms board/sets board/dumps >/dev/full' "$tool"
want <<'EOF'
board/dumps/u7.bin  blank: erased (all FF)
board/dumps/u3.bin  bad?: not u3.bin of bench
                      (same name and size; CRC-32 should be 5CFE7A8A);
                      D3 is 1 in every byte
    give its known-good image with --roms to name the fault

bench (Bench arcade): 4 ROMs, 0 good, 1 bad, 3 missing
  u3.bin   bad?: same name and size, other hashes (board/dumps/u3.bin)
  u6.bin   missing
  u7.bin   missing (board/dumps/u7.bin is blank: erased)
  u12.bin  missing
EOF
check "what is still to find, read back" 1 want.txt "" "$tool" --dat fix.dat board/dumps/u7.bin board/dumps/u3.bin
# The sets' kept records are used, and passed over when damaged.
[ -n "$(ls cache/romsig/*-set.index)" ] || fail "no set record kept"
for f in cache/romsig/*-set.index; do
  printf 'X' | dd of="$f" bs=1 seek=$(($(stat -c %s "$f") / 2)) conv=notrunc status=none
done
check "a board with damaged kept sets" 1 board-set.txt "" "$tool" --dat board.xml --roms board/sets board/dumps
echo "board/dumps/u12.bin  good: x.bin of other" >want.txt
printf '\nother (Other game): 1 ROM, 1 good\n' >>want.txt
check "a board all good" 0 want.txt "" "$tool" --dat board.xml board/dumps/u12.bin

# A pipe named twice gives its bytes once: the second is refused, not empty.
good_pm1 /dev/stdin
check "a pipe named twice" 2 want.txt "romsig-identify: /dev/stdin: given twice, and it can be read only once" \
  sh -c 'cat pm1.6e | "$0" --dat arcade.xml /dev/stdin /dev/stdin' "$tool"

# One file that cannot be read stops nothing: a damaged ROM set is named and
# passed over (status 2), the others still used; an image that only begins
# as a zip does is an image, as a dump and as a ROM set's.
python3 - <<'PY'
import hashlib, random, zipfile, zlib
rng = random.Random(44)
pk = b"PK\x03\x04" + bytes(rng.getrandbits(8) for _ in range(2044))
open("pk.bin", "wb").write(pk)
open("pk.xml", "w").write('<datafile><game name="pkgame"><rom name="pk.bin" size="%d" crc="%08x" sha1="%s"/></game></datafile>'
                          % (len(pk), zlib.crc32(pk), hashlib.sha1(pk).hexdigest()))
import os
os.makedirs("mixed-sets/loose", exist_ok=True)
open("mixed-sets/broken.zip", "wb").write(open("dumps.zip", "rb").read()[:200])
with zipfile.ZipFile("mixed-sets/bench.zip", "w") as z:
    z.writestr("pm1.6e", open("pm1.6e", "rb").read())
open("mixed-sets/loose/pk.bin", "wb").write(pk)
PY
printf 'pk.bin  good: pk.bin of pkgame\n\npkgame: 1 ROM, 1 good\n' >want.txt
check "a dump that begins as a zip does" 0 want.txt "" "$tool" --dat pk.xml pk.bin
"$tool" --roms mixed-sets pm1.6e pk.bin >out.txt 2>err.txt && rc=0 || rc=$?
[ "$rc" -eq 2 ] || fail "a damaged ROM set among good ones: status $rc"
grep -q '^romsig-identify: mixed-sets/broken.zip: ' err.txt || fail "the damaged ROM set is not named: $(cat err.txt)"
grep -q '^pm1.6e  good: pm1.6e of bench$' out.txt || fail "the good ROM set was not used: $(cat out.txt)"
grep -q '^pk.bin  good: pk.bin of loose$' out.txt || fail "an image beginning as a zip was no ROM set's: $(cat out.txt)"

# A kept indexes' folder planted as a symbolic link is not followed: nothing
# is written through it, and nothing there is cleaned away.
mkdir -p victim planted
touch -d '3 days ago' victim/old.index.keep
ln -s "$work/victim" planted/romsig
good_pm1 pm1.6e
XDG_CACHE_HOME="$work/planted" "$tool" --dat arcade.xml pm1.6e >out.txt 2>err.txt || true
diff -q want.txt out.txt >/dev/null || fail "a planted cache folder changed the answer"
[ -e victim/old.index.keep ] || fail "a planted cache folder's files were removed"
[ "$(ls victim)" = "old.index.keep" ] || fail "an index was kept through a planted link: $(ls victim)"

[ "$failures" -eq 0 ] || exit 1
echo "identify: every output and status as expected"
