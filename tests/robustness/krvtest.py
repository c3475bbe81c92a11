"""Helpers for the end-to-end robustness tests: run the real krv binary on
given standard input from a fresh copy in a temporary directory, and check
that the a-file holds exactly the result lines the console showed.

Standard library only. The binary's path comes as the first command-line
argument of each test file (see CMakeLists.txt)."""

import errno
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None  # set by main()

# What the dialogue writes around an answer that a prompt refuses.
ILLEGAL_INPUT = b"\n Illegal input\n "
ERROR_LINE = b"\n Error; hit any key for a new run "
DONE_LINE = b"\n Done; hit any key for a new run "
BOX_TITLE = b"FILE HANDLING ERROR"
CRASH_MARKS = (b"Sanitizer", b"runtime error", b"Segmentation", b"Aborted", b"core dumped",
               b"terminate called", b"LeakSanitizer")


class Sandbox:
    """A temporary tree: prog/ holds a copy of the binary (the program's
    directory, where bare a-file names go) and work/ is the current directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="krv-robust-")
        os.chmod(self.root, 0o755)
        self.prog = os.path.join(self.root, "prog")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.prog)
        os.mkdir(self.work)
        self.binary = os.path.join(self.prog, "krv")
        shutil.copy2(BINARY, self.binary)
        os.chmod(self.binary, 0o755)

    def close(self):
        # Tests make folders read-only; the removal needs them writable again.
        for folder in (self.root, self.prog, self.work):
            if os.path.isdir(folder):
                os.chmod(folder, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def afile(self, name, folder=None):
        """The content of an a-file, or None when it does not exist."""
        path = os.path.join(folder or self.prog, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def files(self):
        """Every file below the sandbox except the binary, relative to the root."""
        found = set()
        for folder, _, names in os.walk(self.root):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), self.root)
                if path != os.path.join("prog", "krv"):
                    found.add(path)
        return found


class Result:
    def __init__(self, returncode, stdout, stderr, timed_out):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out


def is_sanitizer_build(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def child_env(extra=None):
    env = dict(os.environ)
    # Keep sanitizer reports on standard error and make them end the child.
    env.setdefault("ASAN_OPTIONS", "abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    if extra:
        env.update(extra)
    return env


def start(sandbox, preexec_fn=None, stdout=subprocess.PIPE, env=None, shell_setup=None,
          **kwargs):
    """Starts the program; with shell_setup, through sh, which runs those
    commands (ulimit and the like) first and then becomes the program."""
    command = [sandbox.binary]
    if shell_setup:
        command = ["sh", "-c", shell_setup + ' && exec "$0"', sandbox.binary]
    return subprocess.Popen(command, cwd=sandbox.work, stdin=subprocess.PIPE,
                            stdout=stdout, stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=preexec_fn, env=child_env(env), **kwargs)


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def finish(proc, stdin=b"", timeout=60):
    """Feeds stdin, waits for the end and returns a Result; a child that is
    still running after timeout seconds is killed and counts as timed out."""
    try:
        out, err = proc.communicate(stdin, timeout=timeout)
        return Result(proc.returncode, out or b"", err or b"", False)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        out, err = proc.communicate()
        return Result(proc.returncode, out or b"", err or b"", True)


def run(sandbox, stdin, timeout=60, **kwargs):
    return finish(start(sandbox, **kwargs), stdin, timeout)


def start_answered(sandbox, answers, stdout, **kwargs):
    """Starts the child with every answer given and its input ended; stdout is
    a descriptor for its standard output, closed here once the child has it."""
    proc = start(sandbox, stdout=stdout, **kwargs)
    os.close(stdout)
    proc.stdin.write(answers)
    proc.stdin.close()
    proc.stdin = None
    return proc


def read_to_end(fd, seen=b""):
    """Reads fd until it ends; returns seen followed by what was read."""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return seen
        seen += chunk


def read_until(fd, marker, limit=60):
    """Reads fd until the text read so far contains marker, fd ends or the
    time limit has passed; returns the text read."""
    seen = b""
    deadline = time.monotonic() + limit
    while marker not in seen:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            break
        ready, _, _ = select.select([fd], [], [], remaining)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError as error:
            if error.errno == errno.EIO:  # a terminal whose other side has closed
                break
            raise
        if not chunk:
            break
        seen += chunk
    return seen


# A result line on the console: the line's own space, one more, then a cycle
# line, a "none" line or a mode-3 count line.
RESULT_LINE = re.compile(rb"  (cyclen = .*| *[0-9]+ +[0-9]+)")


def console_result_lines(stdout):
    """The result lines of the console output, without their indentation."""
    return [line[2:] for line in stdout.split(b"\n") if RESULT_LINE.fullmatch(line)]


def afile_lines(content):
    """The lines of an a-file without the mode-2 heading, which goes to the
    file alone. Fails unless every line ends with CR LF."""
    if content is None or content == b"":
        return []
    if not content.endswith(b"\r\n"):
        raise AssertionError("a-file does not end with CR LF: %r" % content[-80:])
    lines = content[:-2].split(b"\r\n")
    for line in lines:
        if b"\n" in line or b"\r" in line:
            raise AssertionError("stray line end in a-file line %r" % line)
    return [line for line in lines if not line.startswith(b"KRV's of cycle length ")]


def assert_nothing_lost(test, stdout, content):
    """The a-file holds exactly the result lines the console showed, in order."""
    test.assertEqual(afile_lines(content), console_result_lines(stdout))


def assert_clean_end(test, result, timeout_ok=False):
    """The child ended by itself, with exit code 0 and no crash report."""
    if not timeout_ok:
        test.assertFalse(result.timed_out, "the program hung")
    test.assertEqual(result.returncode, 0, result.stderr[-2000:])
    for mark in CRASH_MARKS:
        test.assertNotIn(mark, result.stderr)


class SandboxTest(unittest.TestCase):
    """Gives every test its own sandbox."""

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def menu_screen(self):
        """The whole output of a life that ends at the first menu."""
        result = run(self.box, b"")
        assert_clean_end(self, result)
        return result.stdout


def main():
    global BINARY
    if len(sys.argv) < 2:
        sys.exit("usage: %s path-to-krv [unittest options]" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
