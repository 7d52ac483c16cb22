#!/usr/bin/env bash
# romsig-identify against the emulator's whole catalogue (`mame -listxml`),
# beside one bare libexpat pass that only counts its rom elements, from the
# page cache: the first run, which reads the catalogue and keeps its index;
# a later run from the kept index; the peak resident memory of each (GNU
# time on the tool itself); and 1000 dumps of 4 KiB beside one. Each ratio
# to libexpat is taken pair by pair, the two runs of a pair in alternating
# order: the median, then the least and greatest. Where
# Debian's mame-data is installed, the same two runs for its folder of
# software lists, and the kept index's time as a share of the first run's.
# Then an unknown 4 KiB dump against 16,000 known-good images of 4 KiB
# (2,000 ROM sets of 8), the first run (every image read and fingerprinted)
# and from the kept fingerprints.
#
#   bench/identify.sh [BUILD] [RUNS]     (defaults: build, 5)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
mame=$(PATH="$PATH:/usr/games" command -v mame) || { echo "mame is not installed (Debian: apt-get install mame)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mame" -listxml >"$work/listxml.xml"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores; $($mame -version | head -1), $(wc -c <"$work/listxml.xml") bytes"

PYTHONPATH="$(dirname "$(realpath "$0")")" python3 - "$build" "$runs" "$work" <<'PY'
import os, shutil, statistics, subprocess, sys, time
from paired import spread

build, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
identify = os.path.join(build, "romsig-identify")
expat = os.path.join(build, "bench", "romsig_expat_count")
listxml = os.path.join(work, "listxml.xml")

def run(argv, env=None, ok=(0,)):
    """Wall seconds and peak resident KiB of one run, the peak by GNU time
    on the tool (a child forked from Python counts Python's own pages)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=env)
    wall = time.perf_counter() - start
    if done.returncode not in ok:
        sys.exit("failed: %s" % " ".join(argv))
    return wall, int(done.stderr.strip().splitlines()[-1])

os.makedirs(os.path.join(work, "dumps"))
dumps = []
for k in range(1000):
    path = os.path.join(work, "dumps", "%04d.bin" % k)
    with open(path, "wb") as f:
        f.write(os.urandom(4096))
    dumps.append(path)

def env_with(cache):
    env = dict(os.environ)
    env["XDG_CACHE_HOME"] = cache
    return env

kept = os.path.join(work, "kept")
run([identify, "--dat", listxml, dumps[0]], env_with(kept), ok=(1,))
cases = {
    "libexpat, counting rom elements": lambda: run([expat, listxml]),
    "romsig-identify, first run": lambda: (shutil.rmtree(os.path.join(work, "fresh"), ignore_errors=True),
                                           run([identify, "--dat", listxml, dumps[0]], env_with(os.path.join(work, "fresh")), ok=(1,)))[1],
    "romsig-identify, from the kept index": lambda: run([identify, "--dat", listxml, dumps[0]], env_with(kept), ok=(1,)),
    "romsig-identify, 1000 dumps, kept index": lambda: run([identify, "--dat", listxml] + dumps, env_with(kept), ok=(1,)),
}
hash = "/usr/share/games/mame/hash"
if os.path.isdir(hash):
    lists_kept = os.path.join(work, "lists-kept")
    run([identify, "--dat", hash, dumps[0]], env_with(lists_kept), ok=(1,))
    cases["software lists, first run"] = lambda: (shutil.rmtree(os.path.join(work, "lists-fresh"), ignore_errors=True),
                                                  run([identify, "--dat", hash, dumps[0]], env_with(os.path.join(work, "lists-fresh")), ok=(1,)))[1]
    cases["software lists, from the kept index"] = lambda: run([identify, "--dat", hash, dumps[0]], env_with(lists_kept), ok=(1,))
import random, zipfile
rng = random.Random(29)
os.makedirs(os.path.join(work, "sets"))
for s in range(2000):
    with zipfile.ZipFile(os.path.join(work, "sets", "set%04d.zip" % s), "w", zipfile.ZIP_DEFLATED) as z:
        for k in range(8):
            z.writestr("ic%d.bin" % k, rng.randbytes(4096))
sets_kept = os.path.join(work, "sets-kept")
run([identify, "--roms", os.path.join(work, "sets"), dumps[0]], env_with(sets_kept), ok=(1,))
cases["16,000 known images, first run"] = lambda: (shutil.rmtree(os.path.join(work, "sets-fresh"), ignore_errors=True),
                                                    run([identify, "--roms", os.path.join(work, "sets"), dumps[0]],
                                                        env_with(os.path.join(work, "sets-fresh")), ok=(1,)))[1]
cases["16,000 known images, kept"] = lambda: run([identify, "--roms", os.path.join(work, "sets"), dumps[0]],
                                                 env_with(sets_kept), ok=(1,))
# Each case paired with a libexpat run, the order alternating.
floor_name = "libexpat, counting rom elements"
times = {name: [] for name in cases}
ratio = {name: [] for name in cases}
peaks = {name: 0 for name in cases}
for k in range(runs):
    for name, case in cases.items():
        if name == floor_name:
            wall, peak = case()
            times[name].append(wall)
            peaks[name] = max(peaks[name], peak)
            continue
        pair = [case, cases[floor_name]] if k % 2 == 0 else [cases[floor_name], case]
        (a, peak), (b, _) = [f() for f in pair] if k % 2 == 0 else [f() for f in pair][::-1]
        times[name].append(a)
        ratio[name].append(a / b)
        peaks[name] = max(peaks[name], peak)
print("%-42s %9s  %-20s %9s" % ("", "median s", "x libexpat", "peak MiB"))
for name in cases:
    shown = "(the floor)" if name == floor_name else spread(ratio[name])
    print("%-42s %9.3f  %-20s %9.1f" % (name, statistics.median(times[name]), shown, peaks[name] / 1024))
one = statistics.median(times["romsig-identify, from the kept index"])
many = statistics.median(times["romsig-identify, 1000 dumps, kept index"])
print("1000 dumps beyond one: %.3f s" % (many - one))
if "software lists, first run" in times:
    share = [k / f for k, f in zip(times["software lists, from the kept index"], times["software lists, first run"])]
    print("software lists from the kept index: %.2fx the first run (median of run-by-run ratios)" % statistics.median(share))
PY
