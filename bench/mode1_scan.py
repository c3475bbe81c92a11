#!/usr/bin/env python3
"""W31: mode 1 (the first cycle, or "none") as a user exploring would run it.

Every key, with two parameter sets where it has them, at the offsets 0, 1, 2, 3
and 7, for every length 5 to 60 and 64, 80, 100, 128, 200, 500, 1000, 2000,
5000 and 10000: each run the built `krv` command line in a process of its own,
on one thread, cut at 10 s. Prints the number of runs, those over 1 s and those
cut, the slowest, and every run over 1 s.

    bench/mode1_scan.py BUILD/krv [--jobs 6] [--cut 10] [--against OTHER/krv]
                        [--keys 0123456789abcdef] [--least-length N] [--table FILE]

Times are the wall clock of each process and its processor time (user and
system). --against runs a second program on the same inputs and reports every
input whose output differs where both ended; --least-length runs only the
lengths from N on; --table writes one line per run.
"""

import argparse
import os
import signal
import sys
import threading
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


def runs(keys, least_length):
    for key, parameter_sets in KEYS:
        if key not in keys:
            continue
        for parameters in parameter_sets:
            for offset in OFFSETS:
                for length in (length for length in LENGTHS if length >= least_length):
                    yield key, parameters, offset, length


def run_one(program, key, parameters, offset, length, cut):
    """Seconds taken (wall clock, and processor time of the run), and the
    output; the seconds are None where the run was cut."""
    command = [program, "--property", key, *parameters, "--mode", "first",
               "--length", str(length), "--offset", str(offset), "--threads", "1"]
    environment = dict(os.environ, KRV_THREADS="1")
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    # A process group of its own, so that a cut ends the run and nothing else.
    pid = os.posix_spawn(command[0], command, environment,
                         file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)],
                         setsid=True)
    os.close(write_end)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 65536), b"")))
    reader.start()
    pause, was_cut = 0.0005, False
    while True:
        # Not yet reaped, the run keeps its process group: the kill reaches it alone.
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done != 0:
            break
        if not was_cut and time.perf_counter() - start > cut:
            os.killpg(pid, signal.SIGKILL)
            was_cut = True
        time.sleep(pause)
        pause = min(2 * pause, 0.005)
    seconds = time.perf_counter() - start
    reader.join()
    os.close(read_end)
    if was_cut:
        return None, None, b""
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)}: exit status {os.waitstatus_to_exitcode(status)}")
    return seconds, usage.ru_utime + usage.ru_stime, b"".join(chunks)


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
    parser.add_argument("--least-length", type=int, default=0)
    parser.add_argument("--table")
    options = parser.parse_args()

    inputs = list(runs(options.keys, options.least_length))

    def measure(item):
        mine = run_one(options.program, *item, options.cut)
        other = run_one(options.against, *item, options.cut) if options.against else None
        return item, mine, other

    began = time.perf_counter()
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        results = list(pool.map(measure, inputs))
    elapsed = time.perf_counter() - began

    over_second, cut, differ = [], [], []
    over_second_processor = 0
    slowest = None
    rows = []
    for item, (seconds, processor, output), other in results:
        label = name(*item)
        if seconds is None:
            cut.append(label)
        else:
            if seconds > 1.0:
                over_second.append((seconds, processor, label))
            if processor > 1.0:
                over_second_processor += 1
            if slowest is None or seconds > slowest[0]:
                slowest = (seconds, processor, label)
        if other is not None and seconds is not None and other[0] is not None:
            if output != other[2]:
                differ.append(label)
        result = "cut" if seconds is None else f"{seconds:.3f}\t{processor:.3f}"
        verdict = output.split(b"\n", 1)[0][:40].decode(errors="replace") if output else ""
        against = ""
        if other is not None:
            against = "\tcut" if other[0] is None else f"\t{other[0]:.3f}"
        rows.append(f"{label}\t{result}{against}\t{verdict}")

    if options.table:
        with open(options.table, "w", encoding="utf-8") as table:
            table.write("\n".join(rows) + "\n")
    print(f"{len(results)} runs in {elapsed:.0f} s on {options.jobs} processes")
    print(f"over 1 s: {len(over_second) + len(cut)} (of which cut at {options.cut:g} s: "
          f"{len(cut)}); over 1 s of processor time: {over_second_processor + len(cut)}")
    if slowest is not None:
        print(f"slowest that ended: {slowest[0]:.2f} s ({slowest[1]:.2f} s of processor time), "
              f"{slowest[2]}")
    for seconds, processor, label in sorted(over_second, reverse=True):
        print(f"  {seconds:6.2f} s ({processor:5.2f} s processor)  {label}")
    for label in cut:
        print(f"     cut   {label}")
    if options.against:
        print(f"outputs differing from {options.against} where both ended: {len(differ)}")
        for label in differ:
            print(f"  {label}")
    return 1 if cut or differ else 0


if __name__ == "__main__":
    sys.exit(main())
