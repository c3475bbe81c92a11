#!/usr/bin/env python3
"""End-to-end tests of the command line: the real program run with options,
its standard output, standard error, exit status and a-file, compared with
the same run through the dialogue; slices computed by separate runs and added.

Usage: krv_cli_e2e.py [--runner CMD] PATH_TO_KRV [unittest options]
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import termios
import unittest

import krv_e2e
from krv_e2e import SCREEN, Session, afile, normalised

EXIT_DONE, EXIT_RUN_FAILED, EXIT_REFUSED, EXIT_AFILE_FAILED, EXIT_SLICES_REFUSED = 0, 1, 2, 3, 4

# One run per mode (and the runs that find nothing): the dialogue's answers,
# the parameter prompts they answer, and the same job as options.
JOBS = [
    ("first cycle", "0", [], 1, "4", 10, []),
    ("no first cycle", "4", [], 1, "7", 0, []),
    ("all cycles", "3", [("Specify the base:", 2), (" Specify kmin:", 0)], 2, "6", 0,
     ["--base", "2", "--kmin", "0"]),
    ("no cycle at all", "9", [], 2, "5", 1, []),
    ("counts", "8", [], 3, "2..16", 1, []),
    ("counts with parameters", "a",
     [("Specify minimum difference:", 2), (" Specify maximum difference:", 3)], 3, "1..12", 0,
     ["--min-difference=2", "--max-difference=3"]),
]
MODE_NAMES = {1: "first", 2: "all", 3: "count"}


def job_options(key, mode, lengths, offset, parameter_options):
    return (["--property", key] + parameter_options
            + ["--mode=" + MODE_NAMES[mode], "--length", lengths, "--offset=%d" % offset])


class Run:
    def __init__(self, result):
        self.code = result.returncode
        self.out = normalised(result.stdout).decode("latin-1")
        self.err = normalised(result.stderr).decode("latin-1")


def with_check(text):
    """A slice line's text with its check word: FNV-1a of the text, 16 hex digits."""
    value = 14695981039346656037
    for byte in text.encode("latin-1"):
        value = ((value ^ byte) * 1099511628211) % 2**64
    return "%s check=%016x" % (text, value)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def krv(self, *options, stdin=b""):
        result = krv_e2e.run_program(self.session.command() + list(options), stdin,
                                     self.session.work_dir)
        return Run(result)

    def test_every_mode_writes_the_dialogues_result_lines(self):
        for name, key, parameters, mode, lengths, offset, parameter_options in JOBS:
            with self.subTest(name):
                # The dialogue, with the a-file run1.
                answers = "".join("%d\n" % v for _, v in parameters)
                length_answers = lengths.replace("..", "\n")
                code, dialogue_out = self.session.run(
                    "%s\n%srun1\n%d\n%s\n%d\n" % (key, answers, mode, length_answers, offset))
                self.assertEqual(code, 0)
                dialogue_file = self.session.afile("run1.txt")

                # The same job from the command line, with the a-file run2.
                run = self.krv(*job_options(key, mode, lengths, offset, parameter_options),
                               "--a-file", "run2")
                self.assertEqual((run.code, run.err), (EXIT_DONE, ""))
                lines = run.out.split("\n")
                self.assertEqual(lines.pop(), "")  # every line ends with a line feed
                self.assertTrue(lines)

                # Standard output holds the a-file's lines; the a-files are the same bytes.
                self.assertEqual(afile(lines), dialogue_file)
                self.assertEqual(self.session.afile("run2.txt"), dialogue_file)
                # The dialogue showed the same lines, but for the heading of mode 2.
                shown = lines[1:] if mode == 2 else lines
                expected = SCREEN.run(key, [p for p, _ in parameters], mode, shown)
                self.assertEqual(dialogue_out.decode("latin-1"), expected + SCREEN.menu())

    def test_without_an_a_file_nothing_is_written(self):
        run = self.krv("--property=0", "--mode=count", "--length=3..5")
        self.assertEqual((run.code, run.out, run.err),
                         (EXIT_DONE, "   3            1\n   4            3\n   5           12\n", ""))
        self.assertEqual(self.session.files(), set())

    def test_a_file_names_follow_the_dialogues_rules(self):
        os.mkdir(os.path.join(self.session.work_dir, "sub"))
        job = ["--property=0", "--mode=count", "--length=4"]
        for name, where in (("run1.csv", "prog/run1.txt"), ("sub/run2", None),  # below the current directory, read after
                            ("*", None), (".hidden", None), ("%", "prog/~KA")):
            with self.subTest(name=name):
                before = self.session.files()
                run = self.krv(*job, "--a-file", name)
                self.assertEqual((run.code, run.out, run.err), (EXIT_DONE, "   4            3\n", ""))
                new = self.session.files() - before
                if where is None:
                    self.assertEqual(new, set())
                else:
                    self.assertTrue(len(new) == 1 and next(iter(new)).startswith(where), new)
        with open(os.path.join(self.session.work_dir, "sub", "run2.txt"), "rb") as f:
            self.assertEqual(f.read(), b"   4            3\r\n")

    def test_refused_options(self):
        # Each option refused once, after the options of a job that would run.
        job = ["--property=8", "--mode=count", "--length=5"]
        cases = [
            (job + ["--colour=red"], "--colour"), (job + ["-x"], "-x"),
            (job + ["stray"], '"stray"'), (job + ["--mode=all"], "--mode"),
            (job + ["--offset"], "--offset"), (job + ["--help=1"], "--help"),
            (job + ["--base=2"], "--base"),
            (["--property=g", "--mode=all", "--length=5"], "--property"),
            (["--mode=all", "--length=5"], "--property"),
            (["--property=3", "--base=1", "--kmin=0", "--mode=all", "--length=5"], "--base"),
            (["--property=3", "--base=2", "--kmin=-1", "--mode=all", "--length=5"], "--kmin"),
            (["--property=5", "--min-difference=0", "--mode=all", "--length=5"],
             "--min-difference"),
            (["--property=6", "--mode=all", "--length=5"], "--max-difference"),
            (["--property=a", "--min-difference=4", "--max-difference=3", "--mode=all",
              "--length=5"], "--max-difference"),
            (["--property=8", "--mode=0", "--length=5"], "--mode"),
            (["--property=8", "--mode=first", "--length=0"], "--length"),
            (["--property=8", "--mode=count", "--length=6..5"], "--length"),
            (["--property=8", "--mode=count", "--length=10001"], "--length"),
            (job + ["--offset=-1"], "--offset"), (job + ["--offset=2147483644"], "--offset"),
            (job + ["--threads=0"], "--threads"), (job + ["--a-file="], "--a-file"),
            (job + ["--slice=2/1"], "--slice"),
            (job + ["--memory=0"], "--memory"), (job + ["--memory=1.5G"], "--memory"),
            (job + ["--memory=2T"], "--memory"), (job + ["--memory=1k"], "--memory"),
            (job + ["--memory=1152921504606846977"], "--memory"), (job + ["--memory"], "--memory"),
            (["--property=8", "--mode=count", "--length=2", "--slice=1/2"], "--slice"),
            (["--add-slices", "--offset=1"], "--offset"),
            (job + ["--method=fast"], "--method"), (job + ["--method=Walks"], "--method"),
            (["--property=8", "--mode=all", "--length=5", "--method=walks"], "--method"),
            (["--property=8", "--mode=count", "--length=20", "--slice=1/2", "--method=walks"],
             "--method"),
        ]
        for args, option in cases:
            with self.subTest(args=args):
                run = self.krv(*args)
                self.assertEqual((run.code, run.out), (EXIT_REFUSED, ""))
                self.assertTrue(run.err.startswith("krv: " + option + ": "), run.err)
                self.assertEqual(run.err.count("\n"), 1)
                self.assertTrue(run.err.endswith("\n"))
        self.assertEqual(self.session.files(), set())

    def with_environment(self, name, value):
        saved = os.environ.get(name)
        os.environ[name] = value
        self.addCleanup(lambda: os.environ.pop(name) if saved is None
                        else os.environ.__setitem__(name, saved))

    def test_a_memory_budget_too_small_for_the_frontier_takes_another_method(self):
        options = ["--property=8", "--mode=count", "--length=20..24", "--offset=1"]
        plain = self.count_line(options)
        self.assertEqual(plain.count("\n"), 5)
        for budget in ("1", "1K", "100M", "%d" % (1 << 60)):
            with self.subTest(budget=budget):
                self.assertEqual(self.count_line(options + ["--memory", budget]), plain)
        self.with_environment("KRV_MEMORY", "2K")
        self.assertEqual(self.count_line(options), plain)
        for value in ("two", "0", "1.5M", "5 G"):
            with self.subTest(KRV_MEMORY=value):
                os.environ["KRV_MEMORY"] = value
                run = self.krv(*options)
                self.assertEqual((run.code, run.out), (EXIT_REFUSED, ""))
                self.assertEqual(run.err, 'krv: KRV_MEMORY: "%s" is not accepted; accepted: a whole '
                                 'number of bytes, or of K, M or G (2^10, 2^20, 2^30 bytes), '
                                 'from 1 byte to 2^60 bytes\n' % value)
        # The option overrides the environment, which is then not read.
        self.assertEqual(self.count_line(options + ["--memory=1G"]), plain)

    def test_help(self):
        run = self.krv("--help")
        self.assertEqual((run.code, run.err), (EXIT_DONE, ""))
        self.assertTrue(run.out.startswith("Usage: krv"))
        for mode in ("first", "all", "count"):
            self.assertIn("--mode " + mode, run.out)
        self.assertIn("--slice 3/7", run.out)
        self.assertIn("--add-slices part", run.out)
        self.assertIn("--memory BYTES", run.out)
        self.assertIn("--method METHOD", run.out)

    def test_version(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "CMakeLists.txt")) as f:
            version = re.search(r"project\(krv VERSION ([0-9.]+)", f.read()).group(1)
        for options in (["--version"], ["--property=8", "--version", "--length=0"]):
            with self.subTest(options=options):
                run = self.krv(*options)
                self.assertEqual((run.code, run.out, run.err), (EXIT_DONE, "krv %s\n" % version, ""))
        run = self.krv("--version=2")
        self.assertEqual((run.code, run.err), (EXIT_REFUSED, "krv: --version: takes no value\n"))

    def test_a_file_that_fails_has_its_own_status_after_the_run(self):
        options = ["--property=0", "--mode=count", "--length=3..5"]
        for name in ("nodir/run1", "x" * 256):
            with self.subTest(name=name[:20]):
                run = self.krv(*options, "--a-file", name)
                self.assertEqual(run.code, EXIT_AFILE_FAILED)
                self.assertEqual(run.out, "   3            1\n   4            3\n   5           12\n")
                if not krv_e2e.RUNNER:  # under Wine the box is a window that cannot show
                    self.assertIn("FILE HANDLING ERROR", run.err)
        if not krv_e2e.RUNNER:
            os.symlink("/dev/full", os.path.join(self.session.program_dir, "full.txt"))
            run = self.krv("--property=0", "--mode=all", "--length=5", "--a-file=full")
            self.assertEqual(run.code, EXIT_AFILE_FAILED)
            self.assertEqual(run.out.count("\n"), 13)
            self.assertIn("Can't write to file (error 112: disk full)", run.err)

    def count_line(self, options):
        run = self.krv(*options)
        self.assertEqual((run.code, run.err), (EXIT_DONE, ""))
        return run.out

    def slices(self, options, n, pick=None):
        """The slice lines of slices 1..n (or those of pick), each from its own run."""
        lines = []
        for k in (pick or range(1, n + 1)):
            run = self.krv(*options, "--slice=%d/%d" % (k, n), "--threads=2")
            self.assertEqual((run.code, run.err), (EXIT_DONE, ""))
            self.assertTrue(run.out.startswith("krv-slice ") and run.out.endswith("\n"))
            lines.append(run.out)
        return lines

    def test_slices_add_up_to_the_count(self):
        counts = [
            ["--property=8", "--mode=count", "--length=16", "--offset=1"],
            ["--property=3", "--base=2", "--kmin=1", "--mode=count", "--length=14"],
            ["--property=0", "--mode=count", "--length=9"],
        ]
        if krv_e2e.RUNNER:  # each start under Wine is slow; the unit tests take the rest
            counts = counts[:1]
        for options in counts:
            expected = self.count_line(options)
            for n in (1, 2, 7):
                with self.subTest(options=options, n=n):
                    lines = self.slices(options, n)
                    # Added from files, in another order, and from standard input.
                    names = []
                    for k, line in enumerate(reversed(lines)):
                        names.append("part%d.txt" % k)
                        with open(os.path.join(self.session.work_dir, names[-1]), "w") as f:
                            f.write(line)
                    run = self.krv("--add-slices", *names)
                    self.assertEqual((run.code, run.err, run.out), (EXIT_DONE, "", expected))
                    run = self.krv("--add-slices", stdin="".join(lines).encode())
                    self.assertEqual((run.code, run.err, run.out), (EXIT_DONE, "", expected))
                    for name in names:
                        os.remove(os.path.join(self.session.work_dir, name))

    def test_a_thousand_slices(self):
        if krv_e2e.RUNNER:
            self.skipTest("a thousand starts of the program under Wine take too long")
        options = ["--property=8", "--mode=count", "--length=18", "--offset=1"]
        lines = self.slices(options, 1000)
        run = self.krv("--add-slices", "--a-file=sum", stdin="".join(lines).encode())
        self.assertEqual((run.code, run.err, run.out), (EXIT_DONE, "", "  18       385072\n"))
        self.assertEqual(self.session.afile("sum.txt"), b"  18       385072\r\n")

    def test_slices_past_2_to_128_carry_residues_and_add_up_exactly(self):
        # A real slice of the complete table of length 36 (35!/2 cycles, past
        # 2^128): its sum modulo 2^128 and modulo 2^58 - 1.
        options = ["--property=0", "--mode=count", "--length=36"]
        line = self.slices(options, 1000000, [1000000])[0]
        words = line.split()
        self.assertEqual(words[:5], ["krv-slice", "property=0", "offset=0", "length=36",
                                     "slice=1000000/1000000"])
        self.assertEqual([w.split("=")[0] for w in words[5:]], ["sum", "mod2^58-1", "check"])
        self.assertLess(int(words[6].split("=")[1]), 2**58 - 1)
        # Lines with the sums of three parts of 35!, one of them negative, add
        # up to the count line of the complete table.
        twice = 1
        for k in range(2, 36):
            twice *= k
        parts = [twice // 3, -(2**130 + 17), twice - twice // 3 + 2**130 + 17]
        lines = [with_check("krv-slice property=0 offset=0 length=36 slice=%d/3 sum=%d mod2^58-1=%d"
                            % (k + 1, part % 2**128, part % (2**58 - 1))) + "\n"
                 for k, part in enumerate(parts)]
        expected = self.count_line(options)
        self.assertEqual(expected, "%4d %12d\n" % (36, twice // 2))
        run = self.krv("--add-slices", stdin="".join(reversed(lines)).encode())
        self.assertEqual((run.code, run.err, run.out), (EXIT_DONE, "", expected))
        # A slice without its residue belongs to no such set.
        bare = with_check(lines[1].split(" mod2^")[0]) + "\n"
        run = self.krv("--add-slices", stdin=(lines[0] + bare).encode())
        self.assertEqual((run.code, run.out, run.err), (
            EXIT_SLICES_REFUSED, "",
            "krv: --add-slices: - line 2: slice 2/3 has 0 residues, the slices before it 1\n"))

    def test_a_missing_or_doubled_slice_is_refused(self):
        options = ["--property=8", "--mode=count", "--length=14", "--offset=1"]
        lines = self.slices(options, 3)
        other = self.slices(["--property=8", "--mode=count", "--length=14", "--offset=3"], 3, [3])
        cases = [
            (lines[:2], "krv: --add-slices: 1 of 3 slices missing: 3/3\n"),
            (lines[1:], "krv: --add-slices: 1 of 3 slices missing: 1/3\n"),
            (lines + lines[1:2], "krv: --add-slices: - line 4: slice 2/3 is given twice\n"),
            (lines[:2] + other, "krv: --add-slices: - line 3: slices of two counts: "
                                "\"property=8 offset=1 length=14, 3 slices\" and "
                                "\"property=8 offset=3 length=14, 3 slices\"\n"),
            ([], "krv: --add-slices: no slice line given\n"),
            (lines[:1] + ["  14          512\n"] + lines[1:],
             "krv: --add-slices: - line 2: not a slice line: \"  14          512\"\n"),
        ]
        for given, error in cases:
            with self.subTest(error=error):
                run = self.krv("--add-slices", stdin="".join(given).encode())
                self.assertEqual((run.code, run.out, run.err), (EXIT_SLICES_REFUSED, "", error))
        run = self.krv("--add-slices", "absent.txt")
        self.assertEqual((run.code, run.out), (EXIT_SLICES_REFUSED, ""))
        self.assertEqual(run.err, "krv: --add-slices: absent.txt: cannot be read\n")

    # Each method on a range of lengths it counts: the lines of auto.
    METHOD_RUNS = [
        ("closed", ["--property=0", "--length=3..13"]),
        ("complement", ["--property=5", "--min-difference=3", "--length=10..17", "--offset=1"]),
        ("frontier", ["--property=8", "--length=2..24", "--offset=1"]),
        ("frontier", ["--property=2", "--length=3..16", "--offset=1"]),
        ("walks", ["--property=2", "--length=3..17", "--offset=1"]),
        ("search", ["--property=8", "--length=3..18", "--offset=1"]),
        ("search", ["--property=a", "--min-difference=2", "--max-difference=5", "--length=8..13"]),
        ("auto", ["--property=8", "--length=2..20"]),
    ]

    def test_each_method_alone_counts_as_the_choice(self):
        for method, options in self.METHOD_RUNS:
            with self.subTest(method=method, options=options):
                chosen = self.krv("--mode=count", *options)
                self.assertEqual((chosen.code, chosen.err), (EXIT_DONE, ""))
                self.assertGreater(chosen.out.count("\n"), 5)
                alone = self.krv("--mode=count", "--method=" + method, *options,
                                 "--a-file=" + method)
                self.assertEqual((alone.code, alone.err, alone.out),
                                 (EXIT_DONE, "", chosen.out))
                self.assertEqual(self.session.afile(method + ".txt"),
                                 afile(chosen.out.split("\n")[:-1]))

    def test_a_method_that_cannot_count_a_length_ends_the_job(self):
        # The method, the options, the lengths counted before it, the length refused.
        cases = [
            ("closed", ["--property=8", "--offset=1"], (3, 3), 4),
            ("complement", ["--property=8", "--offset=1"], (12, 13), 14),
            ("frontier", ["--property=2", "--offset=1"], None, 70),
            ("walks", ["--property=0"], None, 65),
        ]
        for method, options, counted, refused in cases:
            with self.subTest(method=method):
                first = counted[0] if counted else refused
                run = self.krv("--mode=count", "--method=" + method, *options,
                               "--length=%d..%d" % (first, refused + 1), "--a-file=cut")
                lines = ""
                if counted:
                    lines = self.krv("--mode=count", *options, "--length=%d..%d" % counted).out
                    self.assertEqual(lines.count("\n"), counted[1] - counted[0] + 1)
                self.assertEqual((run.code, run.out, run.err),
                                 (EXIT_REFUSED, lines,
                                  "krv: --method %s: cannot count length %d\n"
                                  % (method, refused)))
                self.assertEqual(self.session.afile("cut.txt"), afile(lines.split("\n")[:-1]))

    def test_a_dense_count_past_128_bits_is_exact(self):
        import math

        # For minimum 2 the pairs that do not qualify form the path 0-1-...-99:
        # its linear forests of k links in p paths number C(k-1, p-1) * C(L-k, p),
        # each in (L-1-k)! * 2^p / 2 cycles of all pairs (inclusion-exclusion).
        L = 100
        twice = math.factorial(L - 1)
        for k in range(1, L):
            forests = sum(math.comb(k - 1, p - 1) * math.comb(L - k, p) << p
                          for p in range(1, min(k, L - k) + 1))
            twice += (-1) ** k * forests * math.factorial(L - 1 - k)
        line = "%4d %12d" % (L, twice // 2)
        run = self.krv("--property", "5", "--min-difference", "2", "--mode", "count",
                       "--length", str(L), "--offset", "1", "--a-file", "dense")
        self.assertEqual((run.code, run.err, run.out), (EXIT_DONE, "", line + "\n"))
        self.assertEqual(self.session.afile("dense.txt"), afile([line]))

    def test_a_cut_forged_or_foreign_slice_line_is_refused(self):
        # Seven slices of the prime-sum rings of length 26 (82924866213 of them).
        options = ["--property=8", "--mode=count", "--length=26", "--offset=1"]
        lines = self.slices(options, 7)
        run = self.krv("--add-slices", stdin="".join(lines).encode())
        self.assertEqual((run.code, run.out), (EXIT_DONE, "  26  82924866213\n"))
        last = lines[-1].rstrip("\n")
        changed = lines[2].replace(" sum=", " sum=1", 1)
        forged = "krv-slice property=zz offset=-7 length=10000 slice=1/1 sum=4"
        cases = [
            # Cut by a file-size limit: its last digits and its line end lost.
            (lines[:6] + [last[:-3]], "1 of 7 slices missing: 7/7; 1 damaged line, the first - "
             "line 7: cut short (no line end): \"%s...\"" % last[:-3][:80]),
            (lines[:6] + [last], "1 of 7 slices missing: 7/7; 1 damaged line, the first - "
             "line 7: cut short (no line end): \"%s...\"" % last[:80]),
            (lines[:2] + [changed] + lines[3:],
             "1 of 7 slices missing: 3/7; 1 damaged line, the first - line 3: damaged (its "
             "check word does not match it): \"%s...\"" % changed[:80]),
            # Every slice there, and a damaged copy of one of them too.
            (lines + [changed], "1 damaged line, the first - line 8: damaged (its check word "
             "does not match it): \"%s...\"" % changed[:80]),
            ([forged + "\n"], "no slice line given; 1 damaged line, the first - line 1: "
             "damaged (its check word does not match it): \"%s\"" % forged),
            # Whole, with its check word, but more cycles than length 10 has at most.
            ([checked("krv-slice property=8 offset=1 length=10 slice=1/1 sum=362882") + "\n"],
             "the slices' sums add up to more cycles than length 10 has ((L - 1)! / 2)"),
            (lines[:1] + ["krv-slice " + "9" * 5000 + "\n"],
             "- line 2: longer than 4096 bytes; no slice line is"),
            (lines[:1] + ["\x1b]0;title\x07" + lines[1]],
             "- line 2: bytes that are no text; slice lines are text"),
        ]
        for given, error in cases:
            with self.subTest(error=error[:60]):
                run = self.krv("--add-slices", stdin="".join(given).encode("latin-1"))
                self.assertEqual((run.code, run.out, run.err),
                                 (EXIT_SLICES_REFUSED, "", "krv: --add-slices: " + error + "\n"))

    def test_a_long_count_shows_its_progress_on_standard_error_when_a_terminal(self):
        if krv_e2e.RUNNER:
            self.skipTest("the terminal test runs the native program only")
        # The prime-sum rings of length 32 on one thread take a few seconds,
        # well past the second after which the status line shows; length 31
        # has none, so that a line is out before the long count starts.
        job = ["--property=8", "--mode=count", "--offset=1", "--length=31..32", "--threads=1"]
        lines = krv_e2e.count_line(31, 0) + "\n" + krv_e2e.count_line(32, 4473312895229764) + "\n"
        # Standard output and error on one terminal, as at a prompt.
        shown, _ = self.on_terminal(job, stdout_too=True)
        self.assertRegex(shown, r"\[#*\.*\] +[0-9.]+ %, about [0-9a-z ]+ left\x1b\[K")
        self.assertLess(shown.index(lines.split("\n")[0]), krv_e2e.STATUS_WRITE.search(shown).start())
        self.assertEqual(krv_e2e.STATUS_WRITE.sub("", shown), lines)
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(lines))
        # Standard output elsewhere: it holds the lines alone, and the
        # terminal is left as it was.
        shown, out = self.on_terminal(job, stdout_too=False)
        self.assertEqual(out, lines)
        self.assertRegex(shown, r"^\[#*\.*\] +[0-9.]+ %")
        self.assertEqual(krv_e2e.STATUS_WRITE.sub("", shown), "")
        # Standard error not a terminal: no status line anywhere.
        run = self.krv(*job)
        self.assertEqual((run.code, run.out, run.err), (EXIT_DONE, lines, ""))
        # A slice shows its progress the same way (the walk sums of length
        # 24 on one thread: over a second).
        slice_job = ["--property=8", "--mode=count", "--offset=1", "--length=24", "--slice=1/1",
                     "--threads=1"]
        shown, out = self.on_terminal(slice_job, stdout_too=False)
        self.assertEqual(out, "krv-slice property=8 offset=1 length=24 slice=1/1 sum=6395634044 "
                              "check=249b99fc9f3be9db\n")
        self.assertRegex(shown, r"^\[#*\.*\] +[0-9.]+ %")
        self.assertEqual(krv_e2e.STATUS_WRITE.sub("", shown), "")

    def test_a_long_listing_shows_its_depth_on_standard_error_when_a_terminal(self):
        if krv_e2e.RUNNER:
            self.skipTest("the terminal test runs the native program only")
        # Mode 1 of "Dif >= 10" at length 44: seconds of search before its cycle.
        job = ["--property=5", "--min-difference=10", "--mode=first", "--length=44"]
        run = self.krv(*job)
        self.assertEqual((run.code, run.err), (EXIT_DONE, ""))
        self.assertRegex(run.out, r"^cyclen =  44; count =          1: ( [0-9]+){44}\n$")
        shown, out = self.on_terminal(job, stdout_too=False)
        self.assertEqual(out, run.out)
        self.assertRegex(shown, r"^depth [0-9]+ of 44\x1b\[K")
        self.assertEqual(krv_e2e.STATUS_WRITE.sub("", shown), "")
        # On one terminal with the line: taken back before it.
        shown, _ = self.on_terminal(job, stdout_too=True)
        self.assertLess(krv_e2e.STATUS_WRITE.search(shown).start(), shown.index("cyclen"))
        self.assertEqual(krv_e2e.STATUS_WRITE.sub("", shown), run.out)
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(run.out))

    def on_terminal(self, job, stdout_too):
        """Runs the job with standard error on a new pseudo-terminal (an
        xterm), standard output too or a pipe; returns what each showed."""
        master, slave = os.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[1] &= ~termios.OPOST  # the program's bytes as they are, no CR added
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        process = subprocess.Popen(self.session.command() + job, stdin=subprocess.DEVNULL,
                                   stdout=slave if stdout_too else subprocess.PIPE, stderr=slave,
                                   cwd=self.session.work_dir, start_new_session=True,
                                   env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        try:
            shown = krv_e2e.read_until(master, b"\0")  # until the program closes it
            out = b"" if stdout_too else process.stdout.read()
            self.assertEqual(process.wait(timeout=krv_e2e.TIMEOUT), EXIT_DONE)
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stdout:
                process.stdout.close()
        return shown.decode("latin-1"), out.decode("latin-1")


def checked(text):
    """A slice line's text with its check word: FNV-1a (64 bits) over it."""
    word = 0xCBF29CE484222325
    for byte in text.encode():
        word = ((word ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%s check=%016x" % (text, word)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--runner", default=os.environ.get("KRV_E2E_RUNNER", ""))
    parser.add_argument("program")
    options, rest = parser.parse_known_args()
    krv_e2e.PROGRAM = os.path.abspath(options.program)
    krv_e2e.RUNNER = shlex.split(options.runner)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
