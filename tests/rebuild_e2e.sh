#!/usr/bin/env bash
# romsig-identify --rebuild on a board of sixteen dumps read every way a set
# can be given back from, named as people write them, one of them another
# board's chip: the zips' members checked by SHA-1 against the catalogue,
# read back as good, the same bytes on a second run, the fixdat only what
# no dump gives back; and a set the emulator checks itself, where its
# catalogue lists a ROM whose bytes are known.
#   rebuild_e2e.sh ROMSIG_IDENTIFY
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CACHE_HOME="$work/cache"
tool_name=rebuild
. "$here/e2e_check.sh"

python3 - <<'PY'
import hashlib, random, zlib
rng = random.Random(41)
def blob(n): return bytes(rng.getrandbits(8) for _ in range(n))
def rev(b): return int("{:08b}".format(b)[::-1], 2)
roms = {}
def rom(name, data):
    roms[name] = data
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"/>' % (name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest())
even, odd = blob(2048), blob(2048)
prom = bytes(x & 0x0F for x in blob(256))
images = {n: blob(s) for n, s in (("a.1", 2048), ("b.2", 4096), ("c.3", 1024), ("d.4", 2048), ("e.5", 1024),
                                   ("f.6", 2048), ("g.7", 4096), ("h.8", 2048))}
more = {n: blob(s) for n, s in (("i.9", 2048), ("j.10", 2048), ("k.11", 2048), ("l.12", 1024), ("m.13", 1024))}
stray = blob(2048)
body = "".join(rom(n, d) for n, d in images.items()) + rom("prg.e", even) + rom("prg.o", odd) + rom("col.p", prom)
body += "".join(rom(n, d) for n, d in more.items())
open("board.xml", "w").write('<?xml version="1.0"?>\n<datafile><game name="board"><description>Board</description>%s'
                             '</game><game name="other"><description>Other</description>%s</game></datafile>\n'
                             % (body, rom("o.1", stray) + rom("o.2", blob(2048))))
i = images
open("a-twice.bin", "wb").write(i["a.1"] * 2)                       # read as a part twice its size
open("b-inverted.bin", "wb").write(bytes(x ^ 0xFF for x in i["b.2"]))
open("c-padded.bin", "wb").write(i["c.3"] + b"\xff" * 3072)         # padded to a larger part
open("d-reversed.bin", "wb").write(bytes(rev(x) for x in i["d.4"]))
open("e-top.bin", "wb").write(b"\xff" * 3072 + i["e.5"])            # at the top of a larger chip
open("f-swapped.bin", "wb").write(bytes(i["f.6"][k ^ 1] for k in range(2048)))
open("G.7.BIN", "wb").write(i["g.7"])                               # good as it is, named in capitals
open("h-d3.bin", "wb").write(bytes(x | 0x08 for x in i["h.8"]))     # a fault: not written
open("word.bin", "wb").write(bytes(b for pair in zip(even, odd) for b in pair))  # a 16-bit pair as one
open("col.p", "wb").write(bytes(x | 0xF0 for x in prom))            # a 4-bit PROM, upper nibble floating high
m = more
open("I.9.ROM", "wb").write(m["i.9"] * 2)                           # named as people write it, read twice its size
open("j.10", "wb").write(stray)                                     # a chip of another board in j.10's socket
open("L.12.bin", "wb").write(m["l.12"] * 4)                         # read as a part 4 times its size
open("m.13.bin", "wb").write(m["m.13"][:512])                       # cut short: not written
PY
dumps=(a-twice.bin b-inverted.bin c-padded.bin d-reversed.bin e-top.bin f-swapped.bin G.7.BIN h-d3.bin word.bin col.p
       I.9.ROM j.10 L.12.bin m.13.bin)

