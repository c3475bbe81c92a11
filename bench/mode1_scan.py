#!/usr/bin/env python3
"""W31: mode 1 (the first cycle, or "none") as a user exploring would run it.

Every key, with two parameter sets where it has them, at the offsets 0, 1, 2, 3
and 7, for every length 5 to 60 and 64, 80, 100, 128, 200, 500, 1000, 2000,
5000 and 10000: each run the built `krv` command line in a process of its own,
on one thread, cut at 10 s. Prints the number of runs, those over 1 s and those
cut, the slowest, and every run over 1 s.

    bench/mode1_scan.py BUILD/krv [--jobs 6] [--cut 10] [--against OTHER/krv]
                        [--keys 0123456789abcdef] [--table FILE]

--against runs a second program on the same inputs and reports every input
whose output differs where both ended; --table writes one line per run.
"""

import argparse
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# The menu keys and their parameter sets (command-line options).
KEYS = [
    ("0", [[]]),
    ("1", [[]]),
    ("2", [[]]),
    ("3", [["--base", "2", "--kmin", "0"], ["--base", "3", "--kmin", "1"]]),
    ("4", [[]]),
    ("5", [["--min-difference", "2"], ["--min-difference", "3"]]),
    ("6", [["--max-difference", "2"], ["--max-difference", "3"]]),
    ("7", [[]]),
    ("8", [[]]),
    ("9", [[]]),
    ("a", [["--min-difference", "2", "--max-difference", "5"],
           ["--min-difference", "1", "--max-difference", "4"]]),
    ("b", [[]]),
    ("c", [[]]),
    ("d", [[]]),
    ("e", [[]]),
    ("f", [[]]),
]
OFFSETS = [0, 1, 2, 3, 7]
LENGTHS = list(range(5, 61)) + [64, 80, 100, 128, 200, 500, 1000, 2000, 5000, 10000]


def runs(keys):
    for key, parameter_sets in KEYS:
        if key not in keys:
            continue
        for parameters in parameter_sets:
            for offset in OFFSETS:
                for length in LENGTHS:
                    yield key, parameters, offset, length


def run_one(program, key, parameters, offset, length, cut):
    """Seconds taken and output; seconds is None where the run was cut."""
    command = [program, "--property", key, *parameters, "--mode", "first",
               "--length", str(length), "--offset", str(offset), "--threads", "1"]
    environment = dict(os.environ, KRV_THREADS="1")
    start = time.perf_counter()
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=environment, timeout=cut, check=False)
    except subprocess.TimeoutExpired:
        return None, b""
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)}: exit status {done.returncode}")
    return seconds, done.stdout


def name(key, parameters, offset, length):
    text = f"key {key}"
    if parameters:
        text += " (" + " ".join(parameters[1::2]) + ")"
    return f"{text} offset {offset} L {length}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--cut", type=float, default=10.0)
    parser.add_argument("--against")
    parser.add_argument("--keys", default="0123456789abcdef")
    parser.add_argument("--table")
    options = parser.parse_args()

    inputs = list(runs(options.keys))

    def measure(item):
        mine = run_one(options.program, *item, options.cut)
        other = run_one(options.against, *item, options.cut) if options.against else None
        return item, mine, other

    began = time.perf_counter()
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        results = list(pool.map(measure, inputs))
    elapsed = time.perf_counter() - began

    over_second, cut, differ = [], [], []
    slowest = None
    rows = []
    for item, (seconds, output), other in results:
        label = name(*item)
        if seconds is None:
            cut.append(label)
        else:
            if seconds > 1.0:
                over_second.append((seconds, label))
            if slowest is None or seconds > slowest[0]:
                slowest = (seconds, label)
        if other is not None and seconds is not None and other[0] is not None:
            if output != other[1]:
                differ.append(label)
        result = "cut" if seconds is None else f"{seconds:.3f}"
        verdict = output.split(b"\n", 1)[0][:40].decode(errors="replace") if output else ""
        against = ""
        if other is not None:
            against = "\tcut" if other[0] is None else f"\t{other[0]:.3f}"
        rows.append(f"{label}\t{result}{against}\t{verdict}")

    if options.table:
        with open(options.table, "w", encoding="utf-8") as table:
            table.write("\n".join(rows) + "\n")
    print(f"{len(results)} runs in {elapsed:.0f} s on {options.jobs} processes")
    print(f"over 1 s: {len(over_second) + len(cut)} (of which cut at {options.cut:g} s: {len(cut)})")
    if slowest is not None:
        print(f"slowest that ended: {slowest[0]:.2f} s, {slowest[1]}")
    for seconds, label in sorted(over_second, reverse=True):
        print(f"  {seconds:6.2f} s  {label}")
    for label in cut:
        print(f"     cut   {label}")
    if options.against:
        print(f"outputs differing from {options.against} where both ended: {len(differ)}")
        for label in differ:
            print(f"  {label}")
    return 1 if cut or differ else 0


if __name__ == "__main__":
    sys.exit(main())
