#!/usr/bin/env python3
"""End-to-end tests of the KRV Utility: the real program, its standard input
and output compared byte for byte with transcripts composed here, and the
a-file on disk.

Usage: krv_e2e.py [--runner CMD] PATH_TO_KRV [unittest options]
The runner (also KRV_E2E_RUNNER) is a command prefix such as wine; a Windows
build writes its lines ending in CR LF, which is the only difference the
comparison forgives.
"""

import argparse
import errno
import fcntl
import math
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = None
RUNNER = []
TIMEOUT = 120  # seconds; generous for Wine, short enough that nothing hangs

# ---------------------------------------------------------------------------
# The texts of the dialogue, composed from the console rules: every line break
# of the line routines is "\n " with a clear-to-end-of-line on either side, and
# the console operations appear only on a terminal.

CLEAR_EOL = "\x1b[K"
CLEAR_SCREEN = "\x1b[H\x1b[2J"

BANNER = "Kervane (KRV) Utility _ Build 13."
AUTHORS = "Written by the KRV Utility developers;"
DISCLAIMER = "you may use totally under your own responsability."
ARTICLE = (" Pertinent article: Cycles of integers with prescribed neighbour properties"
           " (see README.md)\n")
INSTRUCTION = " Select a pair-property and follow instructions:\n"
MENU_ROWS = [
    "0 Void pair-property (no condition)",
    "1 Extended Gray",
    "2 Coprimes (no solutions for not_coprimes)",
    "3 Dif = base^k, for some k>=kmin",
    "4 Dif = b^k, for some b>1 and k>1",
    "5 Dif >= a minimum",
    "6 Dif <= a maximum",
    "7 Dif is a prime",
    "8 Sum is a prime",
    "9 Sum and difference are both primes",
    "a Dif >= minimum and <= maximum",
    "b Dif is divisor of sum",
    "c Dif is a proper divisor of sum",
    "d Dif is a proper divisor of sum, dif > 1",
    "e Dif and sum are coprime",
    "f Dif and sum are not coprime",
]
AFILE_PROMPT = "Specify a-file name with no extension, or * for none: "
MODE_PROMPT = "Specify mode [1...First_KRV(L), 2...All_KRV(L), 3...KRV(Lmin..Lmax)]:"


class Screen:
    """Composes what the program writes, for redirected output or a terminal."""

    def __init__(self, terminal=False):
        self.eol = CLEAR_EOL if terminal else ""
        self.cls = CLEAR_SCREEN if terminal else ""

    def line_break(self):
        return self.eol + "\n " + self.eol

    def after(self, *texts):  # WriteAfterNewLine
        return self.line_break() + "".join(texts)

    def then(self, *texts):  # WriteThenNewLine
        return "".join(texts) + self.line_break()

    def error(self, text):  # ReportError with one text
        return self.after(text) + self.then()

    def prompt(self, text):  # PromptLong
        return " " + text + " " + self.eol

    def menu(self):
        """The title screen and the menu, up to the choice prompt."""
        out = self.cls
        for text in (BANNER, AUTHORS, DISCLAIMER):
            out += self.after(text)
        out += "\n" + ARTICLE + INSTRUCTION
        out += self.then(" " + "=" * 51) + self.after("Menu options:")
        for row in MENU_ROWS:
            out += self.after(row[0], "\t", row[1:])
        out += self.error("other\t terminate\n -----------------------------")
        return out + self.after("Your choice: ")

    def chosen(self):
        return self.after("")

    def run_start(self):
        return self.after(AFILE_PROMPT) + self.prompt(MODE_PROMPT)

    def results(self, lines):
        return self.then("") + "".join(self.then(" ", line) for line in lines)

    def illegal(self):
        return self.error("Illegal input")

    def done(self):
        return self.after("Done; hit any key for a new run ")

    def failed(self):
        return self.after("Error; hit any key for a new run ")

    def lengths(self, mode):
        if mode == 3:
            return self.prompt("Specify Lmin:") + self.prompt("Specify Lmax:")
        return self.prompt("Specify L:")

    def run(self, key, parameters=(), mode=1, lines=()):
        """One pass that completes: menu, choice, parameters, the run, Done."""
        return (self.menu() + self.chosen() + "".join(self.prompt(p) for p in parameters)
                + self.run_start() + self.lengths(mode) + self.prompt("Cycle offset:")
                + self.results(lines) + self.done())


def cycle_line(values, count, offset=0):
    shifted = [v + offset for v in values]
    return ("cyclen = %3d; count = %10.0f: " % (len(values), count)
            + "".join(" %d" % v for v in shifted))


def none_line(length):
    return "cyclen = %d : none" % length


def heading_line(length):
    return "KRV's of cycle length %d" % length


def count_line(length, count):
    return "%4d %12.0f" % (length, count)


def count_lines(counts, first=1):
    return [count_line(first + i, n) for i, n in enumerate(counts)]


def afile(lines):
    return "".join(line + "\r\n" for line in lines).encode()


SCREEN = Screen()

