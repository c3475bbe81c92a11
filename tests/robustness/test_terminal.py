"""The program on a pseudo-terminal, as a person at a terminal meets it: keys
that send several bytes are one key press at both key waits, the key wait
takes place when standard input or standard output is the terminal, signals
end the program with the terminal's mode put back and every whole line shown,
a stop and continue inside the key wait is raw again, and a terminal that
cannot clear gets no control sequences."""

import fcntl
import os
import re
import resource
import select
import signal
import subprocess
import termios
import time

import krvtest
from krvtest import assert_clean_end, console_result_lines

CHOICE = b"Your choice: "
DONE = b"Done; hit any key for a new run "
BOX_KEY = b"[press any key] "
MODE_PROMPT = b"Specify mode"
ONE_RUN = b"0\n*\n1\n3\n0\n"  # mode 1, L 3: one cycle line
ONE_RUN_LINE = b"cyclen =   3; count =          1:  0 1 2"
TIMEOUT = 30


def read_until(fd, marker, limit=TIMEOUT):
    return krvtest.read_until(fd, marker, limit)


def quiet_for(fd, seconds):
    """Whether nothing arrives on fd for the given time."""
    ready, _, _ = select.select([fd], [], [], seconds)
    return not ready


class Terminal:
    """A pseudo-terminal without echo and output processing, so that the
    program's bytes arrive as written and typed answers are not mixed in."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        mode = termios.tcgetattr(self.slave)
        mode[1] &= ~termios.OPOST
        mode[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode = termios.tcgetattr(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def is_raw(self):
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def wait_raw(self, raw=True, limit=5):
        deadline = time.monotonic() + limit
        while self.is_raw() != raw and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.is_raw() == raw

    def type(self, data):
        os.write(self.master, data)


class TerminalTest(krvtest.SandboxTest):
    def setUp(self):
        super().setUp()
        self.terminal = Terminal()
        self.addCleanup(self.terminal.close)

    def start(self, stdin=None, stdout=None, stderr=subprocess.DEVNULL, env=None):
        """Starts the program with the pseudo-terminal as its controlling
        terminal; stdin and stdout are the terminal unless given."""
        slave = self.terminal.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT, SIGXCPU: no core

        environment = krvtest.child_env({"TERM": "xterm"})
        if env is not None:
            environment = env
        proc = subprocess.Popen([self.box.binary], cwd=self.box.work,
                                stdin=slave if stdin is None else stdin,
                                stdout=slave if stdout is None else stdout, stderr=stderr,
                                start_new_session=True, preexec_fn=take_terminal,
                                pass_fds=(slave,), env=environment)
        self.addCleanup(krvtest.kill_group, proc)
        return proc

    def in_key_wait(self, proc):
        """Runs one mode-1 run at the terminal and returns once the program
        waits for a key in raw mode."""
        master = self.terminal.master
        self.assertIn(CHOICE, read_until(master, CHOICE))
        self.terminal.type(ONE_RUN)
        shown = read_until(master, DONE)
        self.assertIn(DONE, shown)
        self.assertIn(ONE_RUN_LINE, shown)
        self.assertTrue(self.terminal.wait_raw(), "the key wait did not start")
        self.assertIsNone(proc.poll())

    def end_at_the_menu(self, proc):
        self.assertIn(CHOICE, read_until(self.terminal.master, CHOICE))
        self.terminal.type(b"q\n")
        read_until(self.terminal.master, b"\0", limit=2)
        self.assertEqual(proc.wait(timeout=TIMEOUT), 0)


class WholeKeys(TerminalTest):
    # Each key sends its bytes at once, as a terminal does.
    KEYS = [
        ("up", b"\x1b[A"),
        ("down", b"\x1b[B"),
        ("F1", b"\x1bOP"),
        ("F5", b"\x1b[15~"),
        ("delete", b"\x1b[3~"),
        ("ctrl+right", b"\x1b[1;5C"),
        ("linux console F1", b"\x1b[[A"),
        ("alt+1", b"\x1b1"),
        ("alt+up", b"\x1b\x1b[A"),
        ("alt+e acute", b"\x1b\xc3\xa9"),
        ("e acute", "é".encode()),
        ("euro sign", "€".encode()),
        ("musical symbol", "\U0001d11e".encode()),
        ("escape alone", b"\x1b"),
        ("letter", b"x"),
    ]

    def test_every_key_kind_at_hit_any_key(self):
        # Each run takes its answers whole: nothing of a key is an answer.
        proc = self.start()
        for name, key in self.KEYS:
            with self.subTest(key=name):
                self.in_key_wait(proc)
                self.terminal.type(key)
        self.end_at_the_menu(proc)

    def test_every_run_shows_its_line(self):
        # The same keys, with stdout on a pipe to read the whole dialogue.
        read_end, write_end = os.pipe()
        proc = self.start(stdout=write_end)
        os.close(write_end)
        seen = b""
        for _, key in self.KEYS:
            seen += read_until(read_end, CHOICE)
            self.terminal.type(ONE_RUN)
            seen += read_until(read_end, DONE)
            self.assertTrue(self.terminal.wait_raw())
            self.terminal.type(key)
        seen += read_until(read_end, CHOICE)
        self.terminal.type(b"q\n")
        seen += read_until(read_end, b"\0", limit=TIMEOUT)
        os.close(read_end)
        self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
        self.assertNotIn(b"Illegal input", seen)
        self.assertEqual(console_result_lines(seen), [ONE_RUN_LINE] * len(self.KEYS))
        self.assertEqual(seen.count(CHOICE), len(self.KEYS) + 1)

    def test_a_key_at_the_message_box(self):
        # The a-file cannot be opened: the box waits for a key on the terminal.
        proc = self.start(stderr=self.terminal.slave)
        master = self.terminal.master
        for name, key in [("down", b"\x1b[B"), ("alt+1", b"\x1b1"), ("e acute", "é".encode())]:
            with self.subTest(key=name):
                self.assertIn(CHOICE, read_until(master, CHOICE))
                self.terminal.type(b"0\nnodir/run1\n")
                self.assertIn(BOX_KEY, read_until(master, BOX_KEY))
                self.assertTrue(self.terminal.wait_raw())
                self.terminal.type(key)
                self.assertIn(MODE_PROMPT, read_until(master, MODE_PROMPT))
                self.assertTrue(self.terminal.wait_raw(False))
                self.terminal.type(b"1\n3\n0\n")
                shown = read_until(master, DONE)
                self.assertNotIn(b"Illegal input", shown)
                self.assertIn(ONE_RUN_LINE, shown)
                self.assertTrue(self.terminal.wait_raw())
                self.terminal.type(b"x")
        self.end_at_the_menu(proc)


class WhoWaits(TerminalTest):
    def test_output_piped_from_a_terminal_waits(self):
        # krv | tee log, typed at a terminal.
        read_end, write_end = os.pipe()
        proc = self.start(stdout=write_end)
        os.close(write_end)
        self.assertIn(CHOICE, read_until(read_end, CHOICE))
        self.terminal.type(ONE_RUN)
        self.assertIn(DONE, read_until(read_end, DONE))
        self.assertTrue(quiet_for(read_end, 0.5), "no wait for a key")
        self.assertIsNone(proc.poll())
        self.terminal.type(b"x")
        self.assertIn(CHOICE, read_until(read_end, CHOICE))
        self.terminal.type(b"q\n")
        self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
        os.close(read_end)

    def test_both_redirected_never_waits(self):
        # krv < answers > out, started from a terminal.
        proc = self.start(stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        result = krvtest.finish(proc, ONE_RUN * 2, timeout=TIMEOUT)
        assert_clean_end(self, result)
        self.assertEqual(console_result_lines(result.stdout), [ONE_RUN_LINE] * 2)
        self.assertFalse(self.terminal.is_raw())


class Signals(TerminalTest):
    ENDING = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM,
              signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGABRT]

    def test_each_signal_in_the_key_wait_puts_the_mode_back(self):
        for signal_number in self.ENDING:
            with self.subTest(signal=signal.Signals(signal_number).name):
                proc = self.start()
                self.in_key_wait(proc)
                proc.send_signal(signal_number)
                self.assertEqual(proc.wait(timeout=TIMEOUT), -signal_number)
                self.assertEqual(termios.tcgetattr(self.terminal.slave), self.terminal.mode)

    def test_stop_and_continue_in_the_key_wait(self):
        # A job-control shell runs the program: a stop from the terminal
        # reaches only a process group with its shell in the same session.
        master = self.terminal.master
        env = krvtest.child_env({"TERM": "xterm", "PS1": "$ "})
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "--noediting", "-i"],
                                 cwd=self.box.work, stdin=self.terminal.slave,
                                 stdout=self.terminal.slave, stderr=self.terminal.slave,
                                 start_new_session=True, env=env,
                                 preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(krvtest.kill_group, shell)
        shown = b""

        def expect(marker):  # the shell's output up to marker, the rest kept
            nonlocal shown
            if marker not in shown:
                shown += read_until(master, marker)
            self.assertIn(marker, shown)
            shown = shown.split(marker, 1)[1]

        expect(b"$ ")
        self.terminal.type(b"'%s'\n" % self.box.binary.encode())
        expect(CHOICE)
        self.terminal.type(ONE_RUN)
        expect(DONE)
        self.assertTrue(self.terminal.wait_raw(), "the key wait did not start")
        self.terminal.type(b"\x1a")  # Ctrl+Z
        expect(b"Stopped")
        expect(b"$ ")
        self.assertFalse(self.terminal.is_raw(), "the stopped program left the terminal raw")
        self.terminal.type(b"fg\n")
        self.assertTrue(self.terminal.wait_raw(), "the key wait is not raw after fg")
        self.terminal.type(b"x")  # one key, no Enter
        expect(CHOICE)
        self.terminal.type(b"q\n")
        expect(b"$ ")
        self.terminal.type(b"echo status $?\n")  # the status fg gives: the program's
        expect(b"status 0")
        self.assertFalse(self.terminal.is_raw())
        self.terminal.type(b"exit\n")
        self.assertEqual(shell.wait(timeout=TIMEOUT), 0)

    def test_signal_mid_run_leaves_whole_lines(self):
        # Mode 2, L 11: 1 814 400 lines, far more than reach the pipe before
        # the signal. Standard output is a pipe read all along.
        heading = b"KRV's of cycle length 11"
        line = re.compile(rb"cyclen =  11; count = +([0-9]+): ( [0-9]+){11}")
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(signal_number).name):
                box = krvtest.Sandbox()
                self.addCleanup(box.close)
                read_end, write_end = os.pipe()
                proc = krvtest.start_answered(box, b"0\nrun1\n2\n11\n0\n", write_end)
                self.addCleanup(krvtest.kill_group, proc)
                seen = b""
                while seen.count(b"\n  cyclen") < 5000:
                    chunk = os.read(read_end, 65536)
                    if not chunk:
                        break
                    seen += chunk
                proc.send_signal(signal_number)
                seen = krvtest.read_to_end(read_end, seen)
                os.close(read_end)
                result = krvtest.finish(proc, timeout=TIMEOUT)
                self.assertEqual(result.returncode, -signal_number)
                self.assertEqual(result.stderr, b"")
                # The console ends with a whole line: its line break and nothing after.
                self.assertTrue(seen.endswith(b"\n "), seen[-200:])
                shown = console_result_lines(seen)
                filed = krvtest.afile_lines(box.afile("run1.txt"))  # whole CR LF lines
                self.assertEqual(box.afile("run1.txt").split(b"\r\n")[0], heading)
                self.assertGreater(len(shown), 5000)
                self.assertLess(len(shown), 1814400)
                # Both hold the run's first lines, each count once and in order;
                # the signal may fall between a line's two writes.
                for lines in (shown, filed):
                    for number, text in enumerate(lines, start=1):
                        match = line.fullmatch(text)
                        self.assertIsNotNone(match, text)
                        self.assertEqual(int(match.group(1)), number)
                self.assertLessEqual(abs(len(shown) - len(filed)), 1)
                common = min(len(shown), len(filed))
                self.assertEqual(shown[:common], filed[:common])


class DumbTerminal(TerminalTest):
    def test_no_control_sequences_without_a_capable_terminal(self):
        answers = ONE_RUN * 2
        expected = krvtest.run(self.box, answers)  # redirected output
        assert_clean_end(self, expected)
        plain_env = krvtest.child_env()
        plain_env.pop("TERM", None)
        for name, env in (("dumb", krvtest.child_env({"TERM": "dumb"})), ("unset", plain_env)):
            with self.subTest(TERM=name):
                proc = self.start(stdin=subprocess.PIPE, env=env)
                proc.stdin.write(answers)
                proc.stdin.close()
                master = self.terminal.master
                seen = b""
                for _ in range(2):
                    seen += read_until(master, DONE)
                    self.assertTrue(self.terminal.wait_raw(), "a person is at the terminal")
                    self.terminal.type(b"x")
                seen += read_until(master, b"\0", limit=5)
                self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
                self.assertNotIn(b"\x1b", seen)
                self.assertEqual(seen, expected.stdout)


if __name__ == "__main__":
    krvtest.main()
