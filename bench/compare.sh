#!/usr/bin/env bash
# romsig beside the hashing tools, from the page cache, for each image size
# given: a file and a pipe against `openssl sha1` (the floor: the SHA-1
# alone) and beside sha1sum, rhash and b3sum where installed; wall and CPU
# time; the same on two pinned cores and on one. Then 1000 files of 1 MiB
# in a shell loop, romsig-compare on 256 MiB pairs, romsig's peak resident
# memory, and the bytes it reads of a file (every thread's reads counted).
# Every ratio is taken pair by pair, the two runs of a pair one right after
# the other in alternating order: the median, then the least and greatest.
#
#   bench/compare.sh [ROMSIG] [RUNS] [MIB...]     (defaults: build/romsig, 7, 64 1024)
set -euo pipefail
romsig=$(realpath "${1:-build/romsig}")
runs=${2:-7}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
((${#sizes[@]})) || sizes=(64 1024)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-)"
PYTHONPATH="$(dirname "$(realpath "$0")")" python3 - "$romsig" "$runs" "$work" "${sizes[@]}" <<'PY'
import os, shutil, subprocess, sys
from paired import run, paired, ratios, spread, median, peak_kib, bytes_read

romsig, runs, work, sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3], [int(s) for s in sys.argv[4:]]
have = {tool: shutil.which(tool) is not None for tool in ("openssl", "rhash", "b3sum", "taskset")}
if not have["openssl"]:
    sys.exit("openssl is not installed: it is the floor every ratio is taken to")

def write_random(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))

def warm(*paths):
    subprocess.run(["cat"] + list(paths), stdout=subprocess.DEVNULL, check=True)

def row(name, a, b, size):
    gib = size / (1 << 30)
    print("  %-44s %8.3f %8.3f  %s  %s  %6.2f %6.2f"
          % (name, median(a), median(b), spread(ratios(a, b)), spread(ratios(a, b, "cpu")),
             median(a, "cpu") / gib, median(b, "cpu") / gib))

def heading(title):
    print(title)
    print("  %-44s %8s %8s  %-18s  %-18s  %13s" % ("romsig / peer", "romsig s", "peer s", "wall ratio",
                                                  "CPU ratio", "CPU s/GiB"))

for mib in sizes:
    image = os.path.join(work, "image.bin")
    write_random(image, mib)
    warm(image)
    size = mib << 20
    heading("%d MiB random image, %d pairs" % (mib, runs))
    tool = lambda prefix=(), pipe=False: run([romsig, "/dev/stdin" if pipe else image], stdin_from=image if pipe else None, prefix=prefix)
    peers = [("openssl sha1", ["openssl", "sha1"])]
    peers.append(("sha1sum", ["sha1sum"]))
    if have["rhash"]:
        peers.append(("rhash --crc32 --sha1", ["rhash", "--crc32", "--sha1"]))
    if have["b3sum"]:
        peers.append(("b3sum --num-threads 1", ["b3sum", "--num-threads", "1"]))
    for name, argv in peers:
        a, b = paired(lambda: tool(), lambda: run(argv + [image]), runs)
        row("romsig FILE / %s FILE" % name, a, b, size)
    for name, argv in peers[:2]:
        a, b = paired(lambda: tool(pipe=True), lambda: run(argv + ["-"], stdin_from=image), runs)
        row("cat FILE | romsig / cat FILE | %s" % name, a, b, size)
    if have["taskset"] and os.cpu_count() >= 2:
        two, one = ("taskset", "-c", "0,1"), ("taskset", "-c", "0")
        a, b = paired(lambda: tool(two), lambda: run(["openssl", "sha1", image], prefix=two), runs)
        row("two cores: romsig FILE / openssl sha1 FILE", a, b, size)
        a, b = paired(lambda: tool(two), lambda: run(["sha1sum", image], prefix=two), runs)
        row("two cores: romsig FILE / sha1sum FILE", a, b, size)
        a, b = paired(lambda: tool(two, True), lambda: run(["sha1sum", "-"], stdin_from=image, prefix=two), runs)
        row("two cores: pipe, romsig / sha1sum", a, b, size)
        a, b = paired(lambda: tool(one), lambda: run(["openssl", "sha1", image], prefix=one), runs)
        row("one core: romsig FILE / openssl sha1 FILE", a, b, size)
    print("  bytes read of the file: romsig %.2f times its size, openssl %.2f"
          % (bytes_read([romsig, image]) / size, bytes_read(["openssl", "sha1", image]) / size))
    os.remove(image)

# Many small images, as a folder of ROMs is checked.
folder = os.path.join(work, "roms")
os.mkdir(folder)
for k in range(1000):
    write_random(os.path.join(folder, "%04d.bin" % k), 1)
warm(*[os.path.join(folder, f) for f in os.listdir(folder)])
heading("1000 files of 1 MiB in a shell loop, %d pairs" % runs)
loop = lambda tool: run(["sh", "-c", 'for f in "$1"/*; do "$2" "$f"; done', "sh", folder, tool])
a, b = paired(lambda: loop(romsig), lambda: loop("sha1sum"), runs)
row("romsig / sha1sum", a, b, 1000 << 20)
shutil.rmtree(folder)

# romsig-compare on 256 MiB pairs: random, nearly erased (one byte apart),
# and identical.
compare = os.path.join(os.path.dirname(romsig), "romsig-compare")
if os.path.exists(compare):
    n = 256 << 20
    pairs = {}
    for name, (first, second) in {
        "random pair": (os.urandom(n), os.urandom(n)),
        "nearly erased pair": (b"\xff" * n, b"\xff" * (n - 1) + b"\x00"),
    }.items():
        paths = [os.path.join(work, "%s %d.bin" % (name, k)) for k in (1, 2)]
        for path, data in zip(paths, (first, second)):
            with open(path, "wb") as f:
                f.write(data)
        pairs[name] = paths
    identical = os.path.join(work, "random pair 1 copy.bin")
    shutil.copyfile(pairs["random pair"][0], identical)
    pairs["identical pair"] = [pairs["random pair"][0], identical]
    for paths in pairs.values():
        warm(*paths)
    cmp = lambda name: run([compare] + pairs[name], ok=(0, 1))
    heading("romsig-compare on 256 MiB images, %d pairs" % runs)
    a, b = paired(lambda: cmp("random pair"), lambda: run([romsig, pairs["random pair"][0]]), runs)
    row("random pair / romsig on one image", a, b, n)
    a, b = paired(lambda: cmp("nearly erased pair"), lambda: cmp("random pair"), runs)
    row("nearly erased pair / random pair", a, b, n)
    a, b = paired(lambda: cmp("identical pair"), lambda: run(["cmp"] + pairs["identical pair"]), runs)
    row("identical pair / cmp", a, b, n)

# Peak memory, and the bytes read from disk of a file not in the page cache.
if not os.path.exists("/usr/bin/time"):
    print("peak resident memory: needs /usr/bin/time (apt-get install time)")
    sys.exit(0)
peaks = {}
for mib in (1, 256):
    image = os.path.join(work, "image%d.bin" % mib)
    write_random(image, mib)
    peaks[mib] = max(peak_kib([romsig, image]) for _ in range(3))
print("peak resident memory: %d KiB for 1 MiB, %d KiB for 256 MiB" % (peaks[1], peaks[256]))
image = os.path.join(work, "image256.bin")
for name, argv in (("romsig", [romsig, image]), ("openssl", ["openssl", "sha1", image])):
    fd = os.open(image, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)  # out of the page cache
    os.close(fd)
    done = subprocess.run(["/usr/bin/time", "-f", "%I", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    blocks = int(done.stderr.split()[-1])
    print("read from disk, a 256 MiB file not in the page cache: %-7s %.2f times its size"
          % (name, blocks * 512 / (256 << 20)))
PY