# The void property's cycles of length 4 and 5, in the order they are found.
VOID_CYCLES_4 = [[0, 1, 2, 3], [0, 1, 3, 2], [0, 2, 1, 3]]
VOID_CYCLES_5 = [[0, 1, 2, 3, 4], [0, 1, 2, 4, 3], [0, 1, 3, 2, 4], [0, 1, 3, 4, 2],
                 [0, 1, 4, 2, 3], [0, 1, 4, 3, 2], [0, 2, 1, 3, 4], [0, 2, 1, 4, 3],
                 [0, 2, 3, 1, 4], [0, 2, 4, 1, 3], [0, 3, 1, 2, 4], [0, 3, 2, 1, 4]]

# Every row with parameters that it accepts, an offset, and its cycle counts
# for L = 1..7.
ROW_COUNTS = [
    ("0", [], 0, [1, 1, 1, 3, 12, 60, 360]),
    ("1", [], 0, [0, 1, 0, 1, 0, 1, 0]),
    ("2", [], 1, [1, 1, 1, 1, 6, 2, 36]),
    ("3", [("Specify the base:", 2), (" Specify kmin:", 0)], 0, [0, 1, 1, 1, 4, 8, 14]),
    ("4", [], 0, [0] * 7),
    ("5", [("Specify minimum difference:", 2)], 3, [0, 0, 0, 0, 1, 5, 33]),
    ("6", [("Specify maximum difference:", 2)], 0, [1] * 7),
    ("7", [], 0, [0, 0, 0, 0, 1, 2, 4]),
    ("8", [], 0, [0, 0, 0, 0, 1, 1, 2]),
    ("9", [], 1, [0] * 7),
    ("a", [("Specify minimum difference:", 2), (" Specify maximum difference:", 3)], 0,
     [0, 0, 0, 0, 1, 0, 0]),
    ("b", [], 0, [0, 1, 1, 3, 6, 10, 48]),
    ("c", [], 1, [0, 1, 1, 1, 1, 4, 3]),
    ("d", [], 1, [0] * 7),
    ("e", [], 1, [0, 1, 0, 1, 0, 2, 0]),
    ("f", [], 0, [1, 0, 0, 0, 0, 0, 2]),
]

# ---------------------------------------------------------------------------
# Running the program.


def run_program(command, stdin, cwd):
    """Runs a program to its end with its output captured, in a session of its
    own. Under Wine, a run whose standard error holds Wine's own "wine client
    error" (never the program's) is tried again: the wineserver ends as soon as
    its last program does, and a program starting just then loses its
    connection, before it runs or (under load) on its way out. Status 1 with
    no output at all is that loss too: the program gives a message with it."""
    for _ in range(3):
        result = subprocess.run(command, input=stdin, cwd=cwd, capture_output=True,
                                start_new_session=True, timeout=TIMEOUT)
        lost = b"wine client error" in result.stderr or (
            result.returncode == 1 and not result.stdout and not result.stderr)
        if not (RUNNER and lost):
            break
    return result


