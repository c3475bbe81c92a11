#!/usr/bin/env python3
"""Whole-process times of frontier counts, two krv binaries taking turns.

    frontier_rows.py BEFORE AFTER THREADS REPEATS ROWSET [best]

ROWSET is w34 (the rows of fewer states, at THREADS threads) or w33 (the
rows of one thread). Each row runs BEFORE and AFTER by turns REPEATS times
(the machine is shared: turns spread its load over both), checks that both
print the same result lines, and prints a Markdown table of the medians, or
with "best" of the shortest runs (the wall clock and the CPU time each).
"""
import os
import resource
import statistics
import subprocess
import sys
import time

ROWS = {
    "w34": [
        ("f", [], 1, 28),
        ("3", ["--base", "2", "--kmin", "0"], 1, 30),
        ("b", [], 1, 38),
        ("8", [], 1, 34),
        ("9", [], 0, 45),
    ],
    "w33": [
        ("8", [], 1, 30),
        ("1", [], 1, 40),
        ("b", [], 1, 38),
        ("3", ["--base", "2", "--kmin", "0"], 1, 30),
    ],
}


def run(binary, key, extra, offset, length, threads):
    command = [binary, "--property", key, *extra, "--mode", "count",
               "--length", str(length), "--offset", str(offset)]
    environment = dict(os.environ, KRV_THREADS=str(threads))
    start = time.monotonic()
    cpu_start = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, capture_output=True, text=True, env=environment, check=True)
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu_seconds = (cpu.ru_utime - cpu_start.ru_utime) + (cpu.ru_stime - cpu_start.ru_stime)
    return time.monotonic() - start, cpu_seconds, result.stdout


def main():
    before, after, threads, repeats, rowset = sys.argv[1:6]
    threads, repeats = int(threads), int(repeats)
    pick = min if sys.argv[6:7] == ["best"] else statistics.median
    print("| row | before (s) | after (s) | after/before | CPU before (s) | CPU after (s) | runs |")
    print("|---|---|---|---|---|---|---|")
    for key, extra, offset, length in ROWS[rowset]:
        times = {before: [], after: []}
        cpu = {before: [], after: []}
        lines = {}
        for _ in range(repeats):
            for binary in (before, after):
                seconds, cpu_seconds, out = run(binary, key, extra, offset, length, threads)
                times[binary].append(seconds)
                cpu[binary].append(cpu_seconds)
                lines.setdefault(binary, out)
        same = lines[before] == lines[after]
        b, a = pick(times[before]), pick(times[after])
        cb, ca = pick(cpu[before]), pick(cpu[after])
        name = f"key {key}{' ' + ' '.join(extra) if extra else ''} offset {offset} L {length}"
        print(f"| {name} | {b:.2f} | {a:.2f} | {a / b:.2f} | {cb:.1f} | {ca:.1f} | {repeats} each"
              f"{'' if same else ', RESULT LINES DIFFER'} |", flush=True)


if __name__ == "__main__":
    main()
