"""Runs whose memory is too small for even the leanest method: under an
address-space limit the pair table of a length of 10000 cannot be had. The
run ends with one "Not enough memory" report and the Error line, never with
a "none" line or a count of 0, and the next run works as usual."""

import resource
import unittest

import krvtest
from krvtest import ERROR_LINE, assert_clean_end, assert_nothing_lost, console_result_lines, run

# Room for the program but not for a table of 10000 rows of 157 words.
LIMIT_KIB = 12000
NO_MEMORY = b"\n Not enough memory\n "
NEXT_RUN = b"0\n*\n1\n5\n0\n"  # mode 1, L 5: one cycle line
NEXT_LINE = b"cyclen =   5; count =          1:  0 1 2 3 4"


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT_KIB * 1024, LIMIT_KIB * 1024))


class OutOfMemory(krvtest.SandboxTest):
    def setUp(self):
        super().setUp()
        # The sanitizers reserve terabytes of address space at start-up.
        if krvtest.is_sanitizer_build(self.box.binary):
            self.skipTest("a sanitizer build cannot start under an address-space limit")

    def assert_refused(self, dialogue):
        result = run(self.box, b"".join(dialogue) + NEXT_RUN, preexec_fn=limit_memory)
        assert_clean_end(self, result)
        self.assertEqual(result.stdout.count(NO_MEMORY), 1, result.stdout[-400:])
        self.assertIn(NO_MEMORY + ERROR_LINE, result.stdout)
        self.assertNotIn(b": none", result.stdout)
        # Only the next run's line: nothing was counted or listed.
        self.assertEqual(console_result_lines(result.stdout), [NEXT_LINE])
        content = self.box.afile("run1.txt")
        self.assertIsNotNone(content)
        assert_nothing_lost(self, b"", content)
        return content

    def test_mode_1_of_the_longest_length(self):
        self.assertEqual(self.assert_refused([b"0\nrun1\n1\n10000\n0\n"]), b"")

    def test_mode_2_keeps_its_heading_whole(self):
        content = self.assert_refused([b"0\nrun1\n2\n10000\n0\n"])
        self.assertEqual(content, b"KRV's of cycle length 10000\r\n")

    def test_mode_3_counts_nothing(self):
        # Dif <= 2 has exactly one cycle of each length: today's 0 was false.
        self.assertEqual(self.assert_refused([b"6\n2\nrun1\n3\n9998\n10000\n0\n"]), b"")

    def test_the_same_runs_have_memory_without_the_limit(self):
        result = run(self.box, b"6\n2\nrun1\n3\n9998\n10000\n0\n")
        assert_clean_end(self, result)
        lines = [b"%4d %12d" % (length, 1) for length in (9998, 9999, 10000)]
        self.assertEqual(console_result_lines(result.stdout), lines)
        self.assertEqual(self.box.afile("run1.txt"), b"".join(line + b"\r\n" for line in lines))


if __name__ == "__main__":
    krvtest.main()
