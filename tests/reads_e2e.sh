#!/usr/bin/env bash
# romsig-reads run as a user would: reads of one chip made here from one
# image, and every output and status whole.
#   reads_e2e.sh ROMSIG_READS ROMSIG
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
romsig=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import random
rng = random.Random(81)
g = bytearray(rng.randbytes(8192))
for at in (0x0123, 0x0456, 0x1000):
    g[at] = 0x00
open("r1.bin", "wb").write(g)
open("r2.bin", "wb").write(g)
open("r3.bin", "wb").write(g)
weak = bytearray(g)
weak[0x0123], weak[0x0456], weak[0x1000] = 0x20, 0x01, 0x81
open("weak.bin", "wb").write(weak)
other = bytearray(g)
other[0x0123], other[0x0456] = 0x10, 0x02
open("other.bin", "wb").write(other)
open("half.bin", "wb").write(g[:4096])
big = bytearray(rng.randbytes((2 << 20) + 3))
open("big1.bin", "wb").write(big)
big[(1 << 20) + 5] ^= 0x04
open("big2.bin", "wb").write(big)
PY

tool_name=reads
json_kind=romsig-reads
. "$here/e2e_check.sh"

echo "3 reads of 8192 bytes: identical" >want.txt
check "identical reads" 0 want.txt "" "$tool" r1.bin r2.bin r3.bin
# One file given twice, or under a second name, is one read.
ln weak.bin weak-link.bin
check "a read given twice" 2 empty.txt "romsig-reads: weak.bin: the same file as read 2, one read given twice" \
  "$tool" --vote twice.bin r1.bin weak.bin weak.bin
check "a read and its hard link" 2 empty.txt "romsig-reads: weak-link.bin: the same file as read 2, one read given twice" \
  "$tool" r1.bin weak.bin weak-link.bin
[ ! -e twice.bin ] || fail "a vote of one read given twice was written"
want <<'OUT'
3 reads of 8192 bytes: 3 bytes unstable (4 bits), read 2 differs most
charge loss in a weak EPROM: each unstable bit is 1 in some reads, 0 in most
re-read it, read it cold, or reprogram it
0x0123: D5 (reads 1 and 3 say 0, read 2 says 1)
0x0456: D0 (reads 1 and 3 say 0, read 2 says 1)
0x1000: D0 and D7 (reads 1 and 3 say 0, read 2 says 1)
OUT
check "charge loss in one read" 1 want.txt "" "$tool" r1.bin weak.bin r2.bin
want <<'OUT'
read 2 is 4096 bytes, read 1 is 8192
3 reads of 4096 bytes in common: identical
OUT
check "sizes that differ" 1 want.txt "" "$tool" r1.bin half.bin r2.bin
want <<'OUT'
2 reads of 2097155 bytes: 1 byte unstable (1 bit)
scattered: weak cells
0x100005: D2 (read 1 says 0, read 2 says 1)
OUT
sed -i "s/D2 (read 1 says 0, read 2 says 1)/$(python3 -c '
b = open("big1.bin", "rb").read()[(1 << 20) + 5]
print("D2 (read 1 says %d, read 2 says %d)" % ((b >> 2) & 1, 1 - ((b >> 2) & 1)))')/" want.txt
check "reads past one window" 1 want.txt "" "$tool" big1.bin big2.bin
echo "2 reads of 8192 bytes: identical" >want.txt
check "a read from a pipe" 0 want.txt "" sh -c 'cat r1.bin | "$0" /dev/stdin r2.bin' "$tool"

# The vote: the image most reads agree on, written and reported as romsig reports it.
"$romsig" r1.bin | sed 's/^File Name = r1.bin$/File Name = voted.bin/' >report.txt
{ "$tool" r1.bin weak.bin r2.bin || true; cat report.txt; } >want.txt
check "a vote" 1 want.txt "" "$tool" --vote voted.bin r1.bin weak.bin r2.bin
cmp -s voted.bin r1.bin || { echo "reads: the vote is not the majority image"; failures=$((failures + 1)); }
"$romsig" voted.bin | diff -q - report.txt >/dev/null || { echo "reads: the vote's report is not romsig's"; failures=$((failures + 1)); }
# With read 1 the one that is wrong, the vote and its report are still the majority's.
"$romsig" r1.bin | sed 's/^File Name = r1.bin$/File Name = voted1.bin/' >report1.txt
{ "$tool" weak.bin r1.bin r2.bin || true; cat report1.txt; } >want.txt
check "a vote with read 1 wrong" 1 want.txt "" "$tool" --vote voted1.bin weak.bin r1.bin r2.bin
cmp -s voted1.bin r1.bin || fail "the vote with read 1 wrong is not the majority image"
want <<'OUT'
3 reads of 8192 bytes: 3 bytes unstable (6 bits), read 3 differs most
scattered: weak cells
0x0123: D4 (reads 1 and 3 say 0, read 2 says 1);
        D5 (reads 1 and 2 say 0, read 3 says 1)
