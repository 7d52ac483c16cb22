#!/usr/bin/env bash
# romsig-fault run as a user would: faults planted here in a known-good
# image, the values a tester would read taken from romsig's report of the
# image each gives, and the fault named back from them, whole output and
# status; nothing found, bad values and files.
#   fault_e2e.sh ROMSIG_FAULT ROMSIG
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
romsig=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
tool_name=fault
json_kind=romsig-fault
. "$here/e2e_check.sh"

python3 - <<'PY'
import random
rng = random.Random(42)
good = bytes(rng.getrandbits(8) for _ in range(4096))
open("u3.bin", "wb").write(good)
open("d3-low.bin", "wb").write(bytes(b & ~0x08 for b in good))                  # D3 stuck at 0
open("a11-low.bin", "wb").write(bytes(good[a & ~0x800] for a in range(4096)))    # A11 stuck at 0
open("unselected.bin", "wb").write(b"\xff" * 4096)                                # the chip never selected
# A5 stuck at 1 and D6 inverted at once.
open("two.bin", "wb").write(bytes(good[a | 0x20] ^ 0x40 for a in range(4096)))
PY
# A value of romsig's report of FILE: the line's last field; a data line's
# CatBox (4) or 6502 NOP (5) signature.
value() { "$romsig" "$1" | grep -F "$2" | awk '{print $NF}'; }
bit() { "$romsig" "$1" | grep "^Bit $2 =" | awk '{print $'"$3"'}'; }

f9010a=$(value d3-low.bin "Fluke 9010A")
want <<EOF2
$f9010a = the Fluke 9010A signature of u3.bin with D3 stuck at 0
    the chip's output or the board's bus: check the line with the chip out
EOF2
out=$("$tool" u3.bin "$f9010a" || true)
# Pairs of two faults that also give it by chance follow on one line.
printf '%s\n' "$out" | head -n 2 >got.txt
diff -u want.txt got.txt || fail "D3 stuck at 0 from its Fluke 9010A signature"

crc16=$(value a11-low.bin "CRC-16 =")
sum=$(value a11-low.bin "CheckSum-16")
want <<EOF2
$crc16 = the CRC-16 of u3.bin with A11 stuck at 0
$sum = the CheckSum-16 of u3.bin with A11 stuck at 0
    the board's address line or the chip's input: check it with the chip out
$crc16 = the CRC-16 of u3.bin with a 2532 read as a 2732
$sum = the CheckSum-16 of u3.bin with a 2532 read as a 2732
    the programmer's setting: set it to the chip's part
EOF2
check "A11 stuck at 0 from two values" 0 want.txt "" "$tool" u3.bin "0x$crc16" "$sum"

catbox=$(bit a11-low.bin 3 4)
nop=$(bit a11-low.bin 3 5)
want <<EOF2
D3=$catbox = the CatBox signature on D3 of u3.bin with A11 stuck at 0
D3=$nop = the 6502 NOP signature on D3 of u3.bin with A11 stuck at 0
    the board's address line or the chip's input: check it with the chip out
D3=$catbox = the CatBox signature on D3 of u3.bin with a 2532 read as a 2732
D3=$nop = the 6502 NOP signature on D3 of u3.bin with a 2532 read as a 2732
    the programmer's setting: set it to the chip's part
EOF2
check "one data line's signatures, in the report's characters" 0 want.txt "" "$tool" u3.bin "D3=$catbox" "D3=$nop"

f9100=$(value unselected.bin "Fluke 9100 signature =")
crc32=$(value unselected.bin "CRC-32")
want <<EOF2
$f9100 = the Fluke 9100 signature of u3.bin with all FF
$crc32 = the CRC-32 of u3.bin with all FF
    the chip is never selected: check its /CE and the decoder
EOF2
check "the chip never selected" 0 want.txt "" "$tool" u3.bin "$f9100" "$crc32"

a=$(value two.bin "Fluke 9010A")
b=$(value two.bin "CRC-16 =")
want <<EOF2
no single fault gives $a and $b;
      two together do, 1 way of 45,709 (almost none would by chance)
$a = the Fluke 9010A signature of u3.bin with A5 stuck at 1 and D6 inverted
$b = the CRC-16 of u3.bin with A5 stuck at 1 and D6 inverted
EOF2
check "two faults at once" 0 want.txt "" "$tool" u3.bin "$a" "$b"

printf 'no single or double fault gives 0123ABCD (46,307 tried)\n' >want.txt
check "nothing gives it" 1 want.txt "" "$tool" u3.bin 0123ABCD

# Trouble.
check "no value" 2 empty.txt "Usage: romsig-fault [--json] GOOD VALUE..." "$tool" u3.bin
check "a value that is not hex" 2 empty.txt "romsig-fault: 34U0: not hex" "$tool" u3.bin 34U0
check "a data line past D7" 2 empty.txt "romsig-fault: D8=1234: no data line D0-D7 before '='" "$tool" u3.bin D8=1234
check "a missing image" 2 empty.txt "romsig-fault: no-such.bin: No such file or directory" "$tool" no-such.bin B72D
: >empty.bin
check "an empty image" 2 empty.txt "romsig-fault: empty.bin: empty file" "$tool" empty.bin B72D
check "output to a full device" 2 /dev/null "romsig-fault: write error: No space left on device" \
  sh -c '"$0" u3.bin 0123ABCD >/dev/full' "$tool"

[ "$failures" -eq 0 ] || exit 1
echo "fault: every case"
