"""Timing helpers the benchmark scripts share.

A tool and its peer are timed in pairs, one right after the other, the
order alternating from pair to pair, and what is reported is the median of
the per-pair ratios with their least and greatest: drift in the machine's
speed then hits both sides of a pair alike. Peaks of memory come from GNU
time run on the tool itself (a child forked from Python counts Python's own
pages until its exec).
"""
import os
import statistics
import subprocess
import sys
import time


class Run:
    """One run: wall seconds and the CPU seconds (user + system) of the tool."""

    def __init__(self, wall, cpu):
        self.wall = wall
        self.cpu = cpu


def run(argv, ok=(0,), stdin_from=None, prefix=()):
    """Runs argv (a list) with its output thrown away. With `stdin_from`,
    `cat FILE` feeds it through a pipe, and the CPU time is the tool's
    alone. `prefix` goes before both (taskset, say)."""
    argv = list(prefix) + list(argv)
    start = time.perf_counter()
    if stdin_from is None:
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
    else:
        cat = subprocess.Popen(list(prefix) + ["cat", stdin_from], stdout=subprocess.PIPE)
        proc = subprocess.Popen(argv, stdin=cat.stdout, stdout=subprocess.DEVNULL)
        cat.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        cat.wait()
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in ok:
        sys.exit("failed: %s" % " ".join(argv))
    return Run(wall, usage.ru_utime + usage.ru_stime)


def paired(first, second, runs):
    """Runs two callables (each returning a Run) in `runs` pairs, the order
    alternating; returns the two lists of Runs."""
    a, b = [], []
    for k in range(runs):
        if k % 2 == 0:
            a.append(first())
            b.append(second())
        else:
            b.append(second())
            a.append(first())
    return a, b


def ratios(a, b, what="wall"):
    return [getattr(x, what) / getattr(y, what) for x, y in zip(a, b)]


def spread(values):
    """'median (min-max)' of a list of ratios."""
    return "%5.2fx (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def median(runs, what="wall"):
    return statistics.median(getattr(r, what) for r in runs)


def peak_kib(argv, ok=(0,)):
    """The peak resident memory of argv itself, by GNU time."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + list(argv),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode not in ok:
        sys.exit("failed: %s" % " ".join(argv))
    return int(done.stderr.strip().splitlines()[-1])


def bytes_read(argv, ok=(0,)):
    """Bytes the process and all its threads took through read and pread
    (rchar): a shell reads its own /proc/PID/io after waiting for the tool,
    and a reaped child's counts are added to its parent's."""
    script = '"$@" >/dev/null; s=$?; grep ^rchar: /proc/$$/io; exit $s'
    done = subprocess.run(["sh", "-c", script, "sh"] + list(argv), stdout=subprocess.PIPE, text=True)
    if done.returncode not in ok:
        sys.exit("failed: %s" % " ".join(argv))
    return int(done.stdout.split()[-1])
