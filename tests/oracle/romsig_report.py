#!/usr/bin/env python3
"""A second, independent way to the romsig report, for cross-checking.

Written separately from the C++ code and deliberately in another shape: the
signature register is a list of sixteen bits, the Fluke 9010 state a list of
bytes, CRC-32 and SHA-1 come from Python's zlib and hashlib. It is slow and
meant for test images only.

    romsig_report.py FILE [NAME]   print the report for FILE, naming it NAME
"""
import hashlib
import sys
import zlib

TAPS = (6, 8, 11, 15)
ALPHABET = "0123456789ACFHPU"


def to_bits(value):
    return [(value >> k) & 1 for k in range(16)]


def to_value(bits):
    return sum(b << k for k, b in enumerate(bits))


def shift(bits, d):
    fb = d
    for t in TAPS:
        fb ^= bits[t]
    return [fb] + bits[:15]


def rotate(bits, d):
    fb = d
    for t in TAPS:
        fb ^= bits[t]
    # feedback replaces bit 0, then everything turns up one place
    turned = [fb] + bits[1:]
    return [turned[15]] + turned[:15]


def signature_of(stream):
    bits = [0] * 16
    for d in stream:
        bits = shift(bits, d)
    return to_value(bits)


def crc16_arc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def chars(value):
    return "".join(ALPHABET[(value >> s) & 15] for s in (12, 8, 4, 0))


def report(data, name):
    planes = [[(b >> i) & 1 for b in data] for i in range(8)]
    catbox = [signature_of(planes[i]) for i in range(8)]
    nop = [signature_of([d for d in planes[i] for _ in (0, 1)]) for i in range(8)]
    forward = signature_of([d for i in range(7, -1, -1) for d in planes[i]])
    backward = signature_of([d for i in range(8) for d in planes[i]])

    history = [0] * 16
    for b in data:
        f = b ^ history[15] ^ history[11] ^ history[8] ^ history[6]
        history = [history[15], f] + history[1:15]
    fluke9010 = signature_of([(e >> i) & 1 for e in history for i in range(8)])

    bank = [[0] * 16 for _ in range(8)]
    for b in data:
        bank = [rotate(bank[i], (b >> i) & 1) for i in range(8)]
    fluke9010a = signature_of([bank[i][j] for j in range(16) for i in range(8)])

    lines = [
        "", "",
        "File Name = %s" % name,
        "File Size = %d Bytes" % len(data),
        "",
        "CheckSum-16 = %04X" % (sum(data) % 65536),
        "     CRC-16 = %04X" % crc16_arc(data),
        "     CRC-32 = %08X" % zlib.crc32(data),
        "       sha1 = %s" % hashlib.sha1(data).hexdigest(),
        "", "",
        " " * 18 + "Signature Analysis",
        " " * 41 + "Fluke 9100",
        " " * 9 + "CatBox" + " " * 4 + "6502NOP" + " " * 9 + "Mask  Step  Signature",
        " " * 8 + "-" * 8 + "  " + "-" * 9 + " " * 8 + "----  ----  ---------",
    ]
    for i in range(8):
        lines.append("Bit %d =   %s      %s            %02X     1    %04X"
                     % (i, chars(catbox[i]), chars(nop[i]), 1 << i, catbox[i]))
    lines += [
        "",
        "Fluke 9100 signature =              FF     1    %04X" % forward,
        "Fluke 9100 signature backwards =    FF     1    %04X" % backward,
        "",
        "Fluke 9010 signature = %04X" % fluke9010,
        "Fluke 9010A 8Bit signature = %04X" % fluke9010a,
        "", "",
    ]
    return "".join(line + "\n" for line in lines)


if __name__ == "__main__":
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    sys.stdout.write(report(image, sys.argv[2] if len(sys.argv) > 2 else path))
