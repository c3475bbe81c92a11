"""Hostile answers at every prompt of the dialogue, through the real binary.

Every number prompt refuses every malformed answer with "Illegal input" and
nothing else, and nothing typed after it is used; the menu and the a-file
prompt take the same noise without harm."""

import random

import krvtest
from krvtest import ERROR_LINE, ILLEGAL_INPUT, assert_clean_end, run

# The answers that lead to each number prompt, and the prompt's text.
PROMPTS = [
    (b"3\n", b"Specify the base:"),
    (b"3\n2\n", b" Specify kmin:"),
    (b"5\n", b"Specify minimum difference:"),
    (b"6\n", b"Specify maximum difference:"),
    (b"a\n", b"Specify minimum difference:"),
    (b"a\n1\n", b" Specify maximum difference:"),
    (b"0\n*\n", b"Specify mode [1...First_KRV(L), 2...All_KRV(L), 3...KRV(Lmin..Lmax)]:"),
    (b"0\n*\n1\n", b"Specify L:"),
    (b"0\n*\n2\n", b"Specify L:"),
    (b"0\n*\n3\n", b"Specify Lmin:"),
    (b"0\n*\n3\n1\n", b"Specify Lmax:"),
    # L 1 and Lmax 1: any offset up to 2147483647 keeps the values in range,
    # so only the malformed form of the answer can refuse it.
    (b"0\n*\n1\n1\n", b"Cycle offset:"),
    (b"0\n*\n3\n1\n1\n", b"Cycle offset:"),
]

# Valid answers for a whole run; after a refused answer none of them may be used.
TAIL = b"0\n*\n1\n4\n0\n"


def noise(seed, length):
    """Random bytes that do not start with white space, a sign, a digit or a menu key."""
    rng = random.Random(seed)
    first = rng.choice([c for c in range(256) if c not in b" \t\n\r\v\f+-0123456789abcdef"])
    return bytes([first]) + bytes(rng.randrange(256) for _ in range(length - 1))


MALFORMED = [
    ("letters", b"abc\n"),
    ("plus alone", b"+\n"),
    ("minus alone", b"-\n"),
    ("sign then blank", b"- 5\n"),
    ("two signs", b"+-5\n"),
    ("negative beyond 64 bits", b"-99999999999999999999999\n"),
    ("NUL", b"\x00\n"),
    ("NUL before digits", b"\x0012\n"),
    ("very long line", b"x" * 300000 + b"\n"),
    ("high bytes", b"\xff\xfe\x80\n"),
    ("noise", noise(1, 4000)),
    ("noise 2", noise(2, 64)),
    ("control characters", b"\x01\x02\x1b[2J\n"),
]

# Numbers too large for 32 bits. The read clamps them to 2147483647 and fails;
# where 2147483647 itself would be accepted, only the failed read can refuse them.
TOO_LARGE = [
    ("beyond 32 bits", b"2147483648\n"),
    ("beyond 64 bits", b"99999999999999999999999\n"),
    ("just beyond 64 bits", b"18446744073709551617\n"),
    ("thousand digits", b"7" * 1000 + b"\n"),
]


