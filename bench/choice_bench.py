#!/usr/bin/env python3
"""The benchmark of the method choice: every property of the W14 table at
offsets 0 and 1, one length after another from 16, counted by the choice
(auto) and by each method alone, each count in a process of its own
(krv_choice_probe) cut off after --cut seconds. A method cut off at one
length is not run at longer ones; a series ends where every method alone is
cut off or declines, or past --longest. Writes the measurements as JSON lines
(--raw) and the table of the chosen method against the fastest as Markdown.
The methods of a row take turns: each runs once, and while the fastest of a
row ends within --short seconds, all that did run once more, up to --repeats
rounds, the least time of each kept; where auto takes over 1.5x the fastest,
both are measured twice more and the least times kept: a busy machine's noise
is larger than that. The load average is taken before and after each row;
a row is marked unreliable ("load") where it passed the machine's cores, or
("noise") where the runs of auto or of the fastest differed by more than
the goal's 1.5x.

Usage: choice_bench.py PROBE [--cut S] [--short S] [--repeats N] [--threads N]
                       [--jobs N] [--longest L] [--keys KEYS] [--raw FILE]
                       [--table FILE] [--from-raw]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

# The properties and parameters of the W14 table (krv_bench's kNoCliffSeries).
SERIES = [
    ("0", 0, 0), ("1", 0, 0), ("2", 0, 0), ("3", 2, 0), ("4", 0, 0), ("5", 2, 0),
    ("6", 2, 0), ("7", 0, 0), ("8", 0, 0), ("9", 0, 0), ("a", 2, 5), ("b", 0, 0),
    ("c", 0, 0), ("d", 0, 0), ("e", 0, 0), ("f", 0, 0),
]
METHODS = ["closed", "complement", "frontier", "walks", "search"]
SHORTEST = 16
NEGLIGIBLE = 0.05  # rows under this are excepted from the goal


def label(key, first, second):
    if key == "3":
        return "3 (%d, %d)" % (first, second)
    if key in "56":
        return "%s (%d)" % (key, first)
    if key == "a":
        return "a (%d, %d)" % (first, second)
    return key


def kept(result, again):
    """The faster of two runs of one count, with the times of both."""
    if result["outcome"] != "counted":
        return again
    times = result.get("times", [result["seconds"]])
    if again["outcome"] != "counted":
        return result
    best = again if again["seconds"] < result["seconds"] else result
    return dict(best, times=times + [again["seconds"]])


def probe_once(args, key, first, second, offset, L, method):
    command = [args.probe, key, str(first), str(second), str(offset), str(L), method,
               str(args.threads)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=args.cut)
    except subprocess.TimeoutExpired:
        return {"outcome": "cut"}
    words = done.stdout.split()
    if done.returncode != 0 or not words:
        return {"outcome": "error", "stderr": done.stderr.strip()}
    if words[0] == "counted":
        return {"outcome": "counted", "used": words[1], "seconds": float(words[2]),
                "count": words[3], "walk_estimate": float(words[4]),
                "complement_estimate": float(words[5])}
    return {"outcome": words[0], "seconds": float(words[1])}


def run_series(args, series, offset):
    key, first, second = series
    rows = []
    live = set(METHODS) | {"auto"}
    for L in range(SHORTEST, args.longest + 1):
        row = {"key": label(key, first, second), "offset": offset, "L": L,
               "load": os.getloadavg()[0]}
        for method in ["auto"] + METHODS:
            row[method] = probe_once(args, key, first, second, offset, L, method) \
                if method in live else {"outcome": "cut"}
            if row[method]["outcome"] == "cut":
                live.discard(method)
        # Short rows again, the methods in turn, so that a burst of load
        # falls on all of them.
        for _ in range(args.repeats - 1):
            best = fastest(row)
            if best is None or best[0] >= args.short:
                break
            for method in ["auto"] + METHODS:
                if row[method]["outcome"] == "counted":
                    row[method] = kept(row[method], probe_once(args, key, first, second,
                                                               offset, L, method))
        remeasure(args, row, series)
        row["load_after"] = os.getloadavg()[0]
        rows.append(row)
        if not any(row[m]["outcome"] == "counted" for m in METHODS):
            break
    return rows


def remeasure(args, row, series):
    """Auto and the fastest again where auto misses, keeping the least times."""
    key, first, second = series
    for _ in range(2):
        best = fastest(row)
        if best is None or not misses(row, best, args.cut):
            return
        for method in ("auto", best[1]):
            row[method] = kept(row[method], probe_once(args, key, first, second, row["offset"],
                                                       row["L"], method))


def misses(row, best, cut):
    auto = row["auto"]
    seconds = auto["seconds"] if auto["outcome"] == "counted" else cut
    return seconds >= NEGLIGIBLE and seconds > 1.5 * best[0]


def fastest(row):
    timed = [(row[m]["seconds"], m) for m in METHODS if row[m]["outcome"] == "counted"]
    return min(timed) if timed else None


def spread(result):
    """The slowest run of a count over the fastest (1 for a single run)."""
    times = result.get("times", [])
    return max(times) / min(times) if len(times) > 1 and min(times) > 0 else 1.0


def unreliable(row, best):
    """Why the row's ratio cannot be trusted, or "" where it can."""
    cores = os.cpu_count() or 1
    reasons = []
    if max(row.get("load", 0), row.get("load_after", 0)) > cores:
        reasons.append("load")
    if max(spread(row["auto"]), spread(row[best[1]])) > 1.5:
        reasons.append("noise")
    return ", ".join(reasons)


