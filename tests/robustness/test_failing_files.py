"""A-files that cannot be written: a missing or read-only directory, a file
held by another instance, a path too long for the platform, and a device that
fills up mid-run. The run always goes on on the console; a failed open, write,
flush or close is reported once per run with the "FILE HANDLING ERROR" box
(standard error on POSIX) and a text that names the failure; the lines written
before the failure are intact."""

import os
import pwd
import resource
import signal
import subprocess
import time
import unittest

import krvtest
from krvtest import BOX_TITLE, assert_clean_end, assert_nothing_lost, console_result_lines, run

RUN_L4 = b"1\n4\n0\n"  # mode 1, L 4, offset 0: one result line
LINE_L4 = b"cyclen =   4; count =          1:  0 1 2 3"
OPEN_FAILED = b"Error: Cant't open/create file"


def box_text(stderr):
    return stderr.decode("latin-1")


class FailingFiles(krvtest.SandboxTest):
    def assert_one_box(self, result, *texts):
        self.assertEqual(result.stderr.count(BOX_TITLE), 1, box_text(result.stderr))
        for text in texts:
            self.assertIn(text, result.stderr)

    def test_missing_directory(self):
        result = run(self.box, b"0\nnodir/run1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assert_one_box(result, OPEN_FAILED,
                            b"File: " + self.box.work.encode() + b"/nodir/run1.txt")
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        self.assertFalse(os.path.exists(os.path.join(self.box.work, "nodir")))

    def test_read_only_directory(self):
        # root writes through any mode bits, so as root the program runs as
        # the unprivileged user nobody, for whom the mode bits hold.
        preexec = None
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("running as root and there is no user nobody")
            os.chmod(self.box.work, 0o777)

            def preexec():
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
        os.chmod(self.box.prog, 0o555)
        result = run(self.box, b"0\nrun1\n" + RUN_L4, preexec_fn=preexec)
        assert_clean_end(self, result)
        self.assert_one_box(result, OPEN_FAILED, b"/prog/run1.txt")
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        self.assertIsNone(self.box.afile("run1.txt"))

    def test_name_too_long_for_the_platform(self):
        # 251 characters and ".txt" pass the 255 of the name prompt but not
        # the longest file name of the file system (255 bytes).
        limit = os.pathconf(self.box.prog, "PC_NAME_MAX")
        name = b"n" * (limit - 3)
        result = run(self.box, b"0\n" + name + b"\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assert_one_box(result, OPEN_FAILED)
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        self.assertEqual(self.box.files(), set())

    def test_path_too_long_for_the_platform(self):
        # The current directory is deeper than the longest path the platform
        # takes, so a name relative to it cannot be opened.
        component = "d" * 200
        depth = 4200 // (len(component) + 1) + 1

        def enter_deep_directory():
            os.chdir(self.box.work)
            for _ in range(depth):
                try:
                    os.mkdir(component)
                except FileExistsError:
                    pass
                os.chdir(component)

        proc = krvtest.start(self.box, preexec_fn=enter_deep_directory)
        result = krvtest.finish(proc, b"0\nsub/run1\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assert_one_box(result, OPEN_FAILED)
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])

    def test_file_held_by_another_instance(self):
        # The first instance stops in the middle of a long listing, with its
        # a-file open and partly written, because nobody reads its console.
        first = krvtest.start(self.box)
        first.stdin.write(b"0\nheld\n2\n9\n0\n")
        first.stdin.close()
        first.stdin = None  # all input given; communicate() below only reads
        path = os.path.join(self.box.prog, "held.txt")
        deadline = time.monotonic() + 30
        while (not os.path.exists(path) or os.path.getsize(path) < 10000) and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertGreater(os.path.getsize(path), 10000)
        try:
            second = run(self.box, b"0\nheld\n" + RUN_L4, timeout=30)
            assert_clean_end(self, second)
            self.assert_one_box(second, OPEN_FAILED, path.encode())
            self.assertEqual(console_result_lines(second.stdout), [LINE_L4])
            out, err = first.communicate(timeout=60)
        finally:
            krvtest.kill_group(first)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(err, b"")
        content = self.box.afile("held.txt")
        # Neither truncated nor written by the second instance: all 20160 lines.
        self.assertEqual(len(console_result_lines(out)), 20160)
        assert_nothing_lost(self, out, content)
        self.assertTrue(content.startswith(b"KRV's of cycle length 9\r\n"))

    def test_name_of_a_directory(self):
        os.mkdir(os.path.join(self.box.prog, "dir.txt"))
        result = run(self.box, b"0\ndir\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assert_one_box(result, OPEN_FAILED)
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])

    def test_named_pipe_without_a_reader(self):
        # Nobody reads the pipe: once it is full, writing must fail rather
        # than wait for ever, and the run goes on on the console.
        os.mkfifo(os.path.join(self.box.prog, "pipe.txt"))
        result = run(self.box, b"0\npipe\n2\n9\n0\n", timeout=20)
        assert_clean_end(self, result)
        self.assertEqual(len(console_result_lines(result.stdout)), 20160)
        self.assertEqual(result.stderr.count(BOX_TITLE), 1, box_text(result.stderr))

    def test_device_full(self):
        os.symlink("/dev/full", os.path.join(self.box.prog, "full.txt"))
        result = run(self.box, b"0\nfull\n2\n6\n0\n")
        assert_clean_end(self, result)
        # A device has nothing to cut; its first write fails and is named.
        self.assert_one_box(result, b"File: " + self.box.prog.encode() + b"/full.txt",
                            b"Error: Can't write to file (error 112: disk full)")
        self.assertEqual(len(console_result_lines(result.stdout)), 60)

    def test_each_run_reports_its_own_failure(self):
        os.symlink("/dev/full", os.path.join(self.box.prog, "full.txt"))
        result = run(self.box, b"0\nfull\n2\n5\n0\n0\nfull\n2\n5\n0\n")
        assert_clean_end(self, result)
        self.assertEqual(result.stderr.count(BOX_TITLE), 2, box_text(result.stderr))
        self.assertEqual(len(console_result_lines(result.stdout)), 24)

    def test_file_size_limit_reached_mid_run(self):
        limit = 8000

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        # Mode 2, L 7: 360 lines of about 50 bytes, far beyond the limit.
        result = run(self.box, b"0\nlimit\n2\n7\n0\n", preexec_fn=limit_file_size)
        assert_clean_end(self, result)
        self.assert_one_box(result, b"Can't write to file", b"file too large")
        shown = console_result_lines(result.stdout)
        self.assertEqual(len(shown), 360)
        content = self.box.afile("limit.txt")
        self.assertLessEqual(len(content), limit)
        # The file is the intact beginning of the run: whole lines only, each
        # one as the console showed it.
        lines = krvtest.afile_lines(content)
        self.assertGreater(len(lines), 10)
        self.assertEqual(lines, shown[:len(lines)])


if __name__ == "__main__":
    krvtest.main()