rc=0
"$tool" --dat board.xml --rebuild out --fixdat fix.dat "${dumps[@]}" >first.txt || rc=$?
[ "$rc" -eq 1 ] || fail "status $rc for a board with a bad chip"
sed -n '/^rebuilt /,$p' first.txt >rebuilt.txt
want <<'EOF'
rebuilt out/board.zip: 12 of 16 ROMs
  a.1    from a-twice.bin, read as a part 2 times its size, undone
  b.2    from b-inverted.bin, read inverted, undone
  c.3    from c-padded.bin, read padded with FF, undone
  d.4    from d-reversed.bin, read with D0-D7 reversed, undone
  e.5    from e-top.bin, read with FF before it, undone
  f.6    from f-swapped.bin, read byte-swapped, undone
  g.7    from G.7.BIN
  prg.e  from word.bin, read as the even bytes of a 16-bit pair, undone
  prg.o  from word.bin, read as the odd bytes of a 16-bit pair, undone
  col.p  from col.p, its low nibbles
  i.9    from I.9.ROM, read as a part 2 times its size, undone
  l.12   from L.12.bin, read as a part 4 times its size, undone
EOF
diff -u want.txt rebuilt.txt || fail "the rebuilt lines"
grep -qx "other: o.1 in j.10's place (a chip from another board?)" first.txt || fail "the other board's chip"
[ -z "$(awk 'length > 80' first.txt)" ] || fail "wider than 80 columns: $(awk 'length > 80' first.txt)"
# Every member the catalogue's ROM by SHA-1, in the set's order, and nothing else.
python3 - <<'PY' || fail "the rebuilt zip's members"
import hashlib, re, sys, zipfile
listed = re.findall(r'<rom name="([^"]+)" size="\d+" crc="[0-9a-f]+" sha1="([0-9a-f]+)"', open("board.xml").read())
written = [n for n, _ in listed if n not in ("h.8", "j.10", "k.11", "m.13", "o.1", "o.2")]
with zipfile.ZipFile("out/board.zip") as z:
    names = [m.filename for m in z.infolist()]
    if names != written:
        sys.exit("members %r, want %r" % (names, written))
    for name, sha1 in listed:
        if name in names and hashlib.sha1(z.read(name)).hexdigest() != sha1:
            sys.exit("%s is not the catalogue's" % name)
    if any(m.date_time != (1980, 1, 1, 0, 0, 0) for m in z.infolist()):
        sys.exit("a member not dated 1980-01-01")
PY
printf 'out/board.zip:%s\n' a.1 b.2 c.3 d.4 e.5 f.6 g.7 prg.e prg.o col.p i.9 l.12 >members.txt
{ "$tool" --tsv --dat board.xml out/board.zip || true; } | awk -F'\t' 'NR > 1 && $4 != "missing" { print $1 "\t" $4 }' >read-back.txt
[ "$(cut -f2 read-back.txt | sort -u)" = good ] && [ "$(cut -f1 read-back.txt)" = "$(cat members.txt)" ] ||
  fail "the rebuilt zip read back: $(cat read-back.txt)"
# The fixdat: the board's ROMs no dump gives back (a bad read, the socket of
# the other board's chip, one not dumped, one cut short), nothing else: not
# the other board's set, and no other.zip written.
grep -o '<rom name="[^"]*"' fix.dat | cut -d'"' -f2 | tr '\n' ' ' >fix-roms.txt || true
[ "$(cat fix-roms.txt)" = 'h.8 j.10 k.11 m.13 ' ] || fail "the fixdat lists $(cat fix-roms.txt)"
[ "$(ls out)" = board.zip ] || fail "rebuilt $(ls out)"
# The same dumps give the same bytes.
cp out/board.zip first.zip
"$tool" --dat board.xml --rebuild out "${dumps[@]}" >/dev/null || true
cmp -s first.zip out/board.zip || fail "a second run wrote other bytes"
# Never through a link, never over an input, never outside DIR.
mkdir -p linked && ln -s "$work/G.7.BIN" linked/board.zip
check "a set's zip onto a symbolic link" 2 /dev/null "romsig-identify: linked/board.zip: is a symbolic link, not followed" \
  sh -c '"$0" --dat board.xml --rebuild linked G.7.BIN >/dev/null' "$tool"
