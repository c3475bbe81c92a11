"""Result lines reach redirected standard output in time: each mode-3 count
line that the a-file has got is on the pipe soon after, while the search of
the next length is still running, rather than at the end of the run."""

import os
import select
import time

import krvtest
from krvtest import assert_clean_end

# Key 1 (Extended Gray) counted for L 20..30: the later lengths take seconds
# each, so a line held back waits for all of them.
SLOW_COUNTS = b"1\nrun1\n3\n20\n30\n0\n"
# Far above the program's own delay of about 0.1 s, for a busy machine.
ALLOWED_DELAY = 1.0


class LinesInTime(krvtest.SandboxTest):
    def test_count_lines_reach_the_pipe_while_the_run_goes_on(self):
        afile = os.path.join(self.box.prog, "run1.txt")
        read_end, write_end = os.pipe()
        proc = krvtest.start_answered(self.box, SLOW_COUNTS, write_end)
        in_afile = []  # when each a-file line was first seen
        on_pipe = []   # when each console count line was first seen
        shown = b""
        while True:
            ready, _, _ = select.select([read_end], [], [], 0.02)
            now = time.monotonic()
            if ready:
                chunk = os.read(read_end, 65536)
                if not chunk:
                    break
                shown += chunk
                lines = krvtest.console_result_lines(shown.rsplit(b"\n", 1)[0])
                on_pipe += [now] * (len(lines) - len(on_pipe))
            content = self.box.afile("run1.txt") or b""
            whole = content.count(b"\r\n")
            in_afile += [now] * (whole - len(in_afile))
        os.close(read_end)
        result = krvtest.finish(proc, timeout=120)
        assert_clean_end(self, result)
        self.assertTrue(os.path.exists(afile))
        self.assertEqual(len(in_afile), 11)
        self.assertEqual(len(on_pipe), 11)
        # Every line but the last has a longer search after it.
        for length, (filed, piped) in enumerate(zip(in_afile[:-1], on_pipe[:-1]), start=20):
            with self.subTest(L=length):
                self.assertLess(piped - filed, ALLOWED_DELAY)


if __name__ == "__main__":
    krvtest.main()
