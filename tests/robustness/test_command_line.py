"""The command line under hostile conditions: a standard output that fails,
refusals of hostile bytes, slice input that is no text, Ctrl+C during a
count on a terminal, and many threads under an address-space limit."""

import os
import re
import resource
import signal
import subprocess
import sys
import termios
import time
import unittest

import krvtest
from krvtest import CRASH_MARKS

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import krv_e2e  # noqa: E402  (the terminal's screen)

LISTING = ["--property=0", "--mode=all", "--length=8"]  # 40320 lines, 1.8 MB


class CommandLine(krvtest.SandboxTest):
    def krv(self, options, shell_setup=None, stdin=b"", timeout=60, env=None):
        """Runs the program with options; shell_setup runs in sh first and may
        redirect the program's standard output ("$@" are the options)."""
        command = [self.box.binary] + options
        if shell_setup:
            command = ["sh", "-c", shell_setup, self.box.binary] + options
        result = subprocess.run(command, cwd=self.box.work, input=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=krvtest.child_env(env),
                                timeout=timeout)
        for mark in CRASH_MARKS:
            self.assertNotIn(mark, result.stderr)
        return result

    def test_a_lost_standard_output_is_reported_before_the_end(self):
        # Each script runs the program and keeps its status in the file "status".
        cases = [
            ('"$0" "$@" > /dev/full; echo $? > status', 1,
             b"Can't write to the console (error 112: no space left on the device)\n"),
            ('"$0" "$@" >&-; echo $? > status', 1,
             b"Can't write to the console (error 6: standard output is not open)\n"),
            # The reader has gone: quietly, with the status of a broken pipe.
            ('("$0" "$@"; echo $? > status) | head -c 100 > /dev/null', 141, b""),
        ]
        for script, status, message in cases:
            # --help fits into the pipe whole before its reader goes.
            for options in [LISTING + ["--a-file=run1"]] + [["--help"]] * (status != 141):
                with self.subTest(script=script, options=options):
                    result = self.krv(options, shell_setup=script)
                    self.assertEqual(result.stderr, message)
                    with open(os.path.join(self.box.work, "status")) as f:
                        self.assertEqual(int(f.read()), status)
                    if options != ["--help"]:
                        # The a-file kept whole lines up to where the output was lost.
                        self.assertTrue(self.box.afile("run1.txt").endswith(b"\r\n"))

    def test_refusals_show_control_bytes_escaped_on_one_line(self):
        job = ["--property=8", "--mode=count", "--length=5"]
        cases = [
            (["--threads", "5\n"], b'krv: --threads: "5\\x0A" is not accepted'),
            (["--a-file", "\x1b[2J\n"], b'krv: --a-file: "\\x1B[2J\\x0A" is not accepted'),
            (["--colour\r\x07"], b"krv: --colour\\x0D\\x07: unknown option"),
            # UTF-8 stays as it is; a byte of no UTF-8 character and C1 controls do not.
            (["--offset", "\u00e9t\u00e9".encode() + b"\xff\xc2\x9b"],
             b'krv: --offset: "\xc3\xa9t\xc3\xa9\\xFF\\xC2\\x9B" is not accepted'),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                result = self.krv(job + options)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertTrue(result.stderr.endswith(b"\n"))
        self.assertEqual(self.box.files(), set())

    def test_slice_input_that_is_no_text_is_refused_at_once(self):
        cases = [
            (["/dev/zero"], "", b"/dev/zero line 1: bytes that are no text"),
            # An endless line of text.
            ([], 'yes krv-slice | tr -d "\\n" | "$0" "$@"', b"- line 1: longer than 4096 bytes"),
        ]
        for files, script, message in cases:
            with self.subTest(message=message):
                result = self.krv(["--add-slices"] + files, shell_setup=script or None, timeout=20)
                self.assertEqual((result.returncode, result.stdout), (4, b""))
                self.assertTrue(result.stderr.startswith(b"krv: --add-slices: " + message),
                                result.stderr)

    def on_terminal_until_ctrl_c(self, options, answers, status=r" left\x1b\[K", stdout=None,
                                 preexec_fn=None):
        """Runs the program with standard error, and standard output unless
        given, on a new pseudo-terminal (an xterm) and the answers on standard
        input; sends SIGINT once the status line shows (the pattern status).
        Returns all that the terminal showed."""
        master, slave = os.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[1] &= ~termios.OPOST  # the program's bytes as they are, no CR added
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        process = subprocess.Popen([self.box.binary] + options, cwd=self.box.work,
                                   stdin=subprocess.PIPE, stdout=stdout or slave, stderr=slave,
                                   start_new_session=True, preexec_fn=preexec_fn,
                                   env=krvtest.child_env({"TERM": "xterm", "KRV_THREADS": "1"}))
        os.close(slave)
        try:
            process.stdin.write(answers)
            process.stdin.close()
            shown, deadline = "", time.monotonic() + 120
            while (not re.search(status, shown) and process.poll() is None
                   and time.monotonic() < deadline):
                shown += krv_e2e.read_until(master, b"\x1b[K", limit=1).decode("latin-1")
            self.assertIsNotNone(re.search(status, shown), shown[-300:])
            process.send_signal(signal.SIGINT)
            shown += krv_e2e.read_until(master, b"\0").decode("latin-1")
            self.assertEqual(process.wait(timeout=60), -signal.SIGINT)
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()
                process.wait()
        return shown

    def test_ctrl_c_mid_count_takes_the_status_line_back(self):
        # Length 31 has no prime-sum ring; 32 on one thread takes seconds.
        job = ["--property=8", "--mode=count", "--offset=1", "--length=31..32"]
        line = krv_e2e.count_line(31, 0)
        shown = self.on_terminal_until_ctrl_c(job, b"")
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(line + "\n"))
        # The dialogue: its screen as it was before the status line.
        shown = self.on_terminal_until_ctrl_c([], b"8\n*\n3\n31\n32\n1\n")
        self.assertNotIn(" left", "".join(krv_e2e.terminal_screen(shown)[0]))
        before = shown[:krv_e2e.STATUS_WRITE.search(shown).start()]
        self.assertIn(line, before)
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(before))
    def test_a_signal_mid_count_writes_nothing_on_standard_error_elsewhere(self):
        # Past the second after which a terminal would show the status line.
        process = subprocess.Popen([self.box.binary, "--property=8", "--mode=count", "--offset=1",
                                    "--length=44", "--threads=2"], cwd=self.box.work,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=krvtest.child_env({"TERM": "xterm"}))
        time.sleep(2)
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, out, err), (-signal.SIGTERM, b"", b""))

    def test_ctrl_c_mid_listing_takes_the_status_line_back(self):
        # "Dif >= 11" at length 40: its first cycle takes the search far
        # longer than the second after which the status line shows.
        job = ["--property=5", "--min-difference=11", "--mode=first", "--length=40"]
        shown = self.on_terminal_until_ctrl_c(job, b"", status=r"depth [0-9]+ of 40\x1b\[K")
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(""))
        # Mode 2 with its lines in a file: the status line stands between
        # them, telling how many there are, until Ctrl+C takes it back.
        job = ["--property=5", "--min-difference=10", "--mode=all", "--length=44"]
        with open(os.path.join(self.box.work, "out"), "wb") as out:
            shown = self.on_terminal_until_ctrl_c(job, b"", status=r"[1-9][0-9]* cycles? so far, "
                                                  r"depth [0-9]+ of 44\x1b\[K", stdout=out)
        self.assertEqual(krv_e2e.terminal_screen(shown), krv_e2e.terminal_screen(""))
        with open(os.path.join(self.box.work, "out"), "rb") as out:
            lines = out.read().split(b"\n")
        self.assertEqual(lines[0], b"KRV's of cycle length 44")
        self.assertGreater(len(lines), 2)

    def test_an_address_space_limit_that_only_the_order_search_meets(self):
        if krvtest.is_sanitizer_build(self.box.binary):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        # The coprimes of length 9998: the pair table takes 12.6 MB, the
        # frontier's search of its orders some 240 MB for the lists of partners.
        job = ["--property=2", "--mode=count", "--length=9998", "--offset=2"]
        limit = 'ulimit -v 150000 && exec "$0" "$@"'
        # Asked for alone, the frontier gives way as where its states outgrow the memory.
        result = self.krv(job + ["--method=frontier"], shell_setup=limit)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (2, b"", b"krv: --method frontier: cannot count length 9998\n"))
        # By the choice the count goes on by the next method, which shows its
        # progress; helper threads started meanwhile leave it the memory.
        for threads, kib in (("1", 150000), ("8", 150000), ("8", 300000)):
            with self.subTest(threads=threads, limit=kib):
                shown = self.on_terminal_until_ctrl_c(
                    job + ["--threads=" + threads], b"", status=r"\[[#.]{20}\] ",
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS,
                                                          (kib << 10, kib << 10)))
                self.assertNotIn("Not enough memory", shown)

    def test_more_threads_than_cores_keep_the_method(self):
        # KRV_SHOW_METHOD=1 names the method that counted each length and the
        # figures the choice weighed: the threads its estimates count on and
        # the frontier's limit of visits.
        job = ["--property=8", "--mode=count", "--length=29..30", "--offset=1"]
        shown = {}
        for threads in (1, os.cpu_count(), 64, 1024):
            result = self.krv(job + ["--threads=%d" % threads], env={"KRV_SHOW_METHOD": "1"})
            self.assertEqual((result.returncode, result.stdout),
                             (0, b"  29            0\n  30 127854811616691\n"))
            shown[threads] = re.fullmatch(
                rb"krv: length 29: method none\n"
                rb"krv: length 30: method ([a-z]+) \(threads (\d+), "
                rb"frontier visits at most ([0-9.e+]+)\)\n", result.stderr)
            self.assertIsNotNone(shown[threads], result.stderr)
        # More threads than cores: the estimates count the cores, and the
        # same method within the same limit as on the cores.
        self.assertEqual(shown[os.cpu_count()].group(2), str(os.cpu_count()).encode())
        for threads in (64, 1024):
            self.assertEqual(shown[threads].groups(), shown[os.cpu_count()].groups(), threads)
        # Never a smaller limit than one thread's.
        self.assertEqual(shown[1].group(2), b"1")
        self.assertGreaterEqual(float(shown[os.cpu_count()].group(3)), float(shown[1].group(3)))
        # Without it, and in the dialogue, nothing more is written.
        result = self.krv(job, env={"KRV_SHOW_METHOD": "0"})
        self.assertEqual(result.stderr, b"")
        dialogue = krvtest.run(self.box, b"8\n*\n3\n29\n30\n1\n",
                               env=krvtest.child_env({"KRV_SHOW_METHOD": "1"}))
        self.assertNotIn(b"method", dialogue.stdout + dialogue.stderr)

    def test_many_threads_under_an_address_space_limit_count(self):
        # The sanitizers reserve terabytes of address space at start-up.
        if krvtest.is_sanitizer_build(self.box.binary):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        # 128 threads of the system's default stack would take the whole gigabyte.
        result = self.krv(["--property=8", "--mode=count", "--length=30", "--offset=1",
                           "--threads=128"], shell_setup='ulimit -v 1048576 && exec "$0" "$@"',
                          timeout=500)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"  30 127854811616691\n", b""))


if __name__ == "__main__":
    krvtest.main()