cmp -s G.7.BIN linked/board.zip || fail "the link's file was written over"
: >plain-file
check "a rebuild folder that is a file" 2 /dev/null "romsig-identify: plain-file: File exists" \
  sh -c '"$0" --dat board.xml --rebuild plain-file G.7.BIN >/dev/null' "$tool"
check "--rebuild with --write-dat" 2 /dev/null "$(printf 'Usage: romsig-identify [--dat PATH]... [--roms PATH]... [--long|--tsv|--json]\n                       [--fixdat OUT] [--rebuild DIR] FILE...\n       romsig-identify --write-dat NAME FILE...')" \
  "$tool" --write-dat x --rebuild out G.7.BIN

# A 16-bit pair dumped as one word image, its bytes swapped: the emulator's
# catalogue places each chip at its offset, which tells the swap; both
# chips are given back, the second run from the kept index alike.
python3 - <<'PY'
import hashlib, random, zlib
rng = random.Random(43)
even, odd = bytes(rng.getrandbits(8) for _ in range(2048)), bytes(rng.getrandbits(8) for _ in range(2048))
def rom(name, data, offset):
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s" region="maincpu" offset="%s"/>' % (
        name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest(), offset)
open("pair.xml", "w").write('<mame><machine name="pair"><description>Pair</description>%s%s</machine></mame>\n'
                            % (rom("prg0e.3c", even, "0"), rom("prg0o.3d", odd, "1")))
open("swapped.bin", "wb").write(bytes(b for pair in zip(odd, even) for b in pair))
PY
want <<'EOF'
swapped.bin  read as a 16-bit pair, byte-swapped (the odd chip):
               prg0o.3d of pair
    the two chips' bytes swapped: split it the other way
swapped.bin  read as a 16-bit pair, byte-swapped (the even chip):
               prg0e.3c of pair
    the two chips' bytes swapped: split it the other way

pair (Pair): 2 ROMs, 0 good, 2 read another way
  prg0e.3c  read as a 16-bit pair, byte-swapped (the even chip) (swapped.bin)
  prg0o.3d  read as a 16-bit pair, byte-swapped (the odd chip) (swapped.bin)

rebuilt pair-out/pair.zip: 2 of 2 ROMs
  prg0e.3c  from swapped.bin, read as a 16-bit pair, byte-swapped
              (the even chip), undone
  prg0o.3d  from swapped.bin, read as a 16-bit pair, byte-swapped
              (the odd chip), undone
EOF
check "a swapped word dump" 1 want.txt "" "$tool" --dat pair.xml --rebuild pair-out swapped.bin
check "a swapped word dump, from the kept index" 1 want.txt "" "$tool" --dat pair.xml --rebuild pair-out swapped.bin

# The emulator's own check, where it is installed: its catalogue lists
# astron's pr-5276.bin as the bytes 00-1F, which a dump of twice its size gives back.
mame=$(command -v mame || echo /usr/games/mame)
if [ -x "$mame" ]; then
  "$mame" -listxml astron >astron.xml 2>/dev/null
  python3 -c 'open("pr-5276.bin", "wb").write(bytes(range(32)) * 2)'
  "$tool" --dat astron.xml --rebuild mame-out pr-5276.bin >astron.txt || true
  grep -qx '  pr-5276.bin  from pr-5276.bin, read as a part 2 times its size, undone' astron.txt || fail "astron not rebuilt: $(cat astron.txt)"
  "$mame" -verifyroms astron -rompath mame-out >verify.txt 2>&1 || true
  if grep -q 'pr-5276' verify.txt || ! grep -q 'astron' verify.txt; then
    fail "the emulator does not take the rebuilt pr-5276.bin: $(cat verify.txt)"
  fi
else
  echo "rebuild: the emulator is not installed; its check is left out"
fi

[ "$failures" -eq 0 ] || exit 1
echo "rebuild: every set given back as the catalogue lists it"
