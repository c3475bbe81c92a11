"""A console that goes away: standard output closed, a broken pipe (output
piped into a program that quits early), output on a full device, standard
input or standard error closed. The program ends cleanly, without a crash
report or a hang, and the a-file keeps every line it was given, whole."""

import os
import subprocess
import time

import krvtest
from krvtest import assert_clean_end, console_result_lines, run

# Mode 2, L 9, void property: 20160 cycle lines, about 1.2 MB of console text.
LONG_RUN = b"0\nrun1\n2\n9\n0\n"


class ConsoleLost(krvtest.SandboxTest):
    def full_listing(self):
        """The a-file lines of the whole run, from a run that keeps its console."""
        box = krvtest.Sandbox()
        self.addCleanup(box.close)
        result = run(box, LONG_RUN)
        assert_clean_end(self, result)
        lines = krvtest.afile_lines(box.afile("run1.txt"))
        self.assertEqual(len(lines), 20160)
        return lines

    def assert_afile_is_a_whole_beginning(self, expected):
        content = self.box.afile("run1.txt")
        lines = krvtest.afile_lines(content)  # fails on a partial last line
        self.assertEqual(lines, expected[:len(lines)])
        return lines

    def test_broken_pipe_mid_run(self):
        expected = self.full_listing()
        proc = krvtest.start(self.box)
        proc.stdin.write(LONG_RUN)
        proc.stdin.close()
        proc.stdin = None
        # Read until some result lines arrived, then quit like `head` does.
        seen = b""
        while seen.count(b"\n  cyclen") < 50:
            chunk = proc.stdout.read1(4096)
            if not chunk:
                break
            seen += chunk
        proc.stdout.close()
        proc.stdout = None
        result = krvtest.finish(proc, timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        lines = self.assert_afile_is_a_whole_beginning(expected)
        # Every line the console got before the pipe broke is in the file.
        shown = console_result_lines(seen.rsplit(b"\n", 1)[0])
        self.assertGreaterEqual(len(lines), len(shown))
        self.assertLess(len(lines), len(expected), "the run went on without its console")

    def test_broken_pipe_at_the_first_menu(self):
        proc = krvtest.start(self.box)
        proc.stdout.read(100)
        proc.stdout.close()
        proc.stdout = None
        time.sleep(0.1)
        result = krvtest.finish(proc, LONG_RUN, timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")

    def test_standard_output_closed(self):
        # Nothing may take the place of the closed descriptor: no a-file may
        # receive console text.
        result = run(self.box, LONG_RUN, preexec_fn=lambda: os.close(1), stdout=None, timeout=30)
        assert_clean_end(self, result)
        content = self.box.afile("run1.txt")
        if content:
            krvtest.afile_lines(content)
            self.assertNotIn(b"Menu options", content)

    def test_standard_output_on_a_full_device(self):
        with open("/dev/full", "wb") as full:
            result = run(self.box, LONG_RUN, stdout=full, timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")

    def test_standard_input_closed(self):
        menu = self.menu_screen()
        result = run(self.box, None, preexec_fn=lambda: os.close(0), timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(result.stdout, menu)

    def test_standard_input_endless_or_unreadable(self):
        # An endless stream of NUL bytes (no key), and a directory, which
        # cannot be read at all: both end the dialogue at the first menu.
        menu = self.menu_screen()
        for source in ("/dev/zero", "/"):
            with self.subTest(stdin=source):
                fd = os.open(source, os.O_RDONLY)
                try:
                    proc = subprocess.Popen([self.box.binary], cwd=self.box.work, stdin=fd,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            start_new_session=True, env=krvtest.child_env())
                finally:
                    os.close(fd)
                result = krvtest.finish(proc, None, timeout=30)
                assert_clean_end(self, result)
                self.assertEqual(result.stdout, menu)

    def test_standard_error_closed_when_a_box_is_due(self):
        def close_stderr():
            os.close(2)

        result = run(self.box, b"0\nnodir/run1\n1\n4\n0\n", preexec_fn=close_stderr, timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(console_result_lines(result.stdout),
                         [b"cyclen =   4; count =          1:  0 1 2 3"])


if __name__ == "__main__":
    krvtest.main()
