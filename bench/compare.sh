#!/usr/bin/env bash
# Wall time of romsig on a file and on a pipe beside sha1sum and the other
# hashing tools this machine has (medians of interleaved runs, side by side,
# from the page cache), for each image size given; then 1000 files of 1 MiB
# in a shell loop, romsig's peak resident memory on a 1 MiB and a 256 MiB
# image, and the bytes romsig reads of a file, counting every thread's.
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

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
python3 - "$romsig" "$runs" "$work" "${sizes[@]}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

romsig, runs, work, sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3], [int(s) for s in sys.argv[4:]]

def run(command):
    """Wall seconds of one run of a shell command."""
    start = time.perf_counter()
    proc = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL)
    _, status, _ = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % command)
    return wall

def write_random(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))

def table(title, commands, size):
    times = {name: [] for name in commands}
    for _ in range(runs):  # interleaved, so that drift hits all of them alike
        for name, command in commands.items():
            times[name].append(run(command))
    median = {name: statistics.median(t) for name, t in times.items()}
    print(title)
    for name in commands:
        print("  %-34s %8.3f s  %5.2f ns/B  %5.2f x sha1sum"
              % (name, median[name], median[name] * 1e9 / size, median[name] / median["sha1sum"]))

for mib in sizes:
    image = os.path.join(work, "image.bin")
    write_random(image, mib)
    run("cat '%s' >/dev/null" % image)  # from the page cache, as a second run would be
    commands = {
        "romsig FILE": "exec '%s' '%s'" % (romsig, image),
        "cat FILE | romsig": "cat '%s' | '%s' /dev/stdin" % (image, romsig),
        "sha1sum": "exec sha1sum '%s'" % image,
    }
    if shutil.which("openssl"):
        commands["openssl sha1"] = "exec openssl sha1 '%s'" % image
    if shutil.which("rhash"):
        commands["rhash --crc32 --sha1"] = "exec rhash --crc32 --sha1 '%s'" % image
    if shutil.which("b3sum"):
        commands["b3sum --num-threads 1"] = "exec b3sum --num-threads 1 '%s'" % image
    table("%d MiB random image, median of %d runs" % (mib, runs), commands, mib << 20)
    os.remove(image)

# Many small images, as a folder of ROMs is checked.
folder = os.path.join(work, "roms")
os.mkdir(folder)
for k in range(1000):
    write_random(os.path.join(folder, "%04d.bin" % k), 1)
run("cat '%s'/* >/dev/null" % folder)
table("1000 files of 1 MiB in a shell loop, median of %d runs" % runs, {
    "romsig": "for f in '%s'/*; do '%s' \"$f\"; done" % (folder, romsig),
    "sha1sum": "for f in '%s'/*; do sha1sum \"$f\"; done" % folder,
}, 1000 << 20)
shutil.rmtree(folder)

# romsig-compare on 256 MiB pairs: random, nearly erased (one byte apart),
# and identical, beside cmp on each.
compare = os.path.join(os.path.dirname(romsig), "romsig-compare")
if os.path.exists(compare):
    n = 256 << 20
    pairs = {}
    for name, (first, second) in {
        "random pair": (os.urandom(n), os.urandom(n)),
        "nearly erased pair": (b"\xff" * n, b"\xff" * (n // 2) + b"\x00" + b"\xff" * (n - n // 2 - 1)),
    }.items():
        paths = [os.path.join(work, "%s %d.bin" % (name, k)) for k in (1, 2)]
        for path, data in zip(paths, (first, second)):
            open(path, "wb").write(data)
        pairs[name] = paths
    identical = os.path.join(work, "random pair 1 copy.bin")
    shutil.copyfile(pairs["random pair"][0], identical)
    pairs["identical pair"] = [pairs["random pair"][0], identical]
    commands = {"sha1sum": "exec sha1sum '%s'" % pairs["random pair"][0]}
    for name, (a, b) in pairs.items():
        run("cat '%s' '%s' >/dev/null" % (a, b))
        commands["romsig-compare, " + name] = "'%s' '%s' '%s' >/dev/null; [ $? -le 1 ]" % (compare, a, b)
        commands["cmp, " + name] = "cmp '%s' '%s' >/dev/null; [ $? -le 1 ]" % (a, b)
    table("romsig-compare on 256 MiB images, median of %d runs (ns/B of one image)" % runs, commands, n)
    for paths in pairs.values():
        for path in paths:
            if os.path.exists(path):
                os.remove(path)

# Peak memory, and the bytes read from disk of a file not in the page cache,
# through GNU time (a child forked from this script would count the
# script's own pages until its exec); %I counts 512-byte block inputs of the
# process and all its threads.
if not os.path.exists("/usr/bin/time"):
    print("peak resident memory: needs /usr/bin/time (apt-get install time)")
    sys.exit(0)

def gnu_time(fmt, command):
    out = subprocess.run(["/usr/bin/time", "-f", fmt] + command,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(out.stderr.split()[-1])

rss = {}
for mib in (1, 256):
    image = os.path.join(work, "image%d.bin" % mib)
    write_random(image, mib)
    rss[mib] = max(gnu_time("%M", [romsig, image]) for _ in range(3))
print("peak resident memory: %d KiB for 1 MiB, %d KiB for 256 MiB" % (rss[1], rss[256]))

image = os.path.join(work, "image256.bin")
for name, command in (("romsig", [romsig, image]), ("sha1sum", ["sha1sum", image])):
    fd = os.open(image, os.O_RDONLY)
    os.fsync(fd)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)  # out of the page cache
    os.close(fd)
    blocks = gnu_time("%I", command)
    print("read from disk, a 256 MiB file not in the page cache: %-7s %.2f times its size"
          % (name, blocks * 512 / (256 << 20)))
PY
