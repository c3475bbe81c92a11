#!/usr/bin/env python3
"""W30, the checkpoint's resume overhead: a count run once whole, then the
same count with --checkpoint ended by SIGINT at half its time (the period set
so that one checkpoint falls before), and run again to the end from the
checkpoint. The interrupted and the resumed run together against the whole
one; the count lines must agree, and the completed run must remove the file.
Each run is a process of its own, timed from outside, its peak memory from
the kernel's accounting of the child.

Usage: checkpoint_bench.py KRV WORK_DIR [frontier] [walks]
"""

import os
import resource
import signal
import subprocess
import sys
import time

COUNTS = {
    "frontier": ["--property=8", "--mode=count", "--length=36", "--offset=1"],
    "walks": ["--property=8", "--mode=count", "--length=32", "--offset=1", "--method=walks"],
}


def run(command, environment, stop_after=None):
    """(seconds, standard output, peak KiB of all children so far)."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, env=environment)
    if stop_after is not None:
        try:
            proc.wait(timeout=stop_after)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGINT)
    out = proc.communicate()[0]
    seconds = time.monotonic() - start
    return seconds, out, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def bench(krv, work, name):
    count = COUNTS[name]
    checkpoint = os.path.join(work, name + ".ckp")
    for stale in (checkpoint, checkpoint + ".part"):
        if os.path.exists(stale):
            os.remove(stale)
    environment = dict(os.environ)
    whole_time, whole, peak = run([krv] + count, environment)
    # One checkpoint at 45 % of the whole run's time, the signal at half.
    environment["KRV_CHECKPOINT_SECONDS"] = str(max(1, int(whole_time * 0.45)))
    with_checkpoint = [krv] + count + ["--checkpoint", checkpoint]
    cut_time, cut, _ = run(with_checkpoint, environment, stop_after=whole_time / 2)
    size = os.path.getsize(checkpoint) if os.path.exists(checkpoint) else 0
    resumed_time, resumed, _ = run(with_checkpoint, environment)
    total = cut_time + resumed_time
    print(f"{name}: {' '.join(count)}")
    print(f"  whole run             {whole_time:8.2f} s   {whole.decode().strip()}   peak {peak} KiB")
    print(f"  interrupted (SIGINT)  {cut_time:8.2f} s   period {environment['KRV_CHECKPOINT_SECONDS']} s, "
          f"checkpoint {size} bytes, output {cut!r}")
    print(f"  resumed               {resumed_time:8.2f} s   {resumed.decode().strip()}")
    print(f"  interrupted + resumed {total:8.2f} s = {total / whole_time:.2f} x the whole run; "
          f"same line: {resumed == whole}; file removed: {not os.path.exists(checkpoint)}")
    sys.stdout.flush()


def main():
    krv, work = sys.argv[1:3]
    for name in sys.argv[3:] or list(COUNTS):
        bench(krv, work, name)


if __name__ == "__main__":
    main()
