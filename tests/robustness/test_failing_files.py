"""A-files that cannot be written: a missing or read-only directory, a file
held by another instance, a path too long for the platform, and a device that
fills up mid-run. The run always goes on on the console; a failed open, write,
flush or close is reported once per run with the "FILE HANDLING ERROR" box
(standard error on POSIX) and a text that names the failure; the lines written
before the failure are intact."""

import os
import pwd
import subprocess
import threading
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

    def test_name_checks_in_order(self):
        # The 255-character limit is the file system's longest file name; it
        # is checked on the name that would be created, after the '*' and
        # '.' rules and with the extension that replaces a typed one.
        limit = os.pathconf(self.box.prog, "PC_NAME_MAX")
        self.assertEqual(limit, 255)
        too_long = b"Error: File name too long (more than 255 characters); no file is written"
        longest = b"n" * (limit - 4)
        cases = [
            (b"*" + b"x" * 300, None, None),
            (b"." + b"x" * 300, None, None),
            (b"run1." + b"e" * 300, "run1.txt", None),
            (longest, longest.decode() + ".txt", None),
            (longest + b"n", None, too_long),
            (longest + b"nn", None, too_long),
        ]
        for answer, created, box in cases:
            with self.subTest(length=len(answer), start=answer[:5]):
                result = run(self.box, b"0\n" + answer + b"\n" + RUN_L4)
                assert_clean_end(self, result)
                self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
                if box is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assert_one_box(result, b"File: (null)", box)
                expected = {os.path.join("prog", created)} if created else set()
                self.assertEqual(self.box.files(), expected)
                if created:
                    self.assertEqual(krvtest.afile_lines(self.box.afile(created)), [LINE_L4])
                    os.unlink(os.path.join(self.box.prog, created))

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
        # The shell's own ulimit, in blocks of 512 bytes; the signal for the
        # limit keeps its default action, which would end the program.
        limit = 16 * 512
        # Mode 2, L 7: 360 lines of about 50 bytes, far beyond the limit.
        result = run(self.box, b"0\nlimit\n2\n7\n0\n", shell_setup="trap - XFSZ; ulimit -f 16")
        assert_clean_end(self, result)
        self.assertIn(krvtest.DONE_LINE, result.stdout)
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

    def test_devices_that_take_every_line(self):
        # Nothing can be flushed to stable storage on a device: a run that
        # delivered every line ends without a box.
        os.symlink("/dev/null", os.path.join(self.box.prog, "null.txt"))
        result = run(self.box, b"0\nnull\n2\n6\n0\n")
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(console_result_lines(result.stdout)), 60)

    def test_named_pipe_whose_reader_takes_every_line(self):
        path = os.path.join(self.box.prog, "pipe.txt")
        os.mkfifo(path)
        received = []

        def read_all():
            with open(path, "rb") as pipe:
                received.append(pipe.read())

        reader = threading.Thread(target=read_all)
        reader.start()
        try:
            result = run(self.box, b"0\npipe\n2\n7\n0\n", timeout=30)
        finally:
            if reader.is_alive():
                # Unblocks a reader still waiting for a writer.
                try:
                    os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                except OSError:
                    pass  # it was no longer waiting
            reader.join(10)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(console_result_lines(result.stdout)), 360)
        assert_nothing_lost(self, result.stdout, received[0])

    def take_away_mid_run(self, take_away):
        """Starts a long listing, stops it (nobody reads its console) once
        the a-file holds some lines, lets take_away act on the file, then
        lets the run finish."""
        proc = krvtest.start(self.box)
        proc.stdin.write(b"0\ntaken\n2\n9\n0\n")
        proc.stdin.close()
        proc.stdin = None
        path = os.path.join(self.box.prog, "taken.txt")
        deadline = time.monotonic() + 30
        try:
            while (not os.path.exists(path) or os.path.getsize(path) < 20000) and \
                    time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertGreaterEqual(os.path.getsize(path), 20000)
            take_away(path)
            out, err = proc.communicate(timeout=60)
        finally:
            krvtest.kill_group(proc)
        result = krvtest.Result(proc.returncode, out, err, False)
        assert_clean_end(self, result)
        self.assertEqual(len(console_result_lines(out)), 20160)
        self.assert_one_box(result, b"File: " + path.encode(),
                            b"Error: Can't close file (error 1006: the file was deleted, "
                            b"replaced or cut short by another program)")
        return path

    def test_file_deleted_mid_run(self):
        path = self.take_away_mid_run(os.unlink)
        self.assertFalse(os.path.exists(path))

    def test_file_replaced_mid_run(self):
        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(b"other\r\n")
            os.replace(path + ".new", path)

        path = self.take_away_mid_run(replace)
        self.assertEqual(self.box.afile("taken.txt"), b"other\r\n")

    def test_file_cut_short_mid_run(self):
        # The run goes on writing behind the cut, so the file ends as long as
        # the run wrote it, with nothing where its first lines were.
        self.take_away_mid_run(lambda path: os.truncate(path, 0))

    def test_file_moved_away_mid_run(self):
        path = self.take_away_mid_run(lambda path: os.rename(path, path + ".moved"))
        self.assertFalse(os.path.exists(path))

if __name__ == "__main__":
    krvtest.main()
