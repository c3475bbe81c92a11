"""A console that goes away: standard output closed, a broken pipe (output
piped into a program that quits early), output on a full device, standard
input or standard error closed. The program ends without a crash report or a
hang, and the a-file keeps every line it was given, whole. A lost output ends
with a non-zero status: quietly for a broken pipe, else with one line on
standard error naming the error. A non-blocking pipe is no lost console: a
reader that pauses gets every line, and an input that is empty for now has
not ended."""

import fcntl
import os
import resource
import select
import signal
import subprocess
import time

import krvtest
from krvtest import assert_clean_end, console_result_lines, run

# Mode 2, L 9, void property: 20160 cycle lines, about 1.2 MB of console text.
LONG_RUN = b"0\nrun1\n2\n9\n0\n"
# The status of a writer whose reader has gone, as after SIGPIPE.
READER_GONE = 141


def assert_lost_end(test, result, status, stderr):
    """The child ended by itself with the given status and standard error, and
    without a crash report."""
    test.assertFalse(result.timed_out, "the program hung")
    test.assertEqual(result.returncode, status, result.stderr[-2000:])
    test.assertEqual(result.stderr, stderr)
    for mark in krvtest.CRASH_MARKS:
        test.assertNotIn(mark, result.stderr)


def set_non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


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
        assert_lost_end(self, result, READER_GONE, b"")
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
        assert_lost_end(self, result, READER_GONE, b"")

    def test_pipe_into_head(self):
        # A shell pipeline whose reader takes 100 bytes and leaves.
        expected = self.full_listing()
        with open(os.path.join(self.box.work, "answers"), "wb") as f:
            f.write(LONG_RUN)
        command = ("'%s' < answers | head -c 100 > shown; echo ${PIPESTATUS[0]} > status"
                   % self.box.binary)
        subprocess.run(["bash", "-c", command], cwd=self.box.work, stderr=subprocess.PIPE,
                       env=krvtest.child_env(), timeout=60, check=True)
        with open(os.path.join(self.box.work, "status")) as f:
            self.assertEqual(int(f.read()), READER_GONE)
        with open(os.path.join(self.box.work, "shown"), "rb") as f:
            self.assertEqual(len(f.read()), 100)
        self.assert_afile_is_a_whole_beginning(expected)

    def test_standard_output_closed(self):
        # Nothing may take the place of the closed descriptor: no a-file may
        # receive console text.
        result = run(self.box, LONG_RUN, preexec_fn=lambda: os.close(1), stdout=None, timeout=30)
        assert_lost_end(self, result, 1,
                        b"Can't write to the console (error 6: standard output is not open)\n")
        content = self.box.afile("run1.txt")
        if content:
            krvtest.afile_lines(content)
            self.assertNotIn(b"Menu options", content)

    def test_standard_output_on_a_full_device(self):
        expected = self.full_listing()
        with open("/dev/full", "wb") as full:
            result = run(self.box, LONG_RUN, stdout=full, timeout=30)
        assert_lost_end(self, result, 1,
                        b"Can't write to the console (error 112: no space left on the device)\n")
        self.assert_afile_is_a_whole_beginning(expected)

    def test_terminal_gone_mid_run_is_an_io_error(self):
        # Standard output on a pseudo-terminal whose other side closes: the
        # next write fails with an I/O error.
        expected = self.full_listing()
        master, slave = os.openpty()
        proc = krvtest.start_answered(self.box, LONG_RUN, slave)
        seen = b""
        while seen.count(b"cyclen") < 100:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                break
            seen += os.read(master, 65536)
        os.close(master)
        result = krvtest.finish(proc, timeout=30)
        assert_lost_end(self, result, 1,
                        b"Can't write to the console (error 1117: I/O device error)\n")
        lines = self.assert_afile_is_a_whole_beginning(expected)
        self.assertLess(len(lines), len(expected), "the run went on without its console")

    def test_box_comes_after_the_lines_shown_before_it(self):
        # Standard output and error on one pipe (krv > log 2>&1); the a-file
        # reaches a file-size limit mid-run. The lines the console showed
        # before the failed write stand before the box.
        limit = 8000

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        proc = subprocess.Popen([self.box.binary], cwd=self.box.work, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True, env=krvtest.child_env(),
                                preexec_fn=limit_file_size)
        result = krvtest.finish(proc, b"0\nlimit\n2\n7\n0\n", timeout=30)
        assert_clean_end(self, result)
        shown = result.stdout
        self.assertEqual(shown.count(krvtest.BOX_TITLE), 1)
        before_box = console_result_lines(shown[:shown.index(krvtest.BOX_TITLE)])
        filed = krvtest.afile_lines(self.box.afile("limit.txt"))
        self.assertGreater(len(filed), 10)
        # Mode 2 shows a line, then files it: the line whose write failed is shown too.
        self.assertEqual(len(before_box), len(filed) + 1)

    def test_paused_reader_of_a_non_blocking_pipe_gets_every_line(self):
        other = krvtest.Sandbox()
        self.addCleanup(other.close)
        expected_run = run(other, LONG_RUN)
        read_end, write_end = os.pipe()
        set_non_blocking(write_end)
        proc = krvtest.start_answered(self.box, LONG_RUN, write_end)
        seen = os.read(read_end, 4096)
        time.sleep(1)  # the reader pauses; the pipe fills up
        seen = krvtest.read_to_end(read_end, seen)
        os.close(read_end)
        result = krvtest.finish(proc, timeout=60)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(console_result_lines(seen)), 20160)
        self.assertEqual(seen, expected_run.stdout)

    def test_empty_non_blocking_input_is_no_end_of_input(self):
        read_end, write_end = os.pipe()
        set_non_blocking(read_end)
        proc = subprocess.Popen([self.box.binary], cwd=self.box.work, stdin=read_end,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, env=krvtest.child_env())
        os.close(read_end)
        time.sleep(0.5)  # nothing to read yet
        self.assertIsNone(proc.poll(), "the program took an empty input for its end")
        os.write(write_end, b"0\n*\n1\n4\n0\n")
        os.close(write_end)
        result = krvtest.finish(proc, None, timeout=30)
        assert_clean_end(self, result)
        self.assertEqual(console_result_lines(result.stdout),
                         [b"cyclen =   4; count =          1:  0 1 2 3"])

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
