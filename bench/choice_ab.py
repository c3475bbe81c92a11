#!/usr/bin/env python3
"""Before and after on chosen rows of the choice benchmark: two builds of
krv_choice_probe, each row counted by auto in both, by turns (before first,
then after first, and so on), --repeats times, then by the walk sums and by
the frontier alone; the least time of each is kept. Each count in a process
of its own, one at a time, cut after --cut seconds. Writes one JSON line per
row (every time, the methods that counted, the load before and after) to
--raw and a Markdown table to standard output.

Usage: choice_ab.py BEFORE AFTER --rows "KEY FIRST SECOND OFFSET L,..."
                    [--threads N] [--repeats N] [--cut S] [--raw FILE]
"""
import argparse
import json
import os
import subprocess


def probe(path, row, method, args):
    try:
        done = subprocess.run([path] + row + [method, str(args.threads)], capture_output=True,
                              text=True, timeout=args.cut)
    except subprocess.TimeoutExpired:
        return None
    words = done.stdout.split()
    if done.returncode != 0 or not words or words[0] != "counted":
        return None
    return {"used": words[1], "seconds": float(words[2]), "count": words[3]}


def least(runs):
    times = [run["seconds"] for run in runs if run]
    return min(times) if times else None


def shown(seconds):
    if seconds is None:
        return "cut"
    return "%.1f ms" % (seconds * 1e3) if seconds < 1 else "%.3f s" % seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rows", required=True)
    parser.add_argument("--threads", type=int, default=15)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cut", type=float, default=40.0)
    parser.add_argument("--raw", default="choice_ab.jsonl")
    args = parser.parse_args()
    builds = {"before": args.before, "after": args.after}
    print("| row (key first second offset L) | auto before | auto after | after / before "
          "| walks | frontier before | frontier after | after over the fastest | load |")
    print("|---|---|---|---|---|---|---|---|---|")
    with open(args.raw, "a") as raw:
        for text in args.rows.split(","):
            row = text.split()
            record = {"row": text, "threads": args.threads, "load_before": os.getloadavg()[0]}
            runs = {"before": [], "after": []}
            for repeat in range(args.repeats):
                turn = ["before", "after"] if repeat % 2 == 0 else ["after", "before"]
                for name in turn:
                    runs[name].append(probe(builds[name], row, "auto", args))
            record.update(runs)
            record["walks"] = [probe(args.after, row, "walks", args)]
            record["frontier_before"] = [probe(args.before, row, "frontier", args)]
            record["frontier_after"] = [probe(args.after, row, "frontier", args)]
            record["load_after"] = os.getloadavg()[0]
            raw.write(json.dumps(record) + "\n")
            raw.flush()
            before, after = least(runs["before"]), least(runs["after"])
            fastest = [least(record[k]) for k in ("walks", "frontier_before", "frontier_after")]
            fastest = min([t for t in fastest if t is not None], default=None)
            ratio = "%.2f" % (after / before) if before and after else "-"
            over = "%.2f" % (after / fastest) if after and fastest else "-"
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %.0f-%.0f |" % (
                text, shown(before), shown(after), ratio, shown(least(record["walks"])),
                shown(least(record["frontier_before"])), shown(least(record["frontier_after"])),
                over, record["load_before"], record["load_after"]))


if __name__ == "__main__":
    main()
