#!/usr/bin/env bash
# romsig-sum run as a user would, against sums and CRCs computed here one
# bit at a time from the catalogue's parameters: the whole table of each
# image, where it keeps its own checksum, and every line a number finds.
#   sum_e2e.sh ROMSIG_SUM ROMSIG
set -euo pipefail
here=$(dirname "$(realpath "$0")")
tool=$(realpath "$1")
romsig=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

tool_name=sum
json_kind=romsig-sum
. "$here/e2e_check.sh"

python3 - "$tool" "$romsig" <<'PY'
import random, struct, subprocess, sys

tool, romsig = sys.argv[1], sys.argv[2]
rng = random.Random(91)

REVERSED = [int("{:08b}".format(b)[::-1], 2) for b in range(256)]
TABLES = {}

def table(width, poly):
    # Each byte's eight steps, one bit at a time, as the catalogue defines them.
    if (width, poly) not in TABLES:
        mask, rows = (1 << width) - 1, []
        for b in range(256):
            reg = b << (width - 8)
            for _ in range(8):
                reg = ((reg << 1) ^ poly) & mask if reg & (1 << (width - 1)) else (reg << 1) & mask
            rows.append(reg)
        TABLES[(width, poly)] = rows
    return TABLES[(width, poly)]

def crc(data, width, poly, init, refin, xorout):
    mask, rows, reg = (1 << width) - 1, table(width, poly), init
    for b in data:
        if refin:
            b = REVERSED[b]
        reg = ((reg << 8) & mask) ^ rows[((reg >> (width - 8)) ^ b) & 0xFF]
    if refin:
        reg = int("{:0{w}b}".format(reg, w=width)[::-1], 2)
    return reg ^ xorout

def cksum(data):
    n, tail = len(data), b""
    while n:
        tail += bytes([n & 0xFF])
        n >>= 8
    return crc(data + tail, 32, 0x04C11DB7, 0, False, 0xFFFFFFFF)

models = [
    ("CRC-16/ARC", 16, 0x8005, 0, True, 0), ("CRC-16/IBM-3740", 16, 0x1021, 0xFFFF, False, 0),
    ("CRC-16/XMODEM", 16, 0x1021, 0, False, 0), ("CRC-16/KERMIT", 16, 0x1021, 0, True, 0),
    ("CRC-16/MODBUS", 16, 0x8005, 0xFFFF, True, 0), ("CRC-16/IBM-SDLC", 16, 0x1021, 0xFFFF, True, 0xFFFF),
    ("CRC-16/UMTS", 16, 0x8005, 0, False, 0), ("CRC-16/DNP", 16, 0x3D65, 0, True, 0xFFFF),
    ("CRC-16/GENIBUS", 16, 0x1021, 0xFFFF, False, 0xFFFF),
    ("CRC-32/ISO-HDLC", 32, 0x04C11DB7, 0xFFFFFFFF, True, 0xFFFFFFFF),
    ("CRC-32/BZIP2", 32, 0x04C11DB7, 0xFFFFFFFF, False, 0xFFFFFFFF),
    ("CRC-32/MPEG-2", 32, 0x04C11DB7, 0xFFFFFFFF, False, 0), ("CRC-32/CKSUM", 32, 0x04C11DB7, 0, False, 0xFFFFFFFF),
]

def words(d, big):
    d = d + b"\0" * (len(d) % 2)
    return [(d[i] << 8 | d[i + 1]) if big else (d[i] | d[i + 1] << 8) for i in range(0, len(d), 2)]

def kinds(d):
    s = sum(d)
    out = []
    for w in (8, 16, 32):
        m = (1 << w) - 1
        out += [("%d-bit sum" % w, w, s & m), ("negated %d-bit sum" % w, w, -s & m), ("complemented %d-bit sum" % w, w, ~s & m)]
    out += [("16-bit sum of little-endian words", 16, sum(words(d, False)) & 0xFFFF),
            ("16-bit sum of big-endian words", 16, sum(words(d, True)) & 0xFFFF),
            ("32-bit sum of little-endian words", 32, sum(words(d, False)) & 0xFFFFFFFF),
            ("32-bit sum of big-endian words", 32, sum(words(d, True)) & 0xFFFFFFFF)]
    x = 0
    for b in d:
        x ^= b
    xw = 0
    for v in words(d, False):
        xw ^= v
    out += [("8-bit XOR", 8, x), ("16-bit XOR of little-endian words", 16, xw)]
    for name, w, poly, init, refin, xorout in models[:13]:
        out.append((name, w, crc(d, w, poly, init, refin, xorout)))
    out.append(("cksum (POSIX, with the length)", 32, cksum(d)))
    out.append(("CRC-32/JAMCRC", 32, crc(d, 32, 0x04C11DB7, 0xFFFFFFFF, True, 0)))
    out.append(("CRC-32/ISCSI", 32, crc(d, 32, 0x1EDC6F41, 0xFFFFFFFF, True, 0xFFFFFFFF)))
    return out

