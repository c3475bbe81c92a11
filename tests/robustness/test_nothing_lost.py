"""Nothing lost: for every property and every mode, each run's a-file holds
exactly the result lines that the console showed, in the same order. All
runs share one process life, each with an a-file of its own."""

import krvtest
from krvtest import assert_clean_end, console_result_lines, run

# Menu key with its parameter answers, for all sixteen properties.
PROPERTIES = [b"0", b"1", b"2", b"3\n2\n1", b"4", b"5\n2", b"6\n3", b"7", b"8", b"9",
              b"a\n2\n4", b"b", b"c", b"d", b"e", b"f"]
# Mode, lengths and offset: listings, first cycles (some of them none) and counts.
RUNS = [b"2\n6\n0", b"2\n5\n3", b"1\n7\n5", b"1\n3\n0", b"3\n1\n7\n2"]


def split_runs(stdout):
    """The console output of each run, cut at its Done or Error line."""
    return stdout.split(b"hit any key for a new run ")[:-1]


class NothingLost(krvtest.SandboxTest):
    def test_every_property_and_mode(self):
        stdin = b""
        names = []
        for p, prop in enumerate(PROPERTIES):
            for r, answers in enumerate(RUNS):
                name = b"p%dr%d" % (p, r)
                names.append(name.decode() + ".txt")
                stdin += prop + b"\n" + name + b"\n" + answers + b"\n"
        result = run(self.box, stdin, timeout=120)
        assert_clean_end(self, result)
        self.assertEqual(result.stdout.count(krvtest.DONE_LINE), len(names))
        runs = split_runs(result.stdout)
        self.assertEqual(len(runs), len(names))
        total = 0
        for name, console in zip(names, runs):
            with self.subTest(afile=name):
                content = self.box.afile(name)
                self.assertIsNotNone(content)
                krvtest.assert_nothing_lost(self, console, content)
                total += len(console_result_lines(console))
        self.assertGreater(total, 200)  # the runs do show lines


if __name__ == "__main__":
    krvtest.main()
