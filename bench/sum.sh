#!/usr/bin/env bash
# romsig-sum beside romsig on one random image of 1 MiB and one of 64 MiB,
# from the page cache: runs interleaved, the ratio taken run by run.
#
#   bench/sum.sh [BUILD] [RUNS]     (defaults: build, 9)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((1 << 20)) /dev/urandom >"$work/1m.bin"
head -c $((64 << 20)) /dev/urandom >"$work/64m.bin"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
python3 - "$build" "$runs" "$work" <<'PY'
import os, statistics, subprocess, sys, time
build, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def run(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
for name in ("1m.bin", "64m.bin"):
    image = os.path.join(work, name)
    sums, reports = [], []
    for _ in range(runs):
        sums.append(run([os.path.join(build, "romsig-sum"), image]))
        reports.append(run([os.path.join(build, "romsig"), image]))
    print("%-8s romsig-sum %.4f s, romsig %.4f s: %.2fx (median of run-by-run ratios)" % (
        name, statistics.median(sums), statistics.median(reports),
        statistics.median(s / r for s, r in zip(sums, reports))))
PY
