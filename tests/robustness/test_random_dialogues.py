"""Random dialogues through the real binary: streams of menu keys, names,
numbers at and beyond the edges, signs, NUL bytes and noise, from a fixed
seed. Every life ends by itself with exit code 0 and no crash report, every
file it leaves is in the sandbox and holds only whole result lines, and the
console shows each run's end."""

import os
import random
import re

import krvtest
from krvtest import assert_clean_end, run

KEYS = [b"0", b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"9", b"a", b"b", b"c", b"d",
        b"e", b"f"]
NAMES = [b"*", b"%", b"r1", b"r2", b".hidden", b"x.csv", b"sub/r3", b"%sub/r4", b"ab?c", b"\xe9t"]
NUMBERS = [b"0", b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"-1", b"+3", b"007",
           b"2147483647", b"2147483648", b"-2147483648", b"4294967295", b"10000", b"10001",
           b"99999999999999999999"]
PARAMETERS = {b"3": 2, b"5": 1, b"6": 1, b"a": 2}
NOISE = [b"", b" ", b"\t", b"\n", b"\r\n", b"\x00", b"+", b"-", b"x", b"\xff", b"Z"]
LINE = re.compile(rb"cyclen = .*|KRV's of cycle length [0-9]+| *[0-9]+ +[0-9]+")


def dialogue(rng):
    """A few runs in the dialogue's order (key, parameters, name, mode, lengths
    and offset), then about one piece in ten replaced by noise or another number."""
    pieces = []
    for _ in range(rng.randrange(1, 6)):
        key = rng.choice(KEYS)
        pieces.append(key)
        pieces += [rng.choice(NUMBERS[1:10]) for _ in range(PARAMETERS.get(key, 0))]
        pieces.append(rng.choice(NAMES))
        pieces.append(rng.choice([b"1", b"2", b"3"]))
        pieces += [rng.choice(NUMBERS[:10]) for _ in range(rng.randrange(1, 4))]
    for i in range(len(pieces)):
        if rng.random() < 0.1:
            pieces[i] = rng.choice(NOISE + NUMBERS)
    return b"".join(piece + rng.choice([b"\n", b"\n", b" ", b"\t"]) for piece in pieces)


def lengths_are_short(stdin):
    """Keeps each life quick: no length from 9 to 10000 is typed."""
    return not any(9 <= int(n) <= 10000 for n in re.findall(rb"[0-9]+", stdin) if len(n) < 7)


class RandomDialogues(krvtest.SandboxTest):
    def test_random_lives_end_cleanly(self):
        rng = random.Random(20261222)
        os.mkdir(os.path.join(self.box.work, "sub"))
        os.mkdir(os.path.join(self.box.prog, "sub"))
        lives = 0
        while lives < 150:
            stdin = dialogue(rng)
            if not lengths_are_short(stdin):
                continue
            lives += 1
            with self.subTest(stdin=stdin):
                result = run(self.box, stdin, timeout=60)
                assert_clean_end(self, result)
                ends = result.stdout.count(krvtest.DONE_LINE) + \
                    result.stdout.count(krvtest.ERROR_LINE)
                self.assertEqual(result.stdout.count(b"Your choice: "), ends + 1)
                for path in self.box.files():
                    full = os.path.join(self.box.root, path)
                    with open(full, "rb") as f:
                        content = f.read()
                    os.remove(full)
                    if content:
                        self.assertTrue(content.endswith(b"\r\n"), path)
                        for line in content[:-2].split(b"\r\n"):
                            self.assertTrue(LINE.fullmatch(line), line)


if __name__ == "__main__":
    krvtest.main()
