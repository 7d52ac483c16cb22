#!/usr/bin/env python3
"""Runs romsig and the independent report on many random images, each as a file
and through a pipe, and fails on the first report that differs.

    agree.py ROMSIG [COUNT] [SEED]
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from romsig_report import report  # noqa: E402


def lengths(rng, count):
    # Around the SHA-1 padding threshold and block edges, around the tool's
    # read block, and random ones.
    edges = [0, 1, 2, 6, 7, 8, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 448, 511, 512, 513]
    edges += [65535, 65536, 65537]
    out = edges[:count]
    while len(out) < count:
        out.append(rng.randrange(0, 3000))
    return out


def main():
    romsig = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1981)
    with tempfile.TemporaryDirectory() as tmp:
        for n, length in enumerate(lengths(rng, count)):
            kind = n % 4
            if kind == 0:
                data = bytes(rng.getrandbits(8) for _ in range(length))
            elif kind == 1:  # sparse ones, like a mostly blank EPROM
                data = bytes(0xFF if rng.random() < 0.9 else rng.getrandbits(8) for _ in range(length))
            elif kind == 2:  # few distinct values, so planes repeat
                data = bytes(rng.choice((0x00, 0x01, 0x80, 0xFF)) for _ in range(length))
            else:  # text, like a ROM's messages
                data = bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789") for _ in range(length))
            name = "img%03d.bin" % n
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
            # The file, read seventeen times, and a pipe, read once.
            for how, argv, stdin in ((name, [romsig, name], None), ("/dev/stdin", [romsig, "/dev/stdin"], data)):
                if stdin is None:
                    got = subprocess.run(argv, cwd=tmp, capture_output=True)
                else:
                    got = subprocess.run(argv, cwd=tmp, capture_output=True, input=stdin)
                want = report(data, how).encode()
                if got.returncode != 0 or got.stdout != want or got.stderr:
                    sys.stderr.write("%s as %s (%d bytes) differs\n--- expected\n%s--- got (status %d)\n%s%s"
                                     % (name, how, length, want.decode(), got.returncode,
                                        got.stdout.decode(errors="replace"), got.stderr.decode(errors="replace")))
                    return 1
    print("%d passed, 0 failed" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