def shown(result):
    if result["outcome"] == "counted":
        seconds = result["seconds"]
        return "%.3f s" % seconds if seconds >= 1 else "%.1f ms" % (seconds * 1000)
    return result["outcome"]


def table(rows, cut):
    lines = ["| key | offset | L | auto: method | auto | fastest: method | fastest | ratio | "
             "| load | unreliable |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    missed = 0
    missed_reliably = 0
    for row in rows:
        best = fastest(row)
        if best is None:
            continue
        auto = row["auto"]
        auto_seconds = auto["seconds"] if auto["outcome"] == "counted" else float("inf")
        if max(best[0], min(auto_seconds, cut)) < NEGLIGIBLE:
            continue
        ratio = auto_seconds / best[0] if best[0] > 0 else 1.0
        miss = misses(row, best, cut)
        why = unreliable(row, best)
        missed += miss
        missed_reliably += miss and not why
        load = "-"
        if "load" in row:
            load = "%.0f" % row["load"]
            if "load_after" in row:
                load += "-%.0f" % row["load_after"]
        lines.append("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row["key"], row["offset"], row["L"], auto.get("used", "-"), shown(auto), best[1],
            shown(row[best[1]]), ">= %.1f" % (cut / best[0]) if auto["outcome"] == "cut"
            else "%.2f" % ratio, "MISS" if miss else "", load, why))
    return lines, missed, missed_reliably


def check_counts(rows):
    """Every method that counted a row gave the same count."""
    wrong = []
    for row in rows:
        counts = {row[m]["count"] for m in ["auto"] + METHODS if row[m]["outcome"] == "counted"}
        if len(counts) > 1:
            wrong.append("%s offset %d L %d: %s" % (row["key"], row["offset"], row["L"], counts))
    return wrong


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("probe")
    parser.add_argument("--cut", type=float, default=20.0)
    parser.add_argument("--short", type=float, default=1.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--longest", type=int, default=100)
    parser.add_argument("--keys", default="0123456789abcdef")
    parser.add_argument("--raw", default="choice_raw.jsonl")
    parser.add_argument("--table", default="choice_table.md")
    parser.add_argument("--from-raw", action="store_true",
                        help="table the measurements of --raw again, measuring nothing")
    args = parser.parse_args()
    if args.jobs > 3:
        sys.exit("choice_bench.py: at most 3 processes at once (the machine is shared)")
    work = [(s, o) for s in SERIES if s[0] in args.keys for o in (0, 1)]
    rows = []
    if args.from_raw:
        with open(args.raw) as raw:
            rows = [json.loads(line) for line in raw]
    else:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool, \
                open(args.raw, "w") as raw:
            for series_rows in pool.map(lambda w: run_series(args, *w), work):
                for row in series_rows:
                    raw.write(json.dumps(row) + "\n")
                raw.flush()
                rows += series_rows
    lines, misses, reliable_misses = table(rows, args.cut)
    wrong = check_counts(rows)
    with open(args.table, "w") as out:
        out.write("\n".join(lines) + "\n")
        out.write("\nRows where auto takes over 1.5x the fastest (50 ms or more): %d, "
                  "of them not marked unreliable: %d\n" % (misses, reliable_misses))
        loads = [row["load"] for row in rows if "load" in row]
        if loads:
            out.write("Load average (1 minute) before the rows: %.1f to %.1f\n" % (min(loads), max(loads)))
        for text in wrong:
            out.write("COUNTS DIFFER: %s\n" % text)
    print("\n".join(lines))
    print("misses: %d (not marked unreliable: %d); counts differ: %d"
          % (misses, reliable_misses, len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