class NumberPrompts(krvtest.SandboxTest):
    def expected(self, lead, prompt):
        """The life with a plain letter as the answer: everything up to the
        prompt, the refusal, the Error line and one more menu, where the
        failed input ends the program."""
        menu = self.menu_screen()
        result = run(self.box, lead + b"x\n" + TAIL)
        assert_clean_end(self, result)
        tail = b" " + prompt + b" " + ILLEGAL_INPUT + ERROR_LINE + menu
        self.assertTrue(result.stdout.endswith(tail), result.stdout[-600:])
        self.assertEqual(result.stdout.count(b"Illegal input"), 1)
        return result.stdout

    def check_refused(self, answers):
        for lead, prompt in PROMPTS:
            expected = self.expected(lead, prompt)
            for name, answer in answers:
                with self.subTest(prompt=prompt.decode(), lead=lead, answer=name):
                    stdin = lead if answer is None else lead + answer + TAIL
                    result = run(self.box, stdin)
                    assert_clean_end(self, result)
                    self.assertEqual(result.stdout, expected)
                    self.assertEqual(result.stderr, b"")
            self.assertEqual(self.box.files(), set(), "a refused run wrote a file")

    def test_malformed_answers_are_refused_alone(self):
        self.check_refused(MALFORMED + [("end of input", None)])

    def test_numbers_beyond_32_bits_are_refused(self):
        self.check_refused(TOO_LARGE)

    def test_numbers_at_the_edges_are_still_numbers(self):
        # Leading zeros, signs and blanks before a number are no noise.
        for answer in (b"+0004\n", b"  \t\n\n 4\n", b"00000000000000000000004\n"):
            with self.subTest(answer=answer):
                result = run(self.box, b"0\n*\n1\n" + answer + b"-0\n")
                assert_clean_end(self, result)
                self.assertEqual(krvtest.console_result_lines(result.stdout),
                                 [b"cyclen =   4; count =          1:  0 1 2 3"])


class MenuAndNamePrompt(krvtest.SandboxTest):
    def test_noise_at_the_menu_ends_the_program_silently(self):
        menu = self.menu_screen()
        answers = [b"Z\n", b"A\n", b"\x00", b"\xff0\n", b"-1\n", b"+\n", b"\x1b[A\n",
                   b" \t\r\n\v\f" * 1000 + b"Q", b"~" * 300000, noise(3, 5000)]
        for answer in answers:
            with self.subTest(answer=answer[:20]):
                result = run(self.box, answer + TAIL)
                assert_clean_end(self, result)
                self.assertEqual(result.stdout, menu)
                self.assertEqual(result.stderr, b"")
        self.assertEqual(self.box.files(), set())

    def test_noise_as_a_name_still_runs_and_loses_nothing(self):
        # Words without path separators: whatever file they name lands in the
        # program's directory and holds exactly the run's result line.
        rng = random.Random(4)
        words = [bytes(c for c in (rng.randrange(33, 256) for _ in range(n))
                       if (c & 0x7F) not in b"/\\:*.?|<>\"%" and c != 0x80)
                 for n in (1, 7, 60, 200)]
        words += [b"\x01\x02\x03abc", b"name\x7f\x7f", b"\xc1\xc2\xe9t\xe9", b"r" * 255]
        for word in words:
            with self.subTest(word=word[:30]):
                box = krvtest.Sandbox()
                self.addCleanup(box.close)
                result = run(box, b"0\n" + word + b"\n1\n4\n0\n")
                assert_clean_end(self, result)
                self.assertEqual(krvtest.console_result_lines(result.stdout),
                                 [b"cyclen =   4; count =          1:  0 1 2 3"])
                for path in box.files():
                    self.assertTrue(path.startswith("prog/"), path)
                    with open(box.root + "/" + path, "rb") as f:
                        krvtest.assert_nothing_lost(self, result.stdout, f.read())

    def test_nul_ends_a_name_and_is_no_number(self):
        # The NUL ends the word and stays pending, so the mode prompt meets it.
        result = run(self.box, b"0\nab\x00cd\n1\n4\n0\n")
        assert_clean_end(self, result)
        self.assertEqual(result.stdout.count(ILLEGAL_INPUT + ERROR_LINE), 1)
        self.assertEqual(self.box.files(), {"prog/ab.txt"})
        krvtest.assert_nothing_lost(self, result.stdout, self.box.afile("ab.txt"))

    def test_overlong_name_is_refused_and_the_run_goes_on(self):
        result = run(self.box, b"0\n" + b"n" * 100000 + b"\n1\n4\n0\n")
        assert_clean_end(self, result)
        self.assertIn(krvtest.BOX_TITLE, result.stderr)
        self.assertEqual(result.stderr.count(krvtest.BOX_TITLE), 1)
        self.assertEqual(krvtest.console_result_lines(result.stdout),
                         [b"cyclen =   4; count =          1:  0 1 2 3"])
        self.assertEqual(self.box.files(), set())


if __name__ == "__main__":
    krvtest.main()
