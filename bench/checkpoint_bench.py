#!/usr/bin/env python3
"""W30, the checkpoint's resume overhead: a count run once whole, then the
same count with --checkpoint ended by SIGINT at half its time (the period set
so that one checkpoint falls before), and run again to the end from the
checkpoint. The interrupted and the resumed run together against the whole
one (resumed with the same period, and with the default one); the count
lines must agree, and the completed run must remove the file.
Each run is a process of its own, timed from outside, its peak memory from
the kernel's accounting of the child.

With --rounds N the whole, interrupted and resumed runs are repeated N times,
interleaved (each round its own whole run, on a machine whose load changes),
and the median of the rounds' ratios is given beside each.

With --mpirun MPIRUN RANKS, KRV is krv_mpi, run on RANKS ranks of one
machine with every frontier count spread over them (KRV_SPREAD_VISITS=0),
each rank on --threads=2; the signal goes to mpirun, which passes it on, and
every part of the checkpoint is kept and put back.

Usage: checkpoint_bench.py KRV WORK_DIR [--rounds N] [--mpirun MPIRUN RANKS] [frontier] [walks]
"""

import glob

import os
import shutil
import statistics
import signal
import subprocess
import sys
import time

# Each count with the share of the whole run's time after which its one
# checkpoint before the signal falls: the frontier's comes after its order
# search and takes seconds to write, the walk sums' a few hundred bytes. Where
# it is late (the machine is loaded), the signal waits for it.
COUNTS = {
    "frontier": (["--property=8", "--mode=count", "--length=36", "--offset=1"], 0.1),
    "walks": (["--property=8", "--mode=count", "--length=32", "--offset=1", "--method=walks"],
              0.45),
}


def run(command, environment, stop_after=None, wait_for=None):
    """(seconds, standard output, peak KiB), SIGINT after stop_after seconds,
    or later, once the file wait_for is there."""
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, env=environment)
    if stop_after is not None:
        while proc.poll() is None:
            elapsed = time.monotonic() - start
            if elapsed >= stop_after and (wait_for is None or os.path.exists(wait_for)):
                proc.send_signal(signal.SIGINT)
                break
            time.sleep(0.02)
    out = proc.stdout.read()
    _, _, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    return seconds, out, usage.ru_maxrss


# Shared memory between the ranks of one machine, no network.
MPI_ENVIRONMENT = {"OMPI_MCA_btl": "self,vader", "OMPI_MCA_rmaps_base_oversubscribe": "1",
                   "OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1",
                   "KRV_SPREAD_VISITS": "0"}


def checkpoint_files(checkpoint):
    """The checkpoint, its other ranks' parts and the temporary files."""
    return glob.glob(glob.escape(checkpoint) + "*")


def keep(checkpoint, kept):
    """Copies every file of the checkpoint into the directory kept, afresh."""
    shutil.rmtree(kept, ignore_errors=True)
    os.mkdir(kept)
    for file in checkpoint_files(checkpoint):
        shutil.copy2(file, kept)


def put_back(checkpoint, kept):
    for file in checkpoint_files(checkpoint):
        os.remove(file)
    for file in os.listdir(kept):
        shutil.copy2(os.path.join(kept, file), os.path.dirname(checkpoint))


def bench_round(krv, work, name, mpirun=None):
    """The ratios of interrupted + resumed to whole, with the same period and
    with the default one, of one round; with mpirun (MPIRUN, RANKS), of
    krv_mpi spread over the ranks."""
    count, share = COUNTS[name]
    checkpoint = os.path.join(work, name + ".ckp")
    kept = os.path.join(work, name + ".kept")
    for stale in checkpoint_files(checkpoint):
        os.remove(stale)
    environment = dict(os.environ)
    environment.pop("KRV_CHECKPOINT_SECONDS", None)
    program = [krv]
    if mpirun:
        program = [mpirun[0], "-n", mpirun[1], krv]
        count = count + ["--threads=2"]
        environment.update(MPI_ENVIRONMENT)
    whole_time, whole, peak = run(program + count, environment)
    # One checkpoint before the signal, which comes at half the time.
    period = str(max(1, int(whole_time * share)))
    with_checkpoint = program + count + ["--checkpoint", checkpoint]
    cut_time, cut, cut_peak = run(with_checkpoint, dict(environment, KRV_CHECKPOINT_SECONDS=period),
                                  stop_after=whole_time / 2, wait_for=checkpoint)
    size = sum(os.path.getsize(file) for file in checkpoint_files(checkpoint))
    keep(checkpoint, kept)
    print(f"{name}: {' '.join(with_checkpoint[:-2])}")
    print(f"  whole run             {whole_time:8.2f} s   {whole.decode().strip()}   peak {peak} KiB")
    print(f"  interrupted (SIGINT)  {cut_time:8.2f} s   period {period} s, "
          f"checkpoint {size} bytes, output {cut!r}, peak {cut_peak} KiB")
    # Resumed with the same period, which checkpoints the rest of the count
    # as often, and with the default period of 5 minutes, as a long count
    # would be checkpointed.
    ratios = []
    for label, resumed_period in (("same period", period), ("default period", None)):
        put_back(checkpoint, kept)
        resumed_environment = dict(environment)
        if resumed_period:
            resumed_environment["KRV_CHECKPOINT_SECONDS"] = resumed_period
        resumed_time, resumed, resumed_peak = run(with_checkpoint, resumed_environment)
        total = cut_time + resumed_time
        ratios.append(total / whole_time)
        print(f"  resumed, {label:15s}{resumed_time:8.2f} s   {resumed.decode().strip()}   "
              f"peak {resumed_peak} KiB")
        print(f"  interrupted + resumed {total:8.2f} s = {total / whole_time:.2f} x the whole run; "
              f"same line: {resumed == whole}; "
              f"files removed: {not checkpoint_files(checkpoint)}")
    shutil.rmtree(kept)
    sys.stdout.flush()
    return ratios


def bench(krv, work, names, rounds, mpirun):
    ratios = {name: [] for name in names}
    for _ in range(rounds):
        for name in names:
            ratios[name].append(bench_round(krv, work, name, mpirun))
    if rounds > 1:
        for name in names:
            same, default = zip(*ratios[name])
            print(f"{name}: median of {rounds} rounds: {statistics.median(same):.2f} x "
                  f"(same period), {statistics.median(default):.2f} x (default period)")


def main():
    krv, work = sys.argv[1:3]
    names = sys.argv[3:]
    rounds = 1
    if names[:1] == ["--rounds"]:
        rounds = int(names[1])
        names = names[2:]
    mpirun = None
    if names[:1] == ["--mpirun"]:
        mpirun = names[1:3]
        names = names[3:]
    bench(krv, work, names or list(COUNTS), rounds, mpirun)


if __name__ == "__main__":
    main()
