#!/usr/bin/env python3
"""Benchmarks of counts run apart: W20, a count spread over the ranks of an
MPI job on this machine; W21, a count cut into slices run one after another
against the whole count on one thread. Each run is a process of its own,
timed from outside; the counts of all runs of a workload must agree.

Usage: krv_cluster_bench.py BUILD_DIR [W20] [W21]
"""

import os
import subprocess
import sys
import time

BUILD = None
# Ranks unbound: Open MPI binds one or two ranks to a core each by default,
# which would put all threads of a rank on one core.
MPI_ENVIRONMENT = {"OMPI_MCA_btl": "self,vader", "OMPI_MCA_hwloc_base_binding_policy": "none", "OMPI_MCA_rmaps_base_oversubscribe": "1",
                   "OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1"}


def timed(command, stdin=None):
    environment = dict(os.environ, **MPI_ENVIRONMENT)
    environment.pop("KRV_THREADS", None)
    start = time.monotonic()
    result = subprocess.run(command, input=stdin, stdout=subprocess.PIPE, env=environment,
                            check=True)
    return time.monotonic() - start, result.stdout


def w20():
    """Key 8, offset 1, L 30 on 1, 3 and 5 ranks of 3 threads: 5 ranks >= 4x 1 rank."""
    job = ["--property=8", "--mode=count", "--length=30", "--offset=1", "--threads=3"]
    times = {}
    lines = set()
    for ranks in (1, 3, 5):
        seconds, out = timed(["mpirun", "-n", str(ranks), os.path.join(BUILD, "krv_mpi")] + job)
        times[ranks] = seconds
        lines.add(out)
        print("W20 %d rank(s) x 3 threads: %7.2f s  %s" % (ranks, seconds, out.decode().strip()))
    assert len(lines) == 1, lines
    speedup = times[1] / times[5]
    print("W20 speed-up 5 ranks / 1 rank: %.2fx (goal >= 4x): %s"
          % (speedup, "met" if speedup >= 4 else "NOT met"))


def w21(length=25, slices=16):
    """All slices one after another within 5 % of the whole single-thread count: key 7,
    where the program counts by the walk sums, which are what the slices cut."""
    krv = os.path.join(BUILD, "krv")
    job = ["--property=7", "--mode=count", "--length=%d" % length, "--offset=1", "--threads=1"]
    whole, line = timed([krv] + job)
    total = 0.0
    parts = b""
    each = []
    for k in range(1, slices + 1):
        seconds, out = timed([krv] + job + ["--slice=%d/%d" % (k, slices)])
        each.append(seconds)
        total += seconds
        parts += out
    seconds, added = timed([krv, "--add-slices"], stdin=parts)
    total += seconds
    assert added == line, (added, line)
    ratio = total / whole
    print("W21 key 7 offset 1 L %d: whole count %.2f s; %d slices and their adding %.2f s: "
          "%.3fx (goal <= 1.05x): %s" % (length, whole, slices, total, ratio,
                                         "met" if ratio <= 1.05 else "NOT met"))
    print("W21 slice times %.2f s to %.2f s: the slowest %.1f %% above the mean"
          % (min(each), max(each), 100 * (max(each) / (sum(each) / len(each)) - 1)))


def main():
    global BUILD
    BUILD = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or ["W20", "W21"]
    print("machine: %d cores, load average %.1f at the start" % (os.cpu_count(),
                                                                  os.getloadavg()[0]))
    for name in names:
        {"W20": w20, "W21": w21}[name]()


if __name__ == "__main__":
    main()
