#!/usr/bin/env python3
"""Whole-process times of frontier counts, two krv binaries taking turns.

    frontier_rows.py BEFORE AFTER THREADS REPEATS ROWSET

ROWSET is w34 (the rows of fewer states, at THREADS threads) or w33 (the
rows of one thread). Each row runs BEFORE and AFTER by turns REPEATS times
(the machine is shared: turns spread its load over both), checks that both
print the same result lines, and prints a Markdown table of the medians.
"""
import os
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
    result = subprocess.run(command, capture_output=True, text=True, env=environment, check=True)
    return time.monotonic() - start, result.stdout


def main():
    before, after, threads, repeats, rowset = sys.argv[1:6]
    threads, repeats = int(threads), int(repeats)
    print(f"| row | before (s) | after (s) | after/before | runs |")
    print(f"|---|---|---|---|---|")
    for key, extra, offset, length in ROWS[rowset]:
        times = {before: [], after: []}
        lines = {}
        for _ in range(repeats):
            for binary in (before, after):
                seconds, out = run(binary, key, extra, offset, length, threads)
                times[binary].append(seconds)
                lines.setdefault(binary, out)
        same = lines[before] == lines[after]
        b, a = statistics.median(times[before]), statistics.median(times[after])
        name = f"key {key}{' ' + ' '.join(extra) if extra else ''} offset {offset} L {length}"
        print(f"| {name} | {b:.2f} | {a:.2f} | {a / b:.2f} | {repeats} each"
              f"{'' if same else ', RESULT LINES DIFFER'} |", flush=True)


if __name__ == "__main__":
    main()
