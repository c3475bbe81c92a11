#!/usr/bin/env python3
"""The MPI program under mpirun on this machine: with 1, 2 and 4 ranks its
standard output, a-file and status are those of the plain program; the
frontier spread over 1 to 4 ranks counts as the plain program does, and the
memory of the ranks adds up; options are refused as there; a rank that dies
ends the job without a count; a checkpoint goes on under other ranks and
krv, its parts checked and removed.

Usage: test_mpi.py KRV KRV_MPI MPIRUN   (KRV_MPI empty: skipped, status 77)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

KRV = KRV_MPI = MPIRUN = None
TIMEOUT = 300

# Shared memory between the ranks, no network: what a CI machine offers. As
# root, Open MPI wants to be told that this is meant.
MPI_ENVIRONMENT = {"OMPI_MCA_btl": "self,vader", "OMPI_MCA_rmaps_base_oversubscribe": "1",
                   "OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1"}

JOBS = [
    # Counts spread over the ranks and counts rank 0 takes alone, in one range.
    ["--property=8", "--mode=count", "--length=1..22", "--offset=1"],
    ["--property=9", "--mode=count", "--length=20..22", "--offset=0"],
    ["--property=3", "--base=2", "--kmin=0", "--mode=count", "--length=21..22"],
    ["--property=0", "--mode=count", "--length=30"],  # every pair: counted at once
    ["--property=6", "--max-difference=2", "--mode=count", "--length=40"],  # a narrow band
    ["--property=0", "--mode=all", "--length=5", "--offset=3"],
    ["--property=4", "--mode=first", "--length=7"],
]

# Tables of the cross-check that the frontier counts: prime sums (one record
# word), sums and differences prime, the one-bit cube, a band whose counts
# pass 2^128 (cells of three words), key 1 (records of two words).
FRONTIER_JOBS = [
    ["--property=8", "--length=20..26", "--offset=1"],
    ["--property=9", "--length=29..30", "--offset=0"],
    ["--property=3", "--base=2", "--kmin=0", "--length=24"],
    ["--property=b", "--length=30", "--offset=1"],
    ["--property=f", "--length=22", "--offset=1"],
    ["--property=6", "--max-difference=4", "--length=110", "--offset=1"],
    ["--property=1", "--length=34", "--offset=1"],
]


def sanitized(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


class Directory:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="krv-mpi-")
        # Both programs write their a-file next to themselves.
        for program in (KRV, KRV_MPI):
            shutil.copy2(program, self.root)

    def path(self, name):
        return os.path.join(self.root, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class MpiTest(unittest.TestCase):
    def setUp(self):
        self.dir = Directory()
        self.addCleanup(shutil.rmtree, self.dir.root, True)

    def run_program(self, command, timeout=TIMEOUT, **variables):
        environment = dict(os.environ, **MPI_ENVIRONMENT, **variables)
        environment.pop("KRV_THREADS", None)
        return subprocess.run(command, cwd=self.dir.root, env=environment, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    def krv(self, options):
        return self.run_program([self.dir.path(os.path.basename(KRV))] + options)

    def mpirun(self, ranks, options, program=None, more=(), timeout=TIMEOUT, **variables):
        """Runs `ranks` ranks of the program with the options; `more`: further
        (ranks, options) of the same job, each run with options of its own."""
        program = program or [self.dir.path(os.path.basename(KRV_MPI))]
        command = [MPIRUN, "-n", str(ranks)] + program + options
        for more_ranks, more_options in more:
            command += [":", "-n", str(more_ranks)] + program + more_options
        # Open MPI keeps memory to the end of the process, which a sanitizer
        # build would report as leaks; everything else it checks stays on.
        asan = os.environ.get("ASAN_OPTIONS", "")
        return self.run_program(command, timeout=timeout, **variables,
                                ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")

    def test_the_ranks_give_the_plain_programs_result(self):
        for options in JOBS:
            plain = self.krv(options + ["--threads=2", "--a-file=plain"])
            self.assertEqual((plain.returncode, plain.stderr), (0, b""))
            self.assertTrue(plain.stdout)
            for ranks in (1, 2, 4):
                with self.subTest(options=options, ranks=ranks):
                    spread = self.mpirun(ranks, options + ["--threads=2", "--a-file=spread"])
                    self.assertEqual(spread.returncode, 0, spread.stderr)
                    self.assertEqual(spread.stdout, plain.stdout)
                    self.assertEqual(self.dir.read("spread.txt"), self.dir.read("plain.txt"))

    def test_the_frontier_over_the_ranks_counts_as_krv(self):
        # Every frontier count goes over the ranks, however short.
        for options in FRONTIER_JOBS:
            options = options + ["--mode=count", "--method=frontier", "--threads=2"]
            plain = self.krv(options)
            self.assertEqual((plain.returncode, plain.stderr), (0, b""))
            self.assertTrue(plain.stdout)
            for ranks in (1, 2, 3, 4):
                with self.subTest(options=options, ranks=ranks):
                    spread = self.mpirun(ranks, options, KRV_SPREAD_VISITS="0")
                    self.assertEqual((spread.returncode, spread.stderr), (0, b""))
                    self.assertEqual(spread.stdout, plain.stdout)

    def test_a_rank_short_of_memory_gives_way(self):
        # Key 8 at offset 1, L 28: the frontier needs about 7 MB in one
        # process; under 6 MB it is refused, and a count by any method falls
        # to the walk sums.
        count = ["--property=8", "--mode=count", "--length=28", "--offset=1", "--threads=2"]
        line = b"  28 4025168862425\n"
        frontier = ["--method=frontier"]
        whole = self.krv(count + frontier + ["--memory=40M"])
        self.assertEqual((whole.returncode, whole.stdout), (0, line), whole.stderr)
        refused = self.mpirun(1, count + frontier + ["--memory=6M"])
        self.assertEqual((refused.returncode, refused.stdout), (2, b""))
        self.assertTrue(refused.stderr.startswith(
            b"krv_mpi: --method frontier: cannot count length 28\n"), refused.stderr)
        cases = [(4, frontier, "9M"), (4, [], "9M")]
        # One rank falls to the walk sums, which take minutes under the
        # sanitizers; the plain build runs that case.
        if not sanitized(KRV_MPI):
            cases.append((1, [], "6M"))
        for ranks, method, memory in cases:
            with self.subTest(ranks=ranks, method=method):
                result = self.mpirun(ranks, count + method + ["--memory=" + memory])
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, line, b""))
        # KRV_MEMORY is each rank's budget too.
        result = self.mpirun(4, count + frontier, KRV_MEMORY="9M")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, line, b""))

    def test_the_memory_of_the_ranks_adds_up(self):
        # Key 8 at offset 1, L 32: its frontier needs more than four times
        # 20 MB in one process, so one rank with 20 MB refuses it, and four
        # ranks with 20 MB each count it.
        count = ["--property=8", "--mode=count", "--length=32", "--offset=1", "--threads=2",
                 "--method=frontier", "--memory=20M"]
        result = self.mpirun(4, count)
        self.assertEqual((result.returncode, result.stdout), (0, b"  32 4473312895229764\n"),
                         result.stderr)
        alone = self.mpirun(1, count)
        self.assertEqual((alone.returncode, alone.stdout), (2, b""))
        self.assertTrue(alone.stderr.startswith(
            b"krv_mpi: --method frontier: cannot count length 32\n"), alone.stderr)

    def test_refusals_are_the_plain_programs(self):
        for options in (["--property=8", "--mode=count", "--length=0"],
                        ["--property=8", "--mode=count", "--length=5", "--colour"]):
            plain = self.krv(options)
            spread = self.mpirun(2, options)
            self.assertEqual(spread.returncode, 2)
            self.assertEqual(spread.stdout, b"")
            # One line from rank 0 alone; mpirun may add its notice of the status.
            message = plain.stderr.replace(b"krv:", b"krv_mpi:")
            self.assertTrue(spread.stderr.startswith(message), spread.stderr)
            self.assertEqual(spread.stderr.count(b"krv_mpi:"), 1)
        spread = self.mpirun(2, ["--property=8", "--mode=count", "--length=20", "--slice=1/2"])
        self.assertEqual((spread.returncode, spread.stdout), (2, b""))
        self.assertIn(b"krv_mpi: --slice: not taken by krv_mpi", spread.stderr)
        help_text = self.mpirun(2, ["--help"])
        self.assertEqual((help_text.returncode, help_text.stdout),
                         (0, self.krv(["--help"]).stdout))
        version = self.mpirun(2, ["--version"])
        self.assertEqual((version.returncode, version.stdout),
                         (0, self.krv(["--version"]).stdout.replace(b"krv ", b"krv_mpi ")))
        self.assertRegex(version.stdout, rb"^krv_mpi [0-9]+\.[0-9]+\.[0-9]+\n$")

    def interrupted(self, command, checkpoint, **variables):
        """The command, checkpointing as often as it can, ended by SIGTERM as
        soon as it has written a checkpoint of its own (a moment later it may
        have ended)."""
        def written():
            try:
                with open(checkpoint, "rb") as f:
                    return f.read()
            except FileNotFoundError:
                return None
        before = written()
        every_time = dict(os.environ, **MPI_ENVIRONMENT, **variables, KRV_CHECKPOINT_SECONDS="0")
        job = subprocess.Popen(command + ["--checkpoint", checkpoint], env=every_time,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        while written() in (None, before) and job.poll() is None:
            time.sleep(0.005)
        job.terminate()
        self.assertEqual(job.communicate(timeout=TIMEOUT)[0], b"")
        self.assertTrue(os.path.exists(checkpoint))

    def checkpoint_files(self):
        """The checkpoint "count.ckp", the parts beside it and their temporary files."""
        return [name for name in os.listdir(self.dir.root) if name.startswith("count.ckp")]

    def interrupted_and_resumed(self, command, ranks, count, expected, parts=1, **variables):
        """The count interrupted under the command, leaving at least `parts`
        files, then resumed on `ranks` ranks (0: by krv): the line of the
        uninterrupted count, and no file left."""
        checkpoint = self.dir.path("count.ckp")
        self.interrupted(command + count, checkpoint, **variables)
        self.assertGreaterEqual(len(self.checkpoint_files()), parts, self.checkpoint_files())
        options = count + ["--checkpoint", checkpoint]
        resumed = self.mpirun(ranks, options, **variables) if ranks else self.krv(options)
        self.assertEqual((resumed.returncode, resumed.stdout), (0, expected), resumed.stderr)
        self.assertEqual(self.checkpoint_files(), [])

    def test_a_checkpoint_of_krv_goes_on_under_the_ranks(self):
        count = ["--property=8", "--mode=count", "--length=32", "--offset=1"]
        checkpoint = self.dir.path("count.ckp")
        self.interrupted([self.dir.path(os.path.basename(KRV))] + count, checkpoint)
        foreign = self.mpirun(2, ["--property=8", "--mode=count", "--length=32", "--offset=3",
                                  "--checkpoint", checkpoint])
        self.assertEqual((foreign.returncode, foreign.stdout), (2, b""))
        self.assertTrue(foreign.stderr.startswith(b"krv_mpi: --checkpoint: "), foreign.stderr)
        self.assertEqual(foreign.stderr.count(b"krv_mpi:"), 1)
        resumed = self.mpirun(2, count + ["--checkpoint", checkpoint])
        self.assertEqual((resumed.returncode, resumed.stdout), (0, b"  32 4473312895229764\n"),
                         resumed.stderr)
        self.assertFalse(os.path.exists(checkpoint))

    def test_a_walk_sums_checkpoint_goes_on_under_other_ranks_and_krv(self):
        # Long enough that a signal stops the job before its count ends: mpirun
        # passes a signal on to the ranks a moment later.
        length, expected = ((24, b"  24   3197817022\n") if sanitized(KRV_MPI)
                            else (26, b"  26  82924866213\n"))
        count = ["--property=8", "--mode=count", f"--length={length}", "--offset=1",
                 "--method=walks", "--threads=1"]
        program = self.dir.path(os.path.basename(KRV_MPI))
        # krv's checkpoint under 2 ranks, 2 ranks' under 3, and 3 ranks' under krv.
        steps = [([self.dir.path(os.path.basename(KRV))], 2),
                 ([MPIRUN, "-n", "2", program], 3), ([MPIRUN, "-n", "3", program], 0)]
        for command, ranks in steps:
            with self.subTest(interrupted=command[:3], ranks=ranks):
                self.interrupted_and_resumed(command, ranks, count, expected)

    def test_a_spread_frontier_checkpoint_goes_on_under_other_ranks_and_krv(self):
        # Spread over the ranks however short, and long enough that a signal
        # stops the job before its count ends.
        length, expected = ((30, b"  30 127854811616691\n") if sanitized(KRV_MPI)
                            else (32, b"  32 4473312895229764\n"))
        count = ["--property=8", "--mode=count", f"--length={length}", "--offset=1",
                 "--method=frontier", "--threads=2"]
        checkpoint = self.dir.path("count.ckp")
        program = self.dir.path(os.path.basename(KRV_MPI))
        # 2 ranks' checkpoint under 2 ranks, 3 ranks' under 2, and 2 ranks' under krv.
        for written, ranks in [(2, 2), (3, 2), (2, 0)]:
            with self.subTest(written=written, ranks=ranks):
                self.interrupted_and_resumed([MPIRUN, "-n", str(written), program], ranks, count,
                                             expected, parts=written, KRV_SPREAD_VISITS="0")
        # A part of another rank changed: the checkpoint is no whole one.
        self.interrupted([MPIRUN, "-n", "2", program] + count, checkpoint, KRV_SPREAD_VISITS="0")
        kept = {}
        for name in self.checkpoint_files():
            # Whole parts only: a temporary one may be cut where the job stopped.
            if name.startswith("count.ckp.rank-") and not name.endswith(".part"):
                kept[name] = self.dir.read(name)
                with open(self.dir.path(name), "r+b") as f:
                    f.seek(100)
                    f.write(bytes([kept[name][100] ^ 0x10]))
        self.assertTrue(kept)
        refused = self.mpirun(2, count + ["--checkpoint", checkpoint], KRV_SPREAD_VISITS="0")
        self.assertEqual((refused.returncode, refused.stdout), (2, b""))
        self.assertTrue(refused.stderr.startswith(
            b"krv_mpi: --checkpoint: " + checkpoint.encode() + b": not a whole checkpoint"),
            refused.stderr)
        self.assertEqual(refused.stderr.count(b"krv_mpi:"), 1)
        for name, data in kept.items():
            with open(self.dir.path(name), "wb") as f:
                f.write(data)
        resumed = self.mpirun(2, count + ["--checkpoint", checkpoint], KRV_SPREAD_VISITS="0")
        self.assertEqual((resumed.returncode, resumed.stdout), (0, expected), resumed.stderr)
        self.assertEqual(self.checkpoint_files(), [])

    def test_ranks_that_run_another_job_end_it_before_any_work(self):
        count = ["--property=5", "--min-difference=2", "--mode=count", "--length=25",
                 "--offset=1"]
        # Counts of far more than the minute given, and a first cycle (that hung).
        longer = ["--property=8", "--mode=count", "--length=20..40", "--offset=1", "--threads=1"]
        first = ["--property=5", "--min-difference=2", "--mode=first", "--length=25"]
        cases = [
            (count, [(2, ["--property=7"] + count[2:])], "ranks 2, 3 run"),
            (count, [(1, count[:1] + ["--min-difference=3"] + count[2:])], "rank 2 runs"),
            (longer, [(1, longer[:-1] + ["--threads=2"]), (1, longer[:2] + ["--length=21..40"]
                                                          + longer[3:])], "rank 3 runs"),
            (first, [(1, first[:-1] + ["--length=26"])], "rank 2 runs"),
            (first, [(1, first + ["--length=1"])], "rank 2 runs"),  # refused there
            (first, [(1, ["--help"])], "rank 2 runs"),
            # Every rank writes its part of the checkpoint beside rank 0's file.
            (count, [(1, count + ["--checkpoint=" + self.dir.path("other.ckp")])], "rank 2 runs"),
        ]
        for options, more, ranks in cases:
            with self.subTest(more=more):
                result = self.mpirun(2, options, more=more, timeout=60)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                message = (b"krv_mpi: " + ranks.encode() + b" other options or another build "
                           b"than rank 0; nothing is counted\n")
                # One line from rank 0 alone; mpirun may add its notice of the status.
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                self.assertEqual(result.stderr.count(b"krv_mpi:"), 1)
        # Threads are each rank's own, and a spelling is no other job.
        result = self.mpirun(2, count[:1] + ["--min-difference", "2"] + count[2:] + ["--threads=2"],
                             more=[(1, count + ["--threads=3"])])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b"  25 38488007965211413846053\n")

    def test_a_rank_that_dies_ends_the_job_without_a_count(self):
        # Rank 1 is killed a second into a count that takes far longer.
        program = self.dir.path(os.path.basename(KRV_MPI))
        script = ('if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then (sleep 1; kill -9 $$) & fi; '
                  'exec "$0" "$@"')
        options = ["--property=8", "--mode=count", "--length=20..40", "--offset=1",
                   "--threads=1"]
        result = self.mpirun(2, options, program=["sh", "-c", script, program])
        self.assertNotEqual(result.returncode, 0)
        # Only lengths counted before the rank died, each whole and right: the
        # numbers of prime-sum rings. One thread takes seconds to come past 33,
        # and far longer for 34, so the job cannot end before the kill.
        known = [3154650, 0, 106906168, 0, 3197817022, 0, 82924866213, 0, 4025168862425, 0,
                 127854811616691, 0, 4473312895229764, 0]
        lines = b"".join(b"%4d %12d\n" % (20 + i, n) for i, n in enumerate(known))
        self.assertTrue(lines.startswith(result.stdout), result.stdout)

def main():
    global KRV, KRV_MPI, MPIRUN
    KRV, KRV_MPI, MPIRUN = sys.argv[1:4]
    if not KRV_MPI or not MPIRUN:
        print("krv_mpi is not built (KRV_MPI off or no MPI found): skipped")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=1)


if __name__ == "__main__":
    main()