def hexv(v, w):
    return "%0*X" % (w // 4, v)

def fluke(d, name):
    open(name, "wb").write(d)
    report = subprocess.run([romsig, name], capture_output=True, text=True).stdout
    field = lambda label: [l.split()[-1] for l in report.splitlines() if l.startswith(label)][0]
    return [("Fluke 9010 signature", field("Fluke 9010 signature")), ("Fluke 9010A signature", field("Fluke 9010A")),
            ("Fluke 9100 signature", field("Fluke 9100 signature =")),
            ("Fluke 9100 signature backwards", field("Fluke 9100 signature backwards"))]

def width_of(n):
    w = 4
    while w < 16 and (n - 1) >> (4 * w):
        w += 1
    return w

def ranges(d, name):
    n, aw = len(d), width_of(len(d))
    out = []
    for parts in (1, 2, 4, 8):
        for k in range(parts):
            s, e = k * n // parts, (k + 1) * n // parts
            for cut in (0, 1, 2, 4):
                if e <= s + cut:
                    continue
                words_ = name if parts == 1 and cut == 0 else "bytes 0x%0*X-0x%0*X of %s" % (aw, s, aw, e - cut - 1, name)
                out.append((words_, d[s:e - cut], parts == 1 and cut == 0))
    for label, part in (("even", d[0::2]), ("odd", d[1::2])):
        for cut in (0, 1, 2, 4):
            if len(part) <= cut:
                continue
            words_ = "the %s bytes of %s" % (label, name) + ("" if cut == 0 else " but the last one" if cut == 1 else " but the last %d" % cut)
            out.append((words_, part[:len(part) - cut], cut == 0))
    return out

def expected_table(d, name):
    lines = ["%s: %d bytes" % (name, len(d)), "%-34s %10s %10s %10s" % ("", "whole", "even", "odd")]
    cols = [kinds(d), kinds(d[0::2]), kinds(d[1::2])]
    flukes = [fluke(d, "w.bin"), fluke(d[0::2], "e.bin"), fluke(d[1::2], "o.bin")]
    for row in range(len(cols[0])):
        lines.append("%-34s" % cols[0][row][0] + "".join(" %10s" % hexv(c[row][2], c[row][1]) for c in cols))
    for row in range(4):
        lines.append("%-34s" % flukes[0][row][0] + "".join(" %10s" % f[row][1] for f in flukes))
    n, aw = len(d), width_of(len(d))
    for kname, w, _ in kinds(d):
        if w < 16 or n < w // 4:
            continue
        b = w // 8
        v = [k for k in kinds(d[:n - b]) if k[0] == kname][0][2]
        tail = d[n - b:]
        for order, stored in (("little-endian", int.from_bytes(tail, "little")), ("big-endian", int.from_bytes(tail, "big"))):
            if v == stored:
                lines.append("%s holds its own checksum: the %s of 0x%0*X-0x%0*X, stored %s at 0x%0*X"
                             % (name, kname, aw, 0, aw, n - b - 1, order, aw, n - b))
                break
    for kname, w, v in kinds(d):
        if kname in ("8-bit sum", "16-bit sum", "16-bit sum of little-endian words", "16-bit sum of big-endian words") \
                and v in (0, (1 << w) - 1):
            lines.append("%s: the %s of the whole image is %s" % (name, kname, hexv(v, w)))
    return "\n".join(lines) + "\n"

KNOWN = {}

def every_value(d, name):
    # Each range with every kind's value over it, worked out once per image.
    if name not in KNOWN:
        rows = []
        for words_, part, whole in ranges(d, name):
            ks = [(k[0], k[1], int(k[2])) for k in kinds(part)]
            if whole:
                ks += [(f[0], 16, int(f[1], 16)) for f in fluke(part, "f.bin")]
            rows.append((words_, ks))
        KNOWN[name] = rows
    return KNOWN[name]

def expected_found(d, name, value, w):
    lines, tried = [], 0
    shown = hexv(value, w)
    for words_, ks in every_value(d, name):
        for kname, kw, v in ks:
            if kw != w:
                continue
            tried += 1
            swapped = int.from_bytes(v.to_bytes(w // 8, "little"), "big") if w > 8 else None
            if v == value:
                lines.append("%s = the %s of %s" % (shown, kname, words_))
            elif swapped == value:
                lines.append("%s = the %s of %s, written byte-swapped" % (shown, kname, words_))
    return lines, tried

failures = 0
def unwrapped(text):
    # A line too wide for 80 columns goes on over the next lines, indented by
    # 5 or more and past it; the table's heading is no such line.
    lines = []
    heading = "%-34s %10s %10s %10s" % ("", "whole", "even", "odd")
    for line in text.splitlines():
        lead = len(line) - len(line.lstrip(" "))
        last = len(lines[-1]) - len(lines[-1].lstrip(" ")) if lines else 0
        if lines and line != heading and lead >= max(5, last + 2):
            lines[-1] += " " + line.lstrip(" ")
        else:
            lines.append(line)
    return "".join(line + "\n" for line in lines)

def check(what, args, want, status):
    run = subprocess.run([tool] + args, capture_output=True, text=True)
    global failures
    wide = [line for line in run.stdout.splitlines() if len(line) > 80]
    if wide:
        failures += 1
        print("sum: %s: wider than 80 columns: %r" % (what, wide))
    if unwrapped(run.stdout) != want or run.returncode != status or run.stderr:
        failures += 1
        print("sum: %s: status %d, stderr %r" % (what, run.returncode, run.stderr))
        import difflib
        sys.stdout.writelines(difflib.unified_diff(want.splitlines(True), run.stdout.splitlines(True)))

# Images with a checksum of their own in each place, and odd sizes.
body = bytearray(rng.randbytes(8190))
images = {
    "le16.bin": bytes(body + struct.pack("<H", sum(body) & 0xFFFF)),
    "be16.bin": bytes(body + struct.pack(">H", crc(body, 16, 0x1021, 0xFFFF, False, 0))),
    "crc32.bin": bytes(body[:8188] + struct.pack("<I", crc(body[:8188], 32, 0x04C11DB7, 0xFFFFFFFF, True, 0xFFFFFFFF))),
    "zero8.bin": bytes(body[:4095] + bytes([-sum(body[:4095]) & 0xFF])),
    "odd.bin": bytes(rng.randbytes(1001)),
    "tiny.bin": b"\x12\x34\x56",
}
for name, d in images.items():
    open(name, "wb").write(d)
for name, d in images.items():
    check("the table of " + name, [name], expected_table(d, name), 0)

# Numbers found in each kind of range, and byte-swapped.
d = images["le16.bin"]
picks = [("16-bit sum of bytes 0-8189", sum(d[:8190]) & 0xFFFF, 16),
         ("a CRC-16 of the third quarter", crc(d[4096:6144], 16, 0x8005, 0, True, 0), 16),
         ("a CRC-32 of the odd bytes less 4", crc(d[1::2][:-4], 32, 0x1EDC6F41, 0xFFFFFFFF, True, 0xFFFFFFFF), 32),
         ("a CRC-32 written byte-swapped", int.from_bytes(crc(d[:1024], 32, 0x04C11DB7, 0xFFFFFFFF, False, 0).to_bytes(4, "little"), "big"), 32),
         ("an 8-bit XOR", d[0] ^ d[1], 8)]
for what, value, w in picks:
    lines, tried = expected_found(d, "le16.bin", value, w)
    if not lines:
        lines = ["no checksum of these kinds gives %s (%d tried)" % (hexv(value, w), tried)]
    check(what, ["0x%0*x" % (w // 4, value), "le16.bin"], "\n".join(lines) + "\n", 0 if "=" in lines[0] else 1)
# A number nothing gives: found nowhere, the count of values tried.
lines, tried = expected_found(d, "le16.bin", 0xDEADBEEF, 32)
if lines:
    sys.exit("the chosen number is some checksum: pick another")
check("a number nothing gives", ["deadbeef", "le16.bin"],
      "no checksum of these kinds gives DEADBEEF (%d tried)\n" % tried, 1)
sys.exit(1 if failures else 0)
PY
[ $? -eq 0 ] || failures=$((failures + 1))

check "not a number" 2 empty.txt "romsig-sum: not a hex number: 3G2A" "$tool" 3G2A le16.bin
check "one digit" 2 empty.txt "romsig-sum: not a hex number: F" "$tool" F le16.bin
check "a missing file" 2 empty.txt "romsig-sum: nope.bin: No such file or directory" "$tool" nope.bin
check "no file" 2 empty.txt "Usage: romsig-sum [--json] [VALUE] FILE..." "$tool"
check "a number and a missing file" 2 empty.txt "romsig-sum: nope.bin: No such file or directory" "$tool" 3F2A nope.bin
# A pipe is read whole, and gives what its file gives.
"$tool" le16.bin | sed 's|^le16.bin|/dev/stdin|' >want.txt
check "an image from a pipe" 0 want.txt "" sh -c 'cat le16.bin | "$0" /dev/stdin' "$tool"
echo "romsig-sum 1.0.0" >want.txt
check "--version" 0 want.txt "" "$tool" --version

# Ranges that coincide give a value once: on five bytes, the halves and the
# quarters are single bytes, and the even bytes but the last two are byte 0.
printf '\x12\x34\x56\x78\x9a' >t5.bin
want <<'OUT'
12 = the 8-bit sum of bytes 0x0000-0x0000 of t5.bin
12 = the 8-bit XOR of bytes 0x0000-0x0000 of t5.bin
12 = the 8-bit sum of bytes 0x0003-0x0004 of t5.bin
OUT
check "coinciding ranges said once" 0 want.txt "" "$tool" 12 t5.bin

# A value that reads the same byte-swapped is said once for each kind that
# gives it, and a short image whose last byte is the sum of the others'
# coincidence is still no checksum of its own (three bytes hold none).
printf '\x12\x12' >p2.bin
want <<'OUT'
1212 = the 16-bit sum of little-endian words of p2.bin
1212 = the 16-bit sum of big-endian words of p2.bin
1212 = the 16-bit XOR of little-endian words of p2.bin
OUT
check "a palindromic value" 0 want.txt "" "$tool" 1212 p2.bin
printf '\x01\x01\x00' >t3.bin
"$tool" t3.bin >t3.txt
if grep -q 'holds its own checksum' t3.txt; then fail "three bytes hold their own checksum"; fi
# A VALUE alone is a file's name; output that cannot be written is trouble.
check "a value and no file" 2 empty.txt "romsig-sum: 3F2A: No such file or directory" "$tool" 3F2A
check "output to a full device" 2 empty.txt "romsig-sum: write error: No space left on device" sh -c '"$0" 1212 p2.bin >/dev/full' "$tool"

# A blank image holds no checksum of its own, and its round sums are said at
# every width.
head -c 256 /dev/zero >zeros.bin
head -c 4096 /dev/zero | tr '\0' '\377' >erased.bin
"$tool" zeros.bin erased.bin >blank.txt
if grep -q 'holds its own checksum' blank.txt; then fail "a blank image holds its own checksum"; fi
grep -qx 'zeros.bin: the 32-bit sum of the whole image is 00000000' blank.txt || fail "no 32-bit round sum"
grep -qx 'zeros.bin: the 8-bit sum of the whole image is 00' blank.txt || fail "no 8-bit round sum"

# A file written to while it is read, its size kept: its times say so. The
# touch lands while the read is under way; a run that ended before it is
# tried again on a larger file.
changed=""
for size in 512M 2G; do
  truncate -s "$size" moving.bin
  "$tool" moving.bin >moving.txt 2>moving.err &
  reader=$!
  sleep 0.2
  touch moving.bin
  rc=0
  wait "$reader" || rc=$?
  if [ "$rc" -eq 2 ]; then
    changed=$(cat moving.err)
    break
  fi
done
rm -f moving.bin
[ "$changed" = "romsig-sum: moving.bin: file changed as we read it" ] || fail "a file written while read: $changed"

# --json: valid against its schema, the same status, and the text what its
# values and words make, for tables, searches found and not, and several files.
for args in "le16.bin" "le16.bin be16.bin zero8.bin" "tiny.bin" "3F2A le16.bin" "3F2A le16.bin be16.bin" "ABCD1234 odd.bin"; do
  rc=0
  # shellcheck disable=SC2086
  "$tool" $args >out.txt 2>/dev/null || rc=$?
  json_rc=0
  # shellcheck disable=SC2086
  "$tool" --json $args >out.json 2>/dev/null || json_rc=$?
  if [ "$rc" -ne "$json_rc" ] || ! python3 "$here/json_agree.py" romsig-sum out.txt out.json; then
    fail "--json $args: status $json_rc, text $rc"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "sum: every output and status as expected"
