#!/usr/bin/env bash
# romsig-compare --json on every comparison the suite keeps, and on the
# misreads it finds: valid against its schema, the same status as the text,
# and the text what its values and words make.
#   compare_json.sh ROMSIG_COMPARE
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/data/compare/*.bin "$work"
cd "$work"
python3 - <<'PY'
import random
rng = random.Random(39)
g = open("good.bin", "rb").read()
open("blank.bin", "wb").write(b"\xff" * len(g))
open("inverted.bin", "wb").write(bytes(x ^ 0xFF for x in g))
open("half.bin", "wb").write(g[len(g) // 2:])
open("half-d3.bin", "wb").write(bytes(x | 0x08 for x in g[len(g) // 2:]))
# The files the other way round: the dump given first.
open("u7.rom", "wb").write(bytes(x | 0x08 for x in g))
open("u7-good.bin", "wb").write(g)
open("odd.bin", "wb").write(g[1::2])
open("padded.bin", "wb").write(g + b"\x00" * 100)
open("shorted.bin", "wb").write(bytes((x & ~0x06) | (0x06 if x & 0x06 == 0x06 else 0) for x in g))
open("empty.bin", "wb").write(b"")
open("cut.bin", "wb").write(g[:700])
open("cut-ff.bin", "wb").write(g[:768] + b"\xff" * (len(g) - 768))
# A 4 KiB image read by a programmer set to the other 24-pin part, and a
# 2 KiB one read set to a part twice its size.
r = bytes(rng.randrange(256) for _ in range(4096))
open("u5.rom", "wb").write(r)
open("u5-as-2732.bin", "wb").write(r[:2048] * 2)
open("u5-as-2532.bin", "wb").write(r[2048:] + b"\xff" * 2048)
open("u6.rom", "wb").write(r[:2048])
open("u6-as-2732.bin", "wb").write(r[:2048] * 2)
PY
failures=0
for dump in *.bin; do
  good=good.bin
  case $dump in u5-*) good=u5.rom ;; u6-*) good=u6.rom ;; u7-*) good=u7.rom ;; esac
  rc=0
  "$tool" "$good" "$dump" >text.txt || rc=$?
  json_rc=0
  "$tool" --json "$good" "$dump" >out.json || json_rc=$?
  if [ "$rc" -ne "$json_rc" ] || ! python3 "$here/json_agree.py" romsig-compare text.txt out.json; then
    echo "compare --json: $dump: status $json_rc, text $rc"
    failures=$((failures + 1))
  fi
done
# Images of 1 MiB or more are seen in place, mapped: the whole output is
# what the same bytes give through a pipe, which is read into memory.
python3 - <<'PY'
import random
rng = random.Random(40)
g = bytes(rng.randrange(256) for _ in range((2 << 20) + 3))
open("big.rom", "wb").write(g)
open("big-d3.rom", "wb").write(bytes(x | 0x08 for x in g))
PY
rc=0
"$tool" big.rom big-d3.rom >mapped.txt || rc=$?
pipe_rc=0
cat big-d3.rom | "$tool" big.rom /dev/stdin | sed 's#/dev/stdin#big-d3.rom#g' >read.txt || pipe_rc=$?
if [ "$rc" -ne 1 ] || [ "$pipe_rc" -ne 1 ] || ! cmp -s mapped.txt read.txt || ! grep -qx "D3 stuck at 1" mapped.txt; then
  echo "compare: a 2 MiB pair mapped: status $rc, through a pipe $pipe_rc"
  diff mapped.txt read.txt | head
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "compare --json: every comparison valid and as its text says"
