#!/usr/bin/env bash
# Wall time of romsig on a file and on a pipe, against sha1sum and against
# seventeen plain reads of the same random image (medians of interleaved
# runs, side by side), and romsig's peak resident memory on a 1 MiB and a
# 256 MiB image.
#
#   bench/compare.sh [ROMSIG] [RUNS] [MIB]     (defaults: build/romsig, 7, 64)
set -euo pipefail
romsig=$(realpath "${1:-build/romsig}")
runs=${2:-7}
mib=${3:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c "${mib}M" /dev/urandom >"$work/image.bin"
head -c 1M /dev/urandom >"$work/image1.bin"
head -c 256M /dev/urandom >"$work/image256.bin"
cat "$work"/*.bin >/dev/null  # measure from the page cache, as a second run would

python3 - "$romsig" "$runs" "$work" "$mib" <<'PY'
import os, statistics, subprocess, sys, time

romsig, runs, work, mib = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
image = os.path.join(work, "image.bin")

def run(command):
    """Wall seconds of one run of a shell command."""
    start = time.perf_counter()
    proc = subprocess.Popen(["sh", "-c", command], stdout=subprocess.DEVNULL)
    _, status, _ = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s" % command)
    return wall

commands = {
    "romsig": "exec '%s' '%s'" % (romsig, image),
    "pipe": "cat '%s' | '%s' /dev/stdin" % (image, romsig),
    "sha1sum": "exec sha1sum '%s'" % image,
    "17 x cat": "for i in $(seq 17); do cat '%s'; done" % image,
}
times = {name: [] for name in commands}
for _ in range(runs):  # interleaved, so that drift hits all of them alike
    for name, command in commands.items():
        times[name].append(run(command))

median = {name: statistics.median(t) for name, t in times.items()}
size = os.path.getsize(image)
print("%s MiB random image, median of %d runs" % (mib, runs))
for name in commands:
    print("  %-9s %7.3f s  %5.2f ns/B  %5.2f x sha1sum  %5.2f x 17 reads"
          % (name, median[name], median[name] * 1e9 / size,
             median[name] / median["sha1sum"], median[name] / median["17 x cat"]))
print("  (romsig: seventeen passes over the file; pipe: cat FILE | romsig /dev/stdin, one pass)")

# Peak memory through GNU time: a child forked from this script would count
# the script's own pages until its exec.
if not os.path.exists("/usr/bin/time"):
    print("peak resident memory: needs /usr/bin/time (apt-get install time)")
    sys.exit(0)
rss = {}
for size in (1, 256):
    image = os.path.join(work, "image%d.bin" % size)
    peaks = []
    for _ in range(3):
        out = subprocess.run(["/usr/bin/time", "-f", "%M", romsig, image],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        peaks.append(int(out.stderr.split()[-1]))
    rss[size] = max(peaks)
print("peak resident memory: %d KiB for 1 MiB, %d KiB for 256 MiB (difference %d KiB)"
      % (rss[1], rss[256], rss[256] - rss[1]))
PY