class Session:
    """A fresh directory holding a copy of the program, and another one to run it in."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="krv-e2e-")
        self.program_dir = os.path.join(self.root, "prog")
        self.work_dir = os.path.join(self.root, "work")
        os.mkdir(self.program_dir)
        os.mkdir(self.work_dir)
        self.program = os.path.join(self.program_dir, os.path.basename(PROGRAM))
        shutil.copy2(PROGRAM, self.program)
        self.last_stderr = b""

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def command(self):
        return RUNNER + [self.program]

    def run(self, stdin_text):
        """Runs the dialogue without a terminal; returns (exit code, standard output)."""
        result = run_program(self.command(), stdin_text.encode(), self.work_dir)
        self.last_stderr = result.stderr  # for the message of a failed check
        return result.returncode, normalised(result.stdout)

    def afile(self, name="run1.txt"):
        path = os.path.join(self.program_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def files(self):
        """Every file in both directories apart from the program itself."""
        found = set()
        for directory in (self.program_dir, self.work_dir):
            for name in os.listdir(directory):
                found.add(os.path.join(os.path.basename(directory), name))
        found.discard(os.path.join("prog", os.path.basename(self.program)))
        return found


def normalised(output):
    if RUNNER or PROGRAM.lower().endswith(".exe"):
        return output.replace(b"\r\n", b"\n")
    return output


class DialogueTest(unittest.TestCase):
    def fresh_session(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def dialogue(self, stdin_text, expected, afile_lines=None, fresh=True):
        """Runs the whole dialogue to the end of input in a fresh session (unless
        told to keep the one prepared) and checks the exit code, the standard
        output, and the a-file (None: no file at all)."""
        if fresh:
            self.fresh_session()
        code, out = self.session.run(stdin_text)
        # The status and standard error tell a start that failed from a fault
        # of the program.
        ran = "exit status %d, standard error %r" % (code, self.session.last_stderr[-2000:])
        self.assertEqual(out.decode("latin-1"), expected, ran)
        self.assertEqual(code, 0, ran)
        if afile_lines is None:
            self.assertEqual(self.session.files(), set())
        else:
            self.assertEqual(self.session.afile(), afile(afile_lines))


# ---------------------------------------------------------------------------
# The menu and the parameter prompts.


class MenuTest(DialogueTest):
    def test_end_of_input_at_the_menu_ends_the_program(self):
        self.dialogue("", SCREEN.menu())

    def test_blank_lines_do_not_answer_the_menu(self):
        self.dialogue("\n\n   \n", SCREEN.menu())

    def test_no_key_ends_the_program(self):
        for answer in ("A\n0\n", "g\n", "z 0\n", "*\n"):
            with self.subTest(answer=answer):
                self.dialogue(answer, SCREEN.menu())

    def test_every_row_runs_its_property(self):
        stdin = ""
        expected = ""
        for key, parameters, offset, counts in ROW_COUNTS:
            stdin += "%s\n%s*\n3\n1\n7\n%d\n" % (key, "".join("%d\n" % v for _, v in parameters),
                                                 offset)
            expected += SCREEN.run(key, [p for p, _ in parameters], 3, count_lines(counts))
        self.dialogue(stdin, expected + SCREEN.menu())

    def test_rejected_parameters(self):
        # Each refusal ends the pass before the a-file prompt; the next pass goes on.
        cases = [
            (["Specify the base:"], "3\n1\n"),
            (["Specify the base:", " Specify kmin:"], "3\n2\n-1\n"),
            (["Specify minimum difference:"], "5\n0\n"),
            (["Specify maximum difference:"], "6\n0\n"),
            (["Specify minimum difference:"], "a\n0\n"),
            (["Specify minimum difference:", " Specify maximum difference:"], "a\n3\n2\n"),
            (["Specify the base:"], "3\nbase\n"),
        ]
        expected = "".join(SCREEN.menu() + SCREEN.chosen()
                           + "".join(SCREEN.prompt(p) for p in prompts) + SCREEN.illegal()
                           + SCREEN.failed() for prompts, _ in cases)
        self.dialogue("".join(stdin for _, stdin in cases), expected + SCREEN.menu())

    def test_accepted_parameter_bounds(self):
        # Base 2 with kmin 1 leaves no difference of 1; a maximum equal to the minimum.
        stdin = "3\n2\n1\n*\n3\n1\n4\n0\n" "a\n2\n2\n*\n1\n1\n0\n"
        expected = (SCREEN.run("3", ["Specify the base:", " Specify kmin:"], 3,
                               count_lines([0, 0, 0, 0]))
                    + SCREEN.run("a", ["Specify minimum difference:",
                                       " Specify maximum difference:"], 1, [none_line(1)])
                    + SCREEN.menu())
        self.dialogue(stdin, expected)

    def test_pending_answers_on_the_choice_line(self):
        # "5 3" picks row 5 and answers its prompt; "ab" picks row a and b fails the prompt.
        stdin = "5 3\n*\n1\n4\n0\nab\n"
        expected = (SCREEN.run("5", ["Specify minimum difference:"], 1, [none_line(4)])
                    + SCREEN.menu() + SCREEN.chosen()
                    + SCREEN.prompt("Specify minimum difference:") + SCREEN.illegal()
                    + SCREEN.failed() + SCREEN.menu())
        self.dialogue(stdin, expected)


# ---------------------------------------------------------------------------
# The run driver: modes, answers, result lines.


class RunTest(DialogueTest):
    def test_mode_1_prints_the_first_cycle_with_the_offset(self):
        line = cycle_line([0, 1, 2, 3], 1, offset=10)
        self.assertEqual(line, "cyclen =   4; count =          1:  10 11 12 13")
        self.dialogue("0\nrun1\n1\n4\n10\n", SCREEN.run("0", [], 1, [line]) + SCREEN.menu(),
                      [line])

    def test_mode_1_first_cycles_of_other_properties(self):
        runs = [("1", 6, 0, [0, 2, 3, 1, 5, 4]), ("8", 5, 0, [0, 2, 1, 4, 3]),
                ("7", 5, 0, [0, 2, 4, 1, 3]), ("2", 5, 1, [0, 1, 2, 3, 4])]
        stdin = "".join("%s\n*\n1\n%d\n%d\n" % (key, length, offset)
                        for key, length, offset, _ in runs)
        expected = "".join(SCREEN.run(key, [], 1, [cycle_line(values, 1, offset)])
                           for key, _, offset, values in runs)
        self.dialogue(stdin, expected + SCREEN.menu())

    def test_mode_1_without_a_cycle_writes_none(self):
        self.dialogue("7\nrun1\n1\n4\n0\n",
                      SCREEN.run("7", [], 1, [none_line(4)]) + SCREEN.menu(), [none_line(4)])

    def test_mode_2_lists_every_cycle(self):
        lines = [cycle_line(c, i + 1) for i, c in enumerate(VOID_CYCLES_5)]
        self.dialogue("0\nrun1\n2\n5\n0\n", SCREEN.run("0", [], 2, lines) + SCREEN.menu(),
                      [heading_line(5)] + lines)

    def test_mode_2_without_cycles_heads_only_the_afile(self):
        self.dialogue("7\nrun1\n2\n4\n0\n", SCREEN.run("7", [], 2, []) + SCREEN.menu(),
                      [heading_line(4)])

    def test_mode_3_counts_each_length(self):
        lines = count_lines([1, 3, 12], first=3)
        self.assertEqual(lines[0], "   3            1")
        self.dialogue("0\nrun1\n3\n3\n5\n0\n", SCREEN.run("0", [], 3, lines) + SCREEN.menu(),
                      lines)

    def test_mode_3_single_length(self):
        lines = [count_line(4, 3)]
        self.dialogue("0\nrun1\n3\n4\n4\n0\n", SCREEN.run("0", [], 3, lines) + SCREEN.menu(),
                      lines)

    def test_rejected_answers(self):
        # Each rejection stops the run right after its prompt; later prompts never show.
        # Answers that are numbers leave the input usable, so they share one session;
        # an answer that fails the read ends the input and needs a session of its own.
        mode = SCREEN.run_start()
        length = mode + SCREEN.prompt("Specify L:")
        lmin = mode + SCREEN.prompt("Specify Lmin:")
        lmax = lmin + SCREEN.prompt("Specify Lmax:")
        offset1 = length + SCREEN.prompt("Cycle offset:")
        offset3 = lmax + SCREEN.prompt("Cycle offset:")
        numbers = [
            ("0\n*\n0\n", mode), ("0\n*\n4\n", mode), ("0\n*\n-1\n", mode),
            ("0\n*\n1\n0\n", length), ("0\n*\n2\n0\n", length),
            ("0\n*\n1\n-1\n", length), ("0\n*\n2\n10001\n", length),
            ("0\n*\n3\n0\n", lmin), ("0\n*\n3\n10001\n", lmin), ("0\n*\n3\n-5\n", lmin),
            ("0\n*\n3\n5\n4\n", lmax), ("0\n*\n3\n1\n10001\n", lmax),
            ("0\n*\n3\n1\n-1\n", lmax),
            ("0\n*\n1\n4\n-1\n", offset1), ("0\n*\n2\n4\n-2147483648\n", offset1),
            ("0\n*\n1\n4\n2147483645\n", offset1), ("0\n*\n1\n2\n2147483647\n", offset1),
            ("0\n*\n3\n1\n5\n2147483644\n", offset3),
        ]
        failed_reads = [
            ("0\n*\nx\n", mode), ("0\n*\n99999999999\n", mode),
            ("0\n*\n1\n4294967295\n", length), ("0\n*\n3\n1\n4294967295\n", lmax),
            # Clamped to 2147483647, which the offset of a cycle of 1 could be: the
            # failed read alone refuses it.
            ("0\n*\n1\n1\n2147483648\n", offset1), ("0\n*\n3\n1\n1\n99999999999\n", offset3),
        ]

        def refused(shown):
            return SCREEN.menu() + SCREEN.chosen() + shown + SCREEN.illegal() + SCREEN.failed()

        self.dialogue("".join(stdin for stdin, _ in numbers),
                      "".join(refused(shown) for _, shown in numbers) + SCREEN.menu())
        for stdin, shown in failed_reads:
            with self.subTest(stdin=stdin):
                self.dialogue(stdin + "0\n*\n1\n3\n0\n", refused(shown) + SCREEN.menu())

    def test_a_rejection_leaves_the_named_afile_empty(self):
        expected = (SCREEN.menu() + SCREEN.chosen() + SCREEN.run_start() + SCREEN.illegal()
                    + SCREEN.failed() + SCREEN.menu())
        self.dialogue("0\nrun1\n0\n", expected, [])

    def test_largest_lengths_and_offsets(self):
        # The largest shifted value may be 2147483647 exactly; a cycle of 10000 is accepted.
        top = 2147483647
        stdin = ("0\n*\n1\n4\n%d\n" % (top - 3) + "0\n*\n1\n1\n%d\n" % top
                 + "2\n*\n1\n10000\n0\n" + "5\n10000\n*\n3\n9999\n10000\n%d\n" % (top - 9999))
        expected = (SCREEN.run("0", [], 1, [cycle_line([0, 1, 2, 3], 1, top - 3)])
                    + SCREEN.run("0", [], 1, [cycle_line([0], 1, top)])
                    + SCREEN.run("2", [], 1, [none_line(10000)])
                    + SCREEN.run("5", ["Specify minimum difference:"], 3,
                                 count_lines([0, 0], first=9999))
                    + SCREEN.menu())
        self.assertIn(" 2147483647", expected)
        self.dialogue(stdin, expected)

    def test_long_cycle_line_is_written_whole(self):
        offset = 1000000000
        line = cycle_line(list(range(1000)), 1, offset)
        self.assertGreater(len(line), 8192)
        self.dialogue("0\nrun1\n1\n1000\n%d\n" % offset,
                      SCREEN.run("0", [], 1, [line]) + SCREEN.menu(), [line])

    def test_mode_3_counts_are_exact_to_the_last_digit(self):
        # (L-1)!/2: exact in the same columns at every size, past 2^128 (from
        # L = 36) and past the double range (L = 200); below 2^53 the double's
        # own digits.
        lengths = list(range(17, 38)) + [200]
        lines = ["%4d %12d" % (n, math.factorial(n - 1) // 2) for n in lengths]
        self.assertEqual(lines[0], count_line(17, math.factorial(16) // 2))
        self.assertEqual(lines[-3], "  36 5166573983193072464833325668761600000000")
        self.assertEqual(len(lines[-1].split()[1]), 373)
        self.dialogue("0\nrun1\n3\n17\n37\n0\n",
                      SCREEN.run("0", [], 3, lines[:-1]) + SCREEN.menu(), lines[:-1])
        self.dialogue("0\nrun1\n3\n200\n200\n0\n",
                      SCREEN.run("0", [], 3, lines[-1:]) + SCREEN.menu(), lines[-1:])

    def test_huge_count_is_written_whole(self):
        # Cycles with neighbours at most 3 apart grow exponentially in number:
        # at length 600 the count has over a hundred digits.
        self.fresh_session()
        code, out = self.session.run("6\n3\nrun1\n3\n600\n600\n0\n")
        self.assertEqual(code, 0)
        lines = self.session.afile().decode().split("\r\n")
        self.assertEqual(lines[1:], [""])
        length, count = lines[0].split()
        self.assertEqual(length, "600")
        self.assertRegex(count, r"^[0-9]{100,}$")
        self.assertIn(SCREEN.then(" ", lines[0]), out.decode("latin-1"))

    def test_end_of_input_inside_a_run(self):
        # The failed reads give no number, so the run is refused and the next menu ends it all.
        cases = [
            ("0\n", SCREEN.run_start()),
            ("0\nrun1\n2\n", SCREEN.run_start() + SCREEN.prompt("Specify L:")),
            ("0\nrun1\n2\n4", SCREEN.run_start() + SCREEN.prompt("Specify L:")
             + SCREEN.prompt("Cycle offset:")),
            ("3\n", SCREEN.prompt("Specify the base:")),
        ]
        for stdin, shown in cases:
            with self.subTest(stdin=stdin):
                expected = (SCREEN.menu() + SCREEN.chosen() + shown + SCREEN.illegal()
                            + SCREEN.failed() + SCREEN.menu())
                self.dialogue(stdin, expected, [] if "run1" in stdin else None)

    def test_a_number_ending_the_input_still_answers(self):
        line = cycle_line([0, 1, 2], 1)
        self.dialogue("0\n*\n1\n3\n0", SCREEN.run("0", [], 1, [line]) + SCREEN.menu())


# ---------------------------------------------------------------------------
# The a-file.


class AFileTest(DialogueTest):
    RUN = "0\n%s\n2\n4\n7\n"

    def lines(self):
        return [cycle_line(c, i + 1, 7) for i, c in enumerate(VOID_CYCLES_4)]

    def test_named_file_lands_next_to_the_program(self):
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        self.dialogue(self.RUN % "run1", expected, [heading_line(4)] + self.lines())
        self.assertEqual(self.session.files(), {os.path.join("prog", "run1.txt")})

    def test_declined_file_leaves_the_console_unchanged(self):
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        for answer in ("*", "x*y", ".hidden"):
            with self.subTest(answer=answer):
                self.dialogue(self.RUN % answer, expected)

    def test_directories_in_the_name(self):
        # A name with a directory is taken from the current directory; a
        # leading % puts it below the program's directory instead.
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        content = afile([heading_line(4)] + self.lines())
        for answer, base in (("sub/run1", "work"), ("sub\\run1", "work"),
                             ("%sub/run1", "prog")):
            with self.subTest(answer=answer):
                self.fresh_session()
                for directory in (self.session.program_dir, self.session.work_dir):
                    os.mkdir(os.path.join(directory, "sub"))
                code, out = self.session.run(self.RUN % answer)
                self.assertEqual((code, out.decode("latin-1")), (0, expected))
                with open(os.path.join(self.session.root, base, "sub", "run1.txt"), "rb") as f:
                    self.assertEqual(f.read(), content)
                self.assertEqual(self.session.files(), {"prog/sub", "work/sub"})

    def test_percent_alone_makes_a_temporary_name(self):
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        self.fresh_session()
        code, out = self.session.run(self.RUN % "%")
        self.assertEqual((code, out.decode("latin-1")), (0, expected))
        made = self.session.files()
        self.assertEqual(len(made), 1, made)
        name = made.pop()
        self.assertRegex(name, r"^prog/~KA[0-9A-Fa-f]+\.(TMP|tmp)$")  # Wine writes .tmp
        self.assertEqual(self.session.afile(os.path.basename(name)),
                         afile([heading_line(4)] + self.lines()))

    def test_percent_in_program_directories_near_the_longest_path(self):
        # A temporary name needs a program directory of at most 246 characters
        # (as the program sees it, with its final separator); a longer one
        # gives the box and a run without a file, never a broken name.
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        windows = bool(RUNNER) or PROGRAM.lower().endswith(".exe")
        for length in (246, 247, 249, 252):
            with self.subTest(length=length):
                self.fresh_session()
                # Wine shows /x as Z:\x; the program's own form adds a final separator.
                directory = self.session.program_dir + "/"
                padding = length - len(directory) - 1 - (2 if windows else 0)
                directory += "d" * (padding // 2) + "/" + "d" * (padding - padding // 2 - 1)
                os.makedirs(directory)
                program = os.path.join(directory, os.path.basename(PROGRAM))
                shutil.move(self.session.program, program)
                result = run_program(RUNNER + [program], (self.RUN % "%").encode(),
                                     self.session.work_dir)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertEqual(normalised(result.stdout).decode("latin-1"), expected)
                made = [name for name in os.listdir(directory)
                        if name != os.path.basename(PROGRAM)]
                if length <= 246:
                    self.assertEqual(len(made), 1, made)
                    self.assertRegex(made[0], r"^~KA[0-9A-Fa-f]{1,4}\.(TMP|tmp)$")
                    with open(os.path.join(directory, made[0]), "rb") as f:
                        self.assertEqual(f.read(), afile([heading_line(4)] + self.lines()))
                else:
                    self.assertEqual(made, [])
                    if not windows:
                        self.assertIn(b"File: (null)\n| Error: Cant't open/create file",
                                      result.stderr)

    def test_missing_directory_gives_the_box_and_the_run_goes_on(self):
        expected = SCREEN.run("0", [], 2, self.lines()) + SCREEN.menu()
        self.fresh_session()
        result = run_program(self.session.command(), (self.RUN % "nodir/run1").encode(),
                             self.session.work_dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(normalised(result.stdout).decode("latin-1"), expected)
        self.assertEqual(self.session.files(), set())
        if not RUNNER:  # the console box; under Wine no window can be shown
            self.assertIn(b"FILE HANDLING ERROR", result.stderr)
            self.assertIn(b"Error: Cant't open/create file", result.stderr)

    def test_existing_file_is_emptied(self):
        self.fresh_session()
        with open(os.path.join(self.session.program_dir, "run1.txt"), "wb") as f:
            f.write(b"old content\r\n" * 1000)
        self.dialogue("0\nrun1\n1\n3\n0\n", SCREEN.run("0", [], 1, [cycle_line([0, 1, 2], 1)])
                      + SCREEN.menu(), [cycle_line([0, 1, 2], 1)], fresh=False)

    def test_each_run_has_its_own_file(self):
        # "run2 3": the word after the name stays pending and answers the mode prompt.
        first = [cycle_line([0, 1, 2], 1)]
        second = count_lines([1, 1])
        stdin = "0\nrun1\n1\n3\n0\n" "0\nrun2 3\n1\n2\n0\n"
        expected = SCREEN.run("0", [], 1, first) + SCREEN.run("0", [], 3, second)
        self.dialogue(stdin, expected + SCREEN.menu(), first)
        self.assertEqual(self.session.afile("run2.txt"), afile(second))


# ---------------------------------------------------------------------------
# A lost console: the program keeps what reached the a-file and ends with a
# non-zero status, quietly when the reader has gone.

READER_GONE = 141  # the status of a writer ended by SIGPIPE


class LostConsoleTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def test_broken_pipe_mid_run_keeps_the_afile(self):
        read_end, write_end = os.pipe()
        process = subprocess.Popen(self.session.command(), stdin=subprocess.PIPE,
                                   stdout=write_end, stderr=subprocess.DEVNULL,
                                   cwd=self.session.work_dir, start_new_session=True)
        os.close(write_end)
        try:
            # Every read shows the prompts first; the last one is the offset.
            process.stdin.write(b"0\nrun1\n2\n8\n")
            process.stdin.flush()
            last_prompt = SCREEN.prompt("Cycle offset:").encode()
            self.assertTrue(read_until(read_end, last_prompt).endswith(last_prompt))
            os.close(read_end)
            read_end = None
            # All 2520 cycles of length 8 are far more than one buffer of output.
            process.stdin.write(b"0\n")
            process.stdin.close()
            self.assertEqual(process.wait(timeout=TIMEOUT), READER_GONE)
        finally:
            if read_end is not None:
                os.close(read_end)
            if process.poll() is None:
                process.kill()
                process.wait()
        content = self.session.afile()
        lines = content.split(b"\r\n")
        self.assertEqual(lines[0], heading_line(8).encode())
        self.assertEqual(lines[-1], b"", "the last line is whole")
        self.assertGreater(len(lines), 10)
        self.assertLess(len(lines), 2520 + 2)
        for i, line in enumerate(lines[1:-1]):
            self.assertTrue(line.startswith(("cyclen =   8; count = %10d:  " % (i + 1)).encode()))

    def test_closed_stdout_is_reported(self):
        if RUNNER:
            self.skipTest("closes a POSIX descriptor of the native program")
        process = subprocess.run(self.session.command(), input=b"0\nrun1\n1\n3\n0\n",
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 cwd=self.session.work_dir, start_new_session=True,
                                 preexec_fn=lambda: os.close(1), timeout=TIMEOUT)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(process.stderr,
                         b"Can't write to the console (error 6: standard output is not open)\n")


def read_until(fd, marker, limit=TIMEOUT):
    """Reads fd until the text read so far ends with marker (or the fd ends)."""
    seen = b""
    deadline = time.monotonic() + limit
    while not seen.endswith(marker):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        ready, _, _ = select.select([fd], [], [], remaining)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError as error:
            if error.errno == errno.EIO:  # a pty whose other side has closed
                break
            raise
        if not chunk:
            break
        seen += chunk
    return seen


# ---------------------------------------------------------------------------
# On a terminal: the console operations, and the key wait that reads the
# terminal while standard input stays pending.


def start_on_terminal(session, stdin, env=None):
    """Starts the program with a new pseudo-terminal as its controlling terminal
    and standard output, and all of stdin pending; returns (process, master).
    The terminal is an xterm whatever the caller's TERM, so that the control
    sequences are written."""
    env = dict(os.environ if env is None else env, TERM="xterm")
    master, slave = os.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[1] &= ~termios.OPOST  # the program's bytes as they are, no CR added
    termios.tcsetattr(slave, termios.TCSANOW, attributes)

    def take_terminal():  # runs in the child after setsid: the pty becomes its terminal
        fcntl.ioctl(1, termios.TIOCSCTTY, 0)

    process = subprocess.Popen(session.command(), stdin=subprocess.PIPE, stdout=slave,
                               stderr=subprocess.DEVNULL, cwd=session.work_dir,
                               start_new_session=True, preexec_fn=take_terminal, env=env)
    os.close(slave)
    process.stdin.write(stdin)
    process.stdin.close()  # everything pending, then the end of input
    return process, master


def finish_on_terminal(process, master):
    os.close(master)
    if process.poll() is None:
        process.kill()
        process.wait()


def terminal_screen(text):
    """The rows and the cursor a terminal shows after the text: the clear
    screen, clear to end of line, backspace, tab and line breaks; lines do not
    wrap."""
    rows, row, column = [""], 0, 0
    i = 0
    while i < len(text):
        if text.startswith(CLEAR_SCREEN, i):
            rows, row, column = [""], 0, 0
            i += len(CLEAR_SCREEN)
            continue
        if text.startswith(CLEAR_EOL, i):
            rows[row] = rows[row][:column]
            i += len(CLEAR_EOL)
            continue
        c = text[i]
        i += 1
        if c == "\n":
            row, column = row + 1, 0
            if row == len(rows):
                rows.append("")
        elif c == "\r":
            column = 0
        elif c == "\b":
            column = max(column - 1, 0)
        else:
            cells = " " * (8 - column % 8) if c == "\t" else c
            line = rows[row].ljust(column)
            rows[row] = line[:column] + cells + line[column + len(cells):]
            column += len(cells)
    return rows, (row, column)


def run_screen(text, screen):
    """The screen of a run up to its Done line, before the next menu clears it."""
    return terminal_screen(text[:text.index(screen.done()) + len(screen.done())])


# A status line write: backspaces over the last one, then a new line (a
# count's bar, a listing's depth and cycles so far) or nothing, then the
# clear to the end of the line.
STATUS_WRITE = re.compile(
    r"\x08+\x1b\[K|\x08*(\[[#.]{20}\] |depth |[0-9]+ cycles? so far, )[^\x1b]*\x1b\[K")
# A listing's status line as a search of length 44 shows it.
LISTING_STATUS = re.compile(r"(([0-9]+) cycles? so far, )?depth [0-9]+ of 44\x1b\[K")
# Mode 1 of "Dif >= 10" at length 44: its search runs a few seconds before
# it meets its cycle; mode 2 meets the next ones seconds apart.
LONG_LISTING = b"5\n10\n*\n%d\n44\n0\n"


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def test_terminal_operations_and_key_wait(self):
        if RUNNER:
            self.skipTest("the terminal test runs the native program only")
        stdin = b"0\n*\n1\n3\n0\n" b"0\n*\n1\n4\n5\n"
        process, master = start_on_terminal(self.session, stdin)
        try:
            screen = Screen(terminal=True)
            done = screen.done().encode()
            seen = b""
            for _ in range(2):
                seen += read_until(master, done)
                self.assertTrue(seen.endswith(done))
                # The program waits for a key although standard input has more to give.
                self.assertEqual(read_until(master, b"\0", limit=0.5), b"")
                self.assertIsNone(process.poll())
                os.write(master, b"x")
            seen += read_until(master, b"\0")
            self.assertEqual(process.wait(timeout=TIMEOUT), 0)
        finally:
            finish_on_terminal(process, master)
        expected = (screen.run("0", [], 1, [cycle_line([0, 1, 2], 1)])
                    + screen.run("0", [], 1, [cycle_line([0, 1, 2, 3], 1, 5)]) + screen.menu())
        self.assertIn(CLEAR_SCREEN, expected)
        self.assertIn(CLEAR_EOL + "\n " + CLEAR_EOL, expected)
        self.assertEqual(seen.decode("latin-1"), expected)

    def one_pass_on_terminal(self, stdin, env=None):
        """Runs one pass on a new terminal up to its key wait and hits a key;
        returns all that the terminal showed and the screen it stands for."""
        process, master = start_on_terminal(self.session, stdin, env)
        try:
            screen = Screen(terminal=True)
            done = screen.done().encode()
            seen = read_until(master, done)
            self.assertTrue(seen.endswith(done))
            # The key goes in once the program waits for it, with echo off.
            seen += read_until(master, b"\0", limit=0.5)
            os.write(master, b"x")
            seen += read_until(master, b"\0")
            self.assertEqual(process.wait(timeout=TIMEOUT), 0)
        finally:
            finish_on_terminal(process, master)
        return seen.decode("latin-1"), screen

    def test_long_count_shows_its_progress_and_takes_it_back(self):
        if RUNNER:
            self.skipTest("the terminal test runs the native program only")
        # The prime-sum rings of length 32, on one thread: a few seconds, well
        # past the second after which the status line shows.
        stdin = b"8\n*\n3\n32\n32\n1\n"
        lines = [count_line(32, 4473312895229764)]
        env = dict(os.environ, KRV_THREADS="1")
        # Redirected, the same count writes its transcript and nothing more.
        try:
            result = subprocess.run(self.session.command(), input=stdin, cwd=self.session.work_dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                    start_new_session=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.skipTest("this build counts length 32 too slowly for the test")
        self.assertEqual(result.stdout.decode("latin-1"),
                         SCREEN.run("8", [], 3, lines) + SCREEN.menu())
        shown, screen = self.one_pass_on_terminal(stdin, env)
        expected = screen.run("8", [], 3, lines) + screen.menu()
        self.assertRegex(shown, r"\[#*\.*\] +[0-9.]+ %, about [0-9a-z ]+ left\x1b\[K")
        # The status writes come between the offset prompt and the result line
        # only, and take nothing else away: without them the bytes are the same.
        offset_prompt = shown.index(screen.prompt("Cycle offset:")) + len(
            screen.prompt("Cycle offset:"))
        first_status = STATUS_WRITE.search(shown).start()
        self.assertGreaterEqual(first_status, offset_prompt)
        self.assertLess(first_status, shown.index(lines[0]))
        self.assertEqual(STATUS_WRITE.sub("", shown), expected)
        # The screen is the one the run shows without any status line.
        self.assertEqual(run_screen(shown, screen), run_screen(expected, screen))

    def test_a_long_listing_shows_its_depth_and_takes_it_back(self):
        if RUNNER:
            self.skipTest("the terminal test runs the native program only")
        stdin = LONG_LISTING % 1
        redirected = subprocess.run(self.session.command(), input=stdin, cwd=self.session.work_dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    start_new_session=True, timeout=TIMEOUT)
        line = re.search(r"cyclen =  44; count =          1: ( [0-9]+){44}",
                         redirected.stdout.decode("latin-1")).group(0)
        shown, screen = self.one_pass_on_terminal(stdin)
        expected = screen.run("5", ["Specify minimum difference:"], 1, [line]) + screen.menu()
        status = LISTING_STATUS.search(shown)
        self.assertIsNotNone(status, shown[-400:])
        self.assertIsNone(status.group(1))  # mode 1 has no cycles to tell
        self.assertLess(status.start(), shown.index(line))
        self.assertEqual(STATUS_WRITE.sub("", shown), expected)
        self.assertEqual(run_screen(shown, screen), run_screen(expected, screen))

    def test_a_long_listing_gives_way_to_each_line_and_to_ctrl_c(self):
        if RUNNER:
            self.skipTest("the terminal test runs the native program only")
        process, master = start_on_terminal(self.session, LONG_LISTING % 2)
        try:
            # Until a cycle line has come after a status line, and a status
            # line telling cycles after it.
            seen, deadline = "", time.monotonic() + 2 * TIMEOUT
            while time.monotonic() < deadline:
                seen += read_until(master, b"\x1b[K", limit=1).decode("latin-1")
                first = LISTING_STATUS.search(seen)
                after = first and seen.find("cyclen = ", first.end())
                if after and after > 0 and LISTING_STATUS.search(seen, after):
                    break
            process.send_signal(signal.SIGINT)
            seen += read_until(master, b"\0").decode("latin-1")
            self.assertEqual(process.wait(timeout=TIMEOUT), -signal.SIGINT)
        finally:
            finish_on_terminal(process, master)
        tells = [m.group(2) for m in LISTING_STATUS.finditer(seen)]
        self.assertGreaterEqual(len(tells), 2, seen[-400:])
        self.assertTrue(all(tells), tells)
        self.assertGreater(int(tells[-1]), 0, tells)
        # Every line met an empty line, and the end took the last status back.
        self.assertEqual(terminal_screen(seen), terminal_screen(STATUS_WRITE.sub("", seen)))


def main():
    global PROGRAM, RUNNER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--runner", default=os.environ.get("KRV_E2E_RUNNER", ""))
    parser.add_argument("program")
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    RUNNER = shlex.split(options.runner)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
