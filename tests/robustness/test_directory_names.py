"""Directories whose names hold characters that Windows paths treat
specially: on Linux a backslash in the program's directory or in the current
directory is part of a name, and a '?' there is no typed character to refuse.
Only what the user types is read by the Windows rules."""

import os
import shutil

import krvtest
from krvtest import assert_clean_end, console_result_lines, run

RUN_L4 = b"1\n4\n0\n"  # mode 1, L 4, offset 0: one result line
LINE_L4 = b"cyclen =   4; count =          1:  0 1 2 3"


class DirectoryNames(krvtest.SandboxTest):
    def move_program(self, *parts):
        """Moves the program into a new directory below the sandbox's prog/."""
        folder = os.path.join(self.box.prog, *parts)
        os.makedirs(folder)
        moved = os.path.join(folder, "krv")
        shutil.move(self.box.binary, moved)
        self.box.binary = moved
        return folder

    def in_work(self, *parts):
        """What makes the directory below work/ the current one of a run."""
        return lambda: os.chdir(os.path.join(self.box.work, *parts))

    def run_with(self, answer, preexec_fn=None):
        result = run(self.box, b"0\n" + answer + b"\n" + RUN_L4, preexec_fn=preexec_fn)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(console_result_lines(result.stdout), [LINE_L4])
        return result

    def made_files(self):
        return self.box.files() - {os.path.relpath(self.box.binary, self.box.root)}

    def assert_only_file(self, *parts):
        path = os.path.join(self.box.root, *parts)
        self.assertEqual(krvtest.afile_lines(self.box.afile(path)), [LINE_L4])
        self.assertEqual(self.made_files(), {os.path.join(*parts)})

    def test_program_in_a_directory_with_a_backslash(self):
        os.makedirs(os.path.join(self.box.prog, "a", "b"))  # where the old reading went
        self.move_program("a\\b")
        for answer, parts in ((b"run1", ("run1.txt",)), (b"%sub\\run2", ("sub", "run2.txt"))):
            with self.subTest(answer=answer):
                if len(parts) > 1:
                    os.mkdir(os.path.join(self.box.prog, "a\\b", parts[0]))
                self.run_with(answer)
                self.assert_only_file("prog", "a\\b", *parts)
                os.unlink(os.path.join(self.box.prog, "a\\b", *parts))

    def test_temporary_name_in_a_directory_with_a_backslash(self):
        os.makedirs(os.path.join(self.box.prog, "a", "b"))
        folder = self.move_program("a\\b")
        self.run_with(b"%")
        made = [name for name in os.listdir(folder) if name != "krv"]
        self.assertEqual(len(made), 1)
        self.assertTrue(made[0].startswith("~KA") and made[0].endswith(".TMP"), made)
        self.assertEqual(os.listdir(os.path.join(self.box.prog, "a", "b")), [])

    def test_program_in_a_directory_with_a_question_mark(self):
        self.move_program("what?")
        self.run_with(b"run1")
        self.assert_only_file("prog", "what?", "run1.txt")

    def test_current_directory_with_a_backslash(self):
        os.makedirs(os.path.join(self.box.work, "c", "d", "sub"))  # where the old reading went
        os.makedirs(os.path.join(self.box.work, "c\\d", "sub"))
        self.run_with(b"sub/run1", preexec_fn=self.in_work("c\\d"))
        self.assert_only_file("work", "c\\d", "sub", "run1.txt")

    def test_typed_backslashes_still_separate(self):
        os.makedirs(os.path.join(self.box.work, "w\\x", "y", "z"))
        self.run_with(b"y\\z\\run1", preexec_fn=self.in_work("w\\x"))
        self.assert_only_file("work", "w\\x", "y", "z", "run1.txt")

    def test_refused_characters_are_looked_for_in_what_was_typed(self):
        self.move_program("what?")
        result = run(self.box, b"0\nab|c\n" + RUN_L4)
        assert_clean_end(self, result)
        self.assertEqual(result.stderr.count(krvtest.BOX_TITLE), 1)
        self.assertIn(b"File: (null)", result.stderr)
        self.assertEqual(self.made_files(), set())


if __name__ == "__main__":
    krvtest.main()
