"""A long run: mode 2 writing over ten million lines to the a-file. The
program's memory stays flat (peak resident size compared with a short run),
the file ends complete and well formed, holding exactly the lines the console
showed, and a second process reading the file line by line during the run
sees only whole result lines, and data that stays as it was read. A read may
end inside the line being written (one write per line is not atomic for a
concurrent reader); a line reader holds such a tail until its CR LF arrives.

Property 6 (difference at most 9) with L 12 has 10483200 cycles; a build with
sanitizers, several times slower, lists L 11 (1451520 cycles) instead. The
peak resident size (VmHWM) is read while the program waits at the menu after
the run, so that it is the program's own and not that of the forked test.
KRV_SKIP_LONG_RUN=1 skips the test."""

import hashlib
import os
import re
import sys
import threading
import time
import unittest

import krvtest
from krvtest import assert_clean_end

CYCLES = {12: 10483200, 11: 1451520, 10: 181440, 8: 2520}
SECTION_START = b"Cycle offset: \n "


WHOLE_LINE = re.compile(rb"KRV's of cycle length [0-9]+|cyclen = +[0-9]+; count = +[0-9]+: ( [0-9]+)+")


class FileReader(threading.Thread):
    """Reads the a-file line by line while it grows: hashes all it reads,
    counts the reads that ended inside a line, and keeps every line that is
    not a whole result line."""

    def __init__(self, path, done):
        super().__init__(daemon=True)
        self.path, self.done = path, done
        self.hash = hashlib.sha256()
        self.reads = self.partial_reads = self.lines = 0
        self.broken_lines = []

    def run(self):
        while not os.path.exists(self.path) and not self.done.is_set():
            time.sleep(0.01)
        tail = b""
        with open(self.path, "rb") as f:
            while True:
                finished = self.done.is_set()
                data = f.read(1 << 22)
                if data:
                    self.hash.update(data)
                    self.reads += 1
                    if not data.endswith(b"\r\n"):
                        self.partial_reads += 1
                    lines = (tail + data).split(b"\r\n")
                    tail = lines.pop()
                    self.lines += len(lines)
                    if len(self.broken_lines) < 10:
                        self.broken_lines += [l for l in lines if not WHOLE_LINE.fullmatch(l)]
                elif finished:
                    if tail:
                        self.broken_lines.append(tail)
                    return
                else:
                    time.sleep(0.002)


def wait_at_next_menu(proc, console_path, timeout=300):
    """Waits until the console shows the Done line and the next menu, and
    returns the program's peak resident size in kB then, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        with open(console_path, "rb") as f:
            f.seek(max(0, os.path.getsize(console_path) - 4096))
            tail = f.read()
        if tail.endswith(b"Your choice: ") and krvtest.DONE_LINE in tail:
            with open("/proc/%d/status" % proc.pid, "rb") as status:
                for line in status:
                    if line.startswith(b"VmHWM:"):
                        return int(line.split()[1])
        time.sleep(0.05)
    return None


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 24), b""):
            h.update(chunk)
    return h.digest()


class LongRun(krvtest.SandboxTest):
    def listing(self, length):
        """Runs the listing with its console on a file. The input stays open,
        so that the program waits at the next menu once the run is done; its
        peak resident size (VmHWM, which counts from the program's start) is
        read then. Returns that size in kB, the reader and the console path."""
        stdin = b"6\n9\nlong\n2\n%d\n0\n" % length
        console_path = os.path.join(self.box.work, "console.txt")
        path = os.path.join(self.box.prog, "long.txt")
        if os.path.exists(path):
            os.remove(path)  # the reader must not start on an earlier run's file
        done = threading.Event()
        reader = FileReader(path, done)
        reader.start()
        # A small quarantine keeps the sanitizer's own memory out of the measure.
        env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=4"}
        with open(console_path, "wb") as console:
            proc = krvtest.start(self.box, stdout=console, env=env)
            try:
                proc.stdin.write(stdin)
                proc.stdin.flush()
                peak = wait_at_next_menu(proc, console_path)
                proc.stdin.close()
                proc.stdin = None
                result = krvtest.finish(proc, timeout=60)
            finally:
                krvtest.kill_group(proc)
        done.set()
        reader.join(timeout=120)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        self.assertIsNotNone(peak, "the program did not come back to the menu")
        return peak, reader, console_path

    def check_file(self, length, console_path):
        """The a-file is the heading and every cycle line, each ended by CR LF,
        exactly as the console showed them."""
        path = os.path.join(self.box.prog, "long.txt")
        lines = 0
        last_line = b""
        with open(path, "rb") as afile, open(console_path, "rb") as console:
            self.assertEqual(afile.readline(), b"KRV's of cycle length %d\r\n" % length)
            head = console.read(1 << 16)
            console.seek(head.index(SECTION_START) + len(SECTION_START))
            # The console shows " " + line + "\n " for each line.
            pending, carry = b" ", b""
            for chunk in iter(lambda: afile.read(1 << 24), b""):
                chunk = carry + chunk
                cut = chunk.rfind(b"\r\n") + 2
                body, carry = chunk[:cut], chunk[cut:]
                if body:
                    last_line = body[body.rfind(b"\r\n", 0, len(body) - 2) + 2:-2]
                lines += body.count(b"\r\n")
                shown = body.replace(b"\r\n", b"\n  ")
                expected = pending + shown[:-1]
                pending = shown[-1:]
                got = console.read(len(expected))
                if got != expected:
                    self.fail("a-file and console differ near line %d" % lines)
            self.assertEqual(carry, b"", "the a-file ends inside a line")
            self.assertEqual(console.read(6), b"\n Done")
        self.assertEqual(lines, CYCLES[length])
        self.assertTrue(last_line.startswith(b"cyclen = %3d; count = %10d: " %
                                             (length, CYCLES[length])), last_line)
        return path

    @unittest.skipIf(os.environ.get("KRV_SKIP_LONG_RUN") == "1", "KRV_SKIP_LONG_RUN=1")
    def test_ten_million_lines(self):
        sanitized = krvtest.is_sanitizer_build(self.box.binary)
        length = 11 if sanitized else 12
        # The sanitizer's allocator grows to a steady size within the first
        # hundred thousand lines, so its short run is longer.
        short = 10 if sanitized else 8
        short_rss, _, console = self.listing(short)
        self.check_file(short, console)
        start = time.monotonic()
        long_rss, reader, console = self.listing(length)
        elapsed = time.monotonic() - start
        path = self.check_file(length, console)
        # What the reader saw is the file as it stands at the end, in whole lines.
        self.assertEqual(reader.hash.digest(), sha256_of(path))
        self.assertEqual(reader.lines, CYCLES[length] + 1)
        self.assertEqual(reader.broken_lines, [])
        sys.stderr.write("\nlong run: %d lines in %.1f s; peak RSS %d kB (short run %d kB); "
                         "reader: %d reads, %d ended inside a line\n"
                         % (CYCLES[length], elapsed, long_rss, short_rss, reader.reads,
                            reader.partial_reads))
        self.assertLessEqual(long_rss - short_rss, 2048 if sanitized else 1024)


if __name__ == "__main__":
    krvtest.main()
