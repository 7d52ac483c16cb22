#!/usr/bin/env bash
# romsig-sheet on a board's set as a zip, a 7z archive, a folder and images
# named one by one: every row's values against romsig's report of that ROM,
# the set's order, --per-bit and --tsv alike; unreadable files said and
# passed over.
#   sheet_e2e.sh ROMSIG_SHEET ROMSIG
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
romsig=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
tool_name=sheet
json_kind=romsig-sheet
. "$here/e2e_check.sh"

python3 - <<'PY'
import os, random, zipfile
rng = random.Random(42)
# The set's order in the zip is not the names' order; the folder lists by name.
roms = [("prg2.6f", 4096), ("prg1.6e", 4096), ("snd.u5", 2048), ("gfx-background-tiles.5h", 8192), ("col.7f", 32)]
os.makedirs("board", exist_ok=True)
with zipfile.ZipFile("board.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for name, size in roms:
        data = bytes(rng.getrandbits(8) for _ in range(size))
        z.writestr(name, data)
        open(os.path.join("board", name), "wb").write(data)
open("order.txt", "w").write("".join(n + "\n" for n, _ in roms))
PY
if command -v 7z >/dev/null; then (cd board && 7z a -bd -y ../board.7z prg2.6f prg1.6e snd.u5 gfx-background-tiles.5h col.7f >/dev/null); fi

# romsig's values of one file: size, CheckSum-16, CRC-32, 9010A, 9010, 9100, 9100 backwards.
report_row() {
  "$romsig" "$1" | awk '
    /^File Size/ {size = $4} /^CheckSum-16/ {sum = $3} /CRC-32 =/ {crc = $3}
    /^Fluke 9010 signature/ {f9010 = $5} /^Fluke 9010A/ {f9010a = $NF}
    /^Fluke 9100 signature =/ {f9100 = $7} /^Fluke 9100 signature backwards/ {back = $8}
    END {print size, sum, crc, f9010a, f9010, f9100, back}'
}
# The sheet's rows, a name and its values on one line (a long name's values under it).
sheet_rows() {
  awk 'NR > 2 && NF == 1 {name = $1; next} NR > 2 && NF == 7 {print name, $0; name = ""; next} NR > 2 {print}' |
    awk 'NF == 8 {print $1, $2, $3, $4, $5, $6, $7, $8}'
}
compare_sheet() {  # WHAT SHEET_FILE ORDER_FILE
  local what=$1 k=0
  while read -r name size sum crc a b c d; do
    k=$((k + 1))
    want_name=$(sed -n "${k}p" "$3")
    [ "$name" = "$want_name" ] || fail "$what: row $k is $name, not $want_name"
    [ "$size $sum $crc $a $b $c $d" = "$(report_row "board/$want_name")" ] || fail "$what: $name: $size $sum $crc $a $b $c $d"
  done < <(sheet_rows <"$2")
  [ "$k" -eq "$(wc -l <"$3")" ] || fail "$what: $k rows"
}

"$tool" board.zip >zip.txt || fail "the zip: status $?"
compare_sheet "the zip, in its order" zip.txt order.txt
sort order.txt >by-name.txt
"$tool" board >folder.txt || fail "the folder: status $?"
compare_sheet "the folder, by name" folder.txt by-name.txt
if [ -e board.7z ]; then
  "$tool" board.7z >7z.txt || fail "the 7z: status $?"
  7z l -ba -slt board.7z | sed -n 's/^Path = //p' >7z-order.txt
  compare_sheet "the 7z, in its order" 7z.txt 7z-order.txt
fi
(cd board && "$tool" prg2.6f prg1.6e snd.u5 gfx-background-tiles.5h col.7f) >images.txt || fail "the images: status $?"
compare_sheet "images named one by one" images.txt order.txt
[ "$(head -n 1 zip.txt)" = "board.zip: 5 ROMs" ] || fail "the zip's heading: $(head -n 1 zip.txt)"
[ "$(head -n 1 images.txt)" = "images: 5 ROMs" ] || fail "the images' heading: $(head -n 1 images.txt)"
[ -z "$(awk 'length > 80' zip.txt folder.txt images.txt)" ] || fail "wider than 80 columns"

# Each data line's signatures: romsig's report's columns.
"$tool" --per-bit board/snd.u5 >per-bit.txt
for bit in 0 1 2 3 4 5 6 7; do
  want=$("$romsig" board/snd.u5 | awk -v b="$bit" '$1 == "Bit" && $2 == b {print "D" b "  CatBox " $4 "  6502 NOP " $5 "  Fluke 9100 " $8}')
  grep -qx "  $want" per-bit.txt || fail "--per-bit D$bit: want '$want'"
done

# TSV: the same values, every ROM a line.
"$tool" --tsv --per-bit board.zip >sheet.tsv
[ "$(head -n 1 sheet.tsv | cut -f1-9)" = "$(printf 'set\trom\tsize\tchecksum16\tcrc32\tfluke9010a\tfluke9010\tfluke9100\tfluke9100_backwards')" ] ||
  fail "the TSV's header"
[ "$(tail -n +2 sheet.tsv | cut -f3-9 | tr '\t' ' ')" = "$(while read -r n; do report_row "board/$n"; done <order.txt)" ] ||
  fail "the TSV's values"
[ "$(head -n 1 sheet.tsv | tr '\t' '\n' | wc -l)" -eq 34 ] || fail "the TSV's per-bit columns"

# With the catalogue: its names and its order, a ROM it lists that no image
# is, an image it does not list.
python3 - <<'PY'
import hashlib, zlib
def rom(name, data):
    return '<rom name="%s" size="%d" crc="%08x" sha1="%s"/>' % (name, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest())
d = lambda n: open("board/" + n, "rb").read()
roms = rom("snd.5u", d("snd.u5")) + rom("p1.6e", d("prg1.6e")) + rom("p2.6f", d("prg2.6f")) + rom("col.7f", d("col.7f"))
roms += '<rom name="prom.8b" size="256" crc="0badf00d"/>'
open("board.xml", "w").write('<?xml version="1.0"?>\n<datafile><game name="pcb"><description>Board</description>%s'
                             '</game></datafile>\n' % roms)
PY
"$tool" --dat board.xml board.zip >dat.txt && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "--dat with a ROM missing: status $rc"
[ "$(head -n 1 dat.txt)" = "board.zip: pcb: 6 ROMs, 1 missing" ] || fail "--dat heading: $(head -n 1 dat.txt)"
printf '%s\n' snd.5u p1.6e p2.6f col.7f prom.8b gfx-background-tiles.5h >dat-order.txt
[ "$(awk 'NR > 2 && $0 !~ /^ / && NF != 0 {print $1}' dat.txt)" = "$(cat dat-order.txt)" ] ||
  fail "--dat order: $(cat dat.txt)"
grep -qx 'prom.8b           missing' dat.txt || fail "--dat: the missing ROM"
grep -qx '    not a ROM of pcb' dat.txt || fail "--dat: the image not in the set"
[ "$(grep -A0 '^p1.6e ' dat.txt | awk '{print $2, $3, $4, $5, $6, $7, $8}')" = "$(report_row board/prg1.6e)" ] ||
  fail "--dat: p1.6e's values are not prg1.6e's"
check "--dat, as JSON too" 1 dat.txt "" "$tool" --dat board.xml board.zip

# Trouble: said, passed over, the rest on the sheet.
"$tool" board.zip >want.txt
check "a missing file beside a set" 2 want.txt "romsig-sheet: no-such.bin: No such file or directory" \
  "$tool" board.zip no-such.bin
mkdir -p empty
check "an empty folder" 2 empty.txt "romsig-sheet: empty: no files" "$tool" empty
check "no set" 2 empty.txt "Usage: romsig-sheet [--dat PATH]... [--per-bit] [--tsv|--json] SET..." "$tool"
check "output to a full device" 2 /dev/null "romsig-sheet: write error: No space left on device" \
  sh -c '"$0" board.zip >/dev/full' "$tool"
# The JSON against its schema and the text.
check "the sheet, as JSON too" 0 zip.txt "" "$tool" board.zip

[ "$failures" -eq 0 ] || exit 1
echo "sheet: every case"
