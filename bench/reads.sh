#!/usr/bin/env bash
# romsig-reads on three reads of 256 MiB (one of them with a few bits off)
# beside cmp on two of them, from the page cache: runs interleaved, the
# ratio taken run by run, and the peak resident memory of romsig-reads as
# /usr/bin/time tells it (a child forked from Python would count Python's).
#
#   bench/reads.sh [BUILD] [RUNS] [MIB]     (defaults: build, 5, 256)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
mib=${3:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((mib << 20)) /dev/urandom >"$work/r1.bin"
cp "$work/r1.bin" "$work/r2.bin"
cp "$work/r1.bin" "$work/r3.bin"
printf '\377' | dd of="$work/r3.bin" bs=1 seek=$((mib << 19)) conv=notrunc status=none
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; three reads of $mib MiB"

python3 - "$build" "$runs" "$work" <<'PY'
import os, statistics, subprocess, sys, time

build, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
reads = [os.path.join(work, "r%d.bin" % k) for k in (1, 2, 3)]

def run(argv, ok):
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status not in ok:
        sys.exit("failed: %s" % " ".join(argv))
    return wall

for path in reads:  # into the page cache
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass
tool, cmp = [], []
for _ in range(runs):
    tool.append(run([os.path.join(build, "romsig-reads")] + reads, (1,)))
    cmp.append(run(["cmp", reads[0], reads[1]], (0,)))
timed = subprocess.run(["/usr/bin/time", "-f", "%M", os.path.join(build, "romsig-reads")] + reads,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
peak = int(timed.stderr.strip().splitlines()[-1])
print("romsig-reads, three reads:  median %.3f s, peak %.1f MiB" % (statistics.median(tool), peak / 1024))
print("cmp, two of them:           median %.3f s" % statistics.median(cmp))
print("romsig-reads / cmp:         %.2fx (median of run-by-run ratios)" % statistics.median(t / c for t, c in zip(tool, cmp)))
PY