0x0456: D0 (reads 1 and 2 say 0, read 3 says 1);
        D1 (reads 1 and 3 say 0, read 2 says 1)
0x1000: D0 and D7 (reads 1 and 2 say 0, read 3 says 1)
0x0123: undecided (read 1 says 00, read 2 says 10, read 3 says 20)
0x0456: undecided (read 1 says 00, read 2 says 02, read 3 says 01)
undecided.bin not written: 2 bytes undecided
OUT
check "a vote with undecided bytes" 1 want.txt "" "$tool" --vote undecided.bin r1.bin other.bin weak.bin
[ -z "$(ls | grep undecided)" ] || { echo "reads: an undecided vote left $(ls | grep undecided)"; failures=$((failures + 1)); }

# Trouble.
check "a vote of two reads" 2 empty.txt "romsig-reads: --vote needs three reads or more" \
  "$tool" --vote v.bin r1.bin r2.bin
cp r1.bin keep.bin
check "a vote over one of the reads" 2 empty.txt "romsig-reads: keep.bin: is read 1, not written over" \
  "$tool" --vote keep.bin keep.bin weak.bin r2.bin
cmp -s keep.bin r1.bin || { echo "reads: a read was written over"; failures=$((failures + 1)); }
check "a missing read" 2 empty.txt "romsig-reads: nope.bin: No such file or directory" "$tool" r1.bin nope.bin
# What is at OUT and not the tool's is never replaced: a device is written
# into, a symbolic link is not followed, and a name of any length fits.
"$tool" --vote /dev/null r1.bin weak.bin r2.bin >/dev/null || true
[ -c /dev/null ] || fail "the vote replaced /dev/null"
{ "$tool" r1.bin weak.bin r2.bin || true; } >vote-full.txt
check "a vote into a full device" 2 vote-full.txt "romsig-reads: /dev/full: No space left on device" \
  "$tool" --vote /dev/full r1.bin weak.bin r2.bin
ln -s r2.bin link.bin
check "a vote onto a symbolic link" 2 empty.txt "romsig-reads: link.bin: is a symbolic link, not followed" \
  "$tool" --vote link.bin r1.bin weak.bin other.bin
cmp -s r2.bin "$(readlink -f link.bin)" && [ -L link.bin ] || fail "the symbolic link or its file changed"
long=$(printf 'v%.0s' $(seq 1 251)).bin
"$tool" --vote "$long" r1.bin weak.bin r2.bin >/dev/null || true
cmp -s "$long" r1.bin || fail "a vote named in 255 bytes was not written"

# A read that never ends is read as far as the longest file of the others.
timeout 20 "$tool" r1.bin /dev/zero >zero.txt && rc=0 || rc=$?
[ "$rc" -eq 1 ] && head -n 1 zero.txt | grep -q '^2 reads of 8192 bytes: ' || fail "a read of /dev/zero: status $rc"
# Three reads of three chips are no reads of one chip, whatever their majorities.
python3 -c '
import random
for k in range(3):
    rng = random.Random(k)
    open("chip%d.bin" % k, "wb").write(bytes(rng.getrandbits(8) for _ in range(4096)))'
"$tool" chip0.bin chip1.bin chip2.bin >chips.txt || true
sed -n 2p chips.txt | grep -qx 'the reads differ in most bytes: not the same chip, or seated differently' ||
  fail "three chips' reads: $(sed -n 2p chips.txt)"

check "one read" 2 empty.txt "Usage: romsig-reads [--vote OUT] [--json] READ READ..." "$tool" r1.bin
check "a pipe given twice" 2 empty.txt "romsig-reads: /dev/stdin: given twice, and it can be read only once" \
  sh -c 'cat r1.bin | "$0" /dev/stdin /dev/stdin' "$tool"
printf 'romsig-reads 1.0.0\n' >want.txt
check "--version" 0 want.txt "" "$tool" --version
"$tool" --help | head -n 1 | grep -qx 'Usage: romsig-reads \[--vote OUT\] \[--json\] READ READ...' ||
  { echo "reads: --help"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "reads: every output and status as expected"
