"""The program's own path and the a-file's sharing, as a user meets them on
Linux: a copy of the program under a name with a colon or in a directory with
a backslash keeps its a-files next to itself, and a file that another process
holds open for writing, without any lock, is refused with the "FILE HANDLING
ERROR" box and left as it was."""

import fcntl
import os
import shutil
import subprocess
import time
import unittest

import krvtest
from krvtest import BOX_TITLE, assert_clean_end, console_result_lines, run

RUN_L4 = b"1\n4\n0\n"  # mode 1, L 4, offset 0: one result line
LINE_L4 = b"cyclen =   4; count =          1:  0 1 2 3"


class ProgramPath(krvtest.SandboxTest):
    def install(self, *parts):
        """Moves the program to root/parts..., returns its directory."""
        path = os.path.join(self.box.root, *parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.move(self.box.binary, path)
        self.box.binary = path
        return os.path.dirname(path)

    def assert_afile_next_to_the_program(self, directory):
        result = run(self.box, b"0\nrun1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assertNotIn(BOX_TITLE, result.stderr)
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        self.assertEqual(self.box.afile("run1.txt", directory), LINE_L4 + b"\r\n")
        return result

    def test_name_with_a_colon(self):
        directory = self.install("x", "k:rv")
        self.assert_afile_next_to_the_program(directory)
        self.assertEqual(sorted(os.listdir(directory)), ["k:rv", "run1.txt"])

    def test_directory_with_a_backslash(self):
        directory = self.install("a\\b", "krv")
        self.assert_afile_next_to_the_program(directory)
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "a")))
        # A temporary name is made there too.
        result = run(self.box, b"0\n%\n" + RUN_L4)
        assert_clean_end(self, result)
        made = [name for name in os.listdir(directory) if name.startswith("~KA")]
        self.assertEqual(len(made), 1, os.listdir(directory))
        self.assertEqual(self.box.afile(made[0], directory), LINE_L4 + b"\r\n")


def leases_work(directory):
    """Whether a read lease can be placed on a file in directory, which is
    how the program tells that a file is open for writing elsewhere."""
    probe = os.path.join(directory, "lease-probe")
    open(probe, "wb").close()
    fd = os.open(probe, os.O_RDONLY)
    try:
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)
        os.remove(probe)


class OtherWriters(krvtest.SandboxTest):
    def hold(self, redirection):
        """A shell that holds prog/run1.txt open with redirection (on its
        descriptor 3) and takes no lock; stopped at the end of the test."""
        holder = subprocess.Popen(["sh", "-c", "exec 3%s run1.txt; exec sleep 60" % redirection],
                                  cwd=self.box.prog)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        held = "/proc/%d/fd/3" % holder.pid
        path = os.path.join(self.box.prog, "run1.txt")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.target(held) != path:
            time.sleep(0.01)
        self.assertEqual(self.target(held), path)
        return holder

    @staticmethod
    def target(link):
        try:
            return os.readlink(link)
        except OSError:
            return None

    def test_writer_without_a_lock_refuses_the_afile(self):
        if not leases_work(self.box.prog):
            self.skipTest("no file leases where the sandbox lies")
        path = os.path.join(self.box.prog, "run1.txt")
        with open(path, "wb") as f:
            f.write(b"theirs\n")
        holder = self.hold(">>")
        result = run(self.box, b"0\nrun1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr.count(BOX_TITLE), 1, result.stderr)
        self.assertIn(b"File: " + path.encode(), result.stderr)
        self.assertIn(b"Error: Cant't open/create file", result.stderr)
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        self.assertEqual(self.box.afile("run1.txt"), b"theirs\n")
        # Once the writer has gone the a-file is the program's again.
        holder.kill()
        holder.wait()
        result = run(self.box, b"0\nrun1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assertNotIn(BOX_TITLE, result.stderr)
        self.assertEqual(self.box.afile("run1.txt"), LINE_L4 + b"\r\n")

    def test_reader_leaves_the_afile_free(self):
        with open(os.path.join(self.box.prog, "run1.txt"), "wb") as f:
            f.write(b"old\n")
        self.hold("<")
        result = run(self.box, b"0\nrun1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assertNotIn(BOX_TITLE, result.stderr)
        self.assertEqual(self.box.afile("run1.txt"), LINE_L4 + b"\r\n")


if __name__ == "__main__":
    krvtest.main()
