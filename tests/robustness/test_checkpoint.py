"""The checkpoint on the real program, of the frontier and of the walk sums:
a count ended by SIGINT or SIGTERM after a checkpoint goes on from it in a run
with the same options to the count of an uninterrupted run, and the completed
run removes the file; a changed, cut or foreign checkpoint (another count, or
another method asked for) and a bad period are refused with status 2 and one
line, and the file stays as it was; a checkpoint that cannot be written is
reported in one line, and the count completes.

The counts: property 8, offset 1, L 32, a few million frontier states,
checkpointed at every decision (KRV_CHECKPOINT_SECONDS=0); and L 24 by the
walk sums on two threads, checkpointed at every slice."""

import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

import krvtest
from krvtest import CRASH_MARKS

COUNT = ["--property=8", "--mode=count", "--length=32", "--offset=1"]
EXPECTED = b"  32 4473312895229764\n"
EVERY_DECISION = {"KRV_CHECKPOINT_SECONDS": "0"}
WALKS = ["--property=8", "--mode=count", "--length=24", "--offset=1", "--method=walks",
         "--threads=2"]
WALKS_EXPECTED = b"  24   3197817022\n"


def with_every_slice_done(content, total):
    """The walk-sums checkpoint with every slice marked done and `total` for
    the sum of those done, its check sum made anew."""
    mask = (1 << 64) - 1
    words = list(struct.unpack("<%dQ" % (len(content) // 8), content))
    sum_at = 2 + (words[1] + 7) // 8 + 3  # after the magic, the name, 3 fields
    words[sum_at:sum_at + 3] = [total & mask, total >> 64, 0]  # no residues
    for slice in range(words[sum_at - 1]):
        words[sum_at + 7 + slice // 64] |= 1 << (slice % 64)
    check = 0
    for word in words[:-1]:
        check = ((check ^ word) * 0x9E3779B97F4A7C15) & mask
        check ^= check >> 29
    words[-1] = check
    return struct.pack("<%dQ" % len(words), *words)


class Checkpoint(krvtest.SandboxTest):
    def setUp(self):
        super().setUp()
        self.file = os.path.join(self.box.work, "count.ckp")

    def krv(self, options, env=None, timeout=300):
        result = subprocess.run([self.box.binary] + options, cwd=self.box.work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=krvtest.child_env(env), timeout=timeout)
        for mark in CRASH_MARKS:
            self.assertNotIn(mark, result.stderr)
        return result

    def interrupted(self, sig, count=COUNT):
        """A checkpointed count ended by the signal once its checkpoint is there."""
        proc = subprocess.Popen([self.box.binary] + count + ["--checkpoint", self.file],
                                cwd=self.box.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=krvtest.child_env(EVERY_DECISION), start_new_session=True)
        deadline = time.monotonic() + 120
        while not os.path.exists(self.file) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(0.3)  # a few decisions on
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(out, b"", "the count ended before the signal")
        self.assertEqual(proc.returncode, -sig, err[-2000:])
        self.assertTrue(os.path.exists(self.file))

    def content(self):
        if not os.path.exists(self.file):
            return None
        with open(self.file, "rb") as f:
            return f.read()

    def assert_refused(self, options, message, env=None):
        before = self.content()
        result = self.krv(options, env)
        self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
        self.assertTrue(result.stderr.startswith(b"krv: " + message), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1)
        self.assertEqual(before, self.content())

    def test_an_interrupted_count_goes_on_to_the_same_count(self):
        whole = self.krv(COUNT)
        self.assertEqual((whole.returncode, whole.stdout), (0, EXPECTED))
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.interrupted(sig)
                resumed = self.krv(COUNT + ["--checkpoint", self.file], EVERY_DECISION)
                self.assertEqual((resumed.returncode, resumed.stdout), (0, EXPECTED),
                                 resumed.stderr)
                self.assertFalse(os.path.exists(self.file))
                self.assertFalse(os.path.exists(self.file + ".part"))

    def test_a_changed_cut_or_foreign_checkpoint_is_refused(self):
        self.interrupted(signal.SIGTERM)
        kept = self.file + ".kept"
        shutil.copyfile(self.file, kept)
        with open(kept, "rb") as f:
            content = f.read()
        damaged = b"--checkpoint: " + self.file.encode() + b": not a whole checkpoint"
        for name, changed in [("a bit", content[:-9] + bytes([content[-9] ^ 1]) + content[-8:]),
                              ("cut", content[:len(content) // 2]), ("empty", b""),
                              ("text", b"krv-slice property=8\n")]:
            with self.subTest(changed=name):
                with open(self.file, "wb") as f:
                    f.write(changed)
                self.assert_refused(COUNT + ["--checkpoint", self.file], damaged)
        shutil.copyfile(kept, self.file)
        foreign = b"--checkpoint: " + self.file.encode() + b": the checkpoint of another count"
        for options in (["--property=8", "--mode=count", "--length=32", "--offset=3"],
                        ["--property=8", "--mode=count", "--length=20..31", "--offset=1"],
                        ["--property=9", "--mode=count", "--length=32", "--offset=1"],
                        ["--property=a", "--min-difference=1", "--max-difference=5",
                         "--mode=count", "--length=32", "--offset=1"]):
            with self.subTest(options=options):
                self.assert_refused(options + ["--checkpoint", self.file], foreign)
        self.assert_refused(COUNT + ["--checkpoint", self.file],
                            b'KRV_CHECKPOINT_SECONDS: "soon" is not accepted',
                            {"KRV_CHECKPOINT_SECONDS": "soon"})
        self.assert_refused(["--property=8", "--mode=all", "--length=10",
                             "--checkpoint", self.file], b"--checkpoint: ")
        # The checkpoint is still good for its own count, in a range of lengths too.
        resumed = self.krv(["--property=8", "--mode=count", "--length=31..32", "--offset=1",
                            "--checkpoint", self.file])
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assertTrue(resumed.stdout.endswith(EXPECTED), resumed.stdout)
        self.assertFalse(os.path.exists(self.file))

    def test_an_interrupted_walk_sums_count_goes_on_to_the_same_count(self):
        whole = self.krv(WALKS)
        self.assertEqual((whole.returncode, whole.stdout), (0, WALKS_EXPECTED))
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.interrupted(sig, WALKS)
                with open(self.file, "rb") as f:
                    self.assertTrue(f.read().startswith(b"RKVWALK1"))
                resumed = self.krv(WALKS + ["--checkpoint", self.file], EVERY_DECISION)
                self.assertEqual((resumed.returncode, resumed.stdout, resumed.stderr),
                                 (0, WALKS_EXPECTED, b""))
                self.assertFalse(os.path.exists(self.file))
                self.assertFalse(os.path.exists(self.file + ".part"))

    def walks_checkpoint_of_twice_the_count(self):
        """An interrupted walk-sums checkpoint made into one with every slice
        done and twice the whole count's sum; twice the count."""
        self.interrupted(signal.SIGTERM, WALKS)
        with open(self.file, "rb") as f:
            content = f.read()
        twice = int(WALKS_EXPECTED.split()[1]) * 2
        with open(self.file, "wb") as f:
            f.write(with_every_slice_done(content, 2 * twice))
        return twice

    def test_the_walk_sums_take_the_slices_and_sums_of_the_checkpoint(self):
        # The run counts nothing and writes twice the count.
        twice = self.walks_checkpoint_of_twice_the_count()
        resumed = self.krv(WALKS + ["--checkpoint", self.file])
        self.assertEqual((resumed.returncode, resumed.stdout, resumed.stderr),
                         (0, b"  24 %12d\n" % twice, b""))
        self.assertFalse(os.path.exists(self.file))

    def test_a_range_keeps_the_checkpoint_of_its_longer_length(self):
        # The shorter lengths count first and write no checkpoint over the
        # one of L 24, whose doubled sum then gives its line.
        twice = self.walks_checkpoint_of_twice_the_count()
        resumed = self.krv([option if option != "--length=24" else "--length=22..24"
                            for option in WALKS] + ["--checkpoint", self.file], EVERY_DECISION)
        self.assertEqual((resumed.returncode, resumed.stderr), (0, b""))
        self.assertTrue(resumed.stdout.endswith(b"  24 %12d\n" % twice), resumed.stdout)
        self.assertEqual(resumed.stdout.count(b"\n"), 3)
        self.assertFalse(os.path.exists(self.file))

    def test_a_checkpoint_in_a_missing_directory_is_refused_as_such(self):
        missing = os.path.join(self.box.work, "missing", "count.ckp")
        self.assert_refused(COUNT + ["--checkpoint", missing],
                            b"--checkpoint: " + missing.encode() + b": no such directory\n")

    def test_a_changed_or_foreign_walk_sums_checkpoint_is_refused(self):
        self.interrupted(signal.SIGTERM, WALKS)
        with open(self.file, "rb") as f:
            content = f.read()
        damaged = b"--checkpoint: " + self.file.encode() + b": not a whole checkpoint"
        for name, changed in [("a bit", content[:40] + bytes([content[40] ^ 2]) + content[41:]),
                              ("cut", content[:-8])]:
            with self.subTest(changed=name):
                with open(self.file, "wb") as f:
                    f.write(changed)
                self.assert_refused(WALKS + ["--checkpoint", self.file], damaged)
        with open(self.file, "wb") as f:
            f.write(content)
        foreign = b"--checkpoint: " + self.file.encode() + b": the checkpoint of another count"
        for changed in ({"--method=walks": "--method=auto"},
                        {"--method=walks": "--method=frontier"},
                        {"--offset=1": "--offset=3"}, {"--length=24": "--length=25"}):
            options = [changed.get(option, option) for option in WALKS]
            with self.subTest(options=options):
                self.assert_refused(options + ["--checkpoint", self.file], foreign)
        resumed = self.krv(WALKS + ["--checkpoint", self.file])
        self.assertEqual((resumed.returncode, resumed.stdout), (0, WALKS_EXPECTED), resumed.stderr)
        self.assertFalse(os.path.exists(self.file))

    def test_a_checkpoint_that_cannot_be_written_is_reported_once(self):
        # A directory in the place of the temporary file: no process can write it.
        os.mkdir(self.file + ".part")
        message = (b"krv: --checkpoint: " + self.file.encode() +
                   b": cannot be written; the count goes on without it\n")
        for count, expected in ((COUNT, EXPECTED), (WALKS, WALKS_EXPECTED)):
            with self.subTest(count=count):
                result = self.krv(count + ["--checkpoint", self.file], EVERY_DECISION)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, expected, message))
                self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    krvtest.main()
