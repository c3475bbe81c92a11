// The a-file prompt: which file a typed answer gives, that the file starts
// empty, what is left unread for the next prompt, and the refused answers.
#include "files/output_selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/console.h"
#include "tests/files/file_test_support.h"

namespace {

using files_test::Boxes;
using files_test::FileTest;
using files_test::Narrow;

// Feeds typed answers to SelectOutputFilesFrom through a temporary stream, then checks which file
// appears, what it holds and which word is left for the next reader. Run takes one answer through
// selection, one written line and closing. Input replaces the stream on each call, whereas
// NextWord reads on from where the selection stopped, so it must follow without another Input
// between them. The selection returns 0 with or without a file, so the tests judge by IsOpen, the
// path, the directories and the recorded boxes.
class OutputSelectionTest : public FileTest {
 protected:
  void TearDown() override {
    CloseInput();
    FileTest::TearDown();
  }
  void CloseInput() {
    // The reader goes first because it was built on this FILE and must not outlive it.
    input_.reset();
    if (source_ != nullptr) std::fclose(source_);
    source_ = nullptr;
  }
  // A stream that reads the given bytes, as standard input would.
  cInputStream& Input(const std::string& bytes) {
    CloseInput();
    source_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), source_);
    // C requires a reposition between writing and reading on an update stream; this one also takes
    // the reader back to the first byte.
    std::rewind(source_);
    input_ = std::make_unique<cInputStream>(source_);
    return *input_;
  }
  std::string NextWord() {
    // Stays empty when the input has ended, which is what an empty pending entry in the tables
    // stands for.
    std::string word;
    input_->ReadWord(&word);
    return word;
  }
  // Selects with the answer, writes one line and closes, as a run does.
  void Run(cKaFile& file, const std::string& answer) {
    EXPECT_EQ(SelectOutputFilesFrom(file, Input(answer)), 0);
    file.WriteLine("line");
    file.Close();
  }

  std::FILE* source_ = nullptr;
  std::unique_ptr<cInputStream> input_;
};

TEST_F(OutputSelectionTest, AnswerNamesAFileNextToTheProgram) {
  // Only the first word is taken, leading blank lines are skipped, and the rest stays for the next
  // prompt. A typed extension gives way to txt. Byte 80 ends the name, so "ru\x80n1" gives ru.txt
  // with n1 dropped, while 81 becomes a space and E2 the letter b.
  const struct {
    const char* answer;
    const char* file;
    const char* pending;
  } cases[] = {
      {"run1 extra\n", "run1.txt", "extra"}, {"\n\n  run1\t\n2\n", "run1.txt", "2"},
      {"run1.csv\n", "run1.txt", ""},        {"ru\x80n1\n", "ru.txt", ""},
      {"a\x81z\n", "a z.txt", ""},           {"a\xE2z\n", "abz.txt", ""},
  };
  for (const auto& c : cases) {
    cKaFile file;
    Run(file, c.answer);
    EXPECT_EQ(files_test::ReadBytes(program_ / c.file), "line\r\n") << c.answer;
    EXPECT_EQ(files_test::CountEntries(program_), 1u) << c.answer;
    EXPECT_EQ(files_test::CountEntries(work_), 0u) << c.answer;
    EXPECT_EQ(NextWord(), c.pending);
    // Several cases produce run1.txt, and each expects to find exactly one entry, so the file must
    // be gone before the next.
    std::filesystem::remove(program_ / c.file);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OutputSelectionTest, ExistingFileIsEmptiedAtTheStart) {
  files_test::WriteBytes(program_ / "run1.txt", "an old and longer line\r\n");
  cKaFile file;
  Run(file, "run1\n");
  EXPECT_EQ(files_test::ReadBytes(program_ / "run1.txt"), "line\r\n");
}

TEST_F(OutputSelectionTest, DirectoriesInTheAnswer) {
  // Both directories are made beforehand, since opening does not create them. A name with a
  // directory goes to the current directory unless a leading % sends it to the program directory.
  std::filesystem::create_directories(work_ / "sub");
  std::filesystem::create_directories(program_ / "sub");
  cKaFile file;
  Run(file, "sub\\run1\n");
  EXPECT_EQ(files_test::ReadBytes(work_ / "sub" / "run1.txt"), "line\r\n");
  Run(file, "%sub/run2\n");
  EXPECT_EQ(files_test::ReadBytes(program_ / "sub" / "run2.txt"), "line\r\n");
}

TEST_F(OutputSelectionTest, PercentAloneOpensATemporaryFile) {
  cKaFile file;
  EXPECT_EQ(SelectOutputFilesFrom(file, Input("%\n")), 0);
  ASSERT_EQ(file.IsOpen(), 1);
  const std::string path = Narrow(file.path);
  EXPECT_NE(path.find("~KA"), std::string::npos);
  file.Close();
  // The temporary file stays on disk after closing; nothing deletes it along with the handle.
  EXPECT_EQ(files_test::CountEntries(program_), 1u);
}

TEST_F(OutputSelectionTest, AnswersWithoutAFile) {
  // A '*' anywhere, a leading '.' and an input that has already ended all mean that no file is
  // wanted, so unlike a refused name they bring up no box.
  for (const char* answer : {"*\n", "ab*c next\n", ".hidden\n", "...\n", ""}) {
    cKaFile file;
    // Gives the object a path first, so the null checked below shows that the selection cleared it
    // and not that it was never set.
    ASSERT_EQ(file.ResolvePath(u"previous", u"txt"), 1);
    EXPECT_EQ(SelectOutputFilesFrom(file, Input(answer)), 0);
    EXPECT_EQ(file.IsOpen(), 0) << answer;
    EXPECT_EQ(file.path, nullptr) << answer;
    EXPECT_EQ(file.WriteLine("line"), 0);
  }
  EXPECT_EQ(files_test::CountEntries(program_), 0u);
  EXPECT_EQ(files_test::CountEntries(work_), 0u);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(OutputSelectionTest, FailedStandardInputGivesNoFile) {
  cInputStream& input = Input("");
  std::string word;
  // Uses up the end of the input before the selection starts, so the prompt meets a stream that
  // has already failed.
  EXPECT_EQ(input.ReadWord(&word), 0);  // the stream has ended for good
  cKaFile file;
  EXPECT_EQ(SelectOutputFilesFrom(file, input), 0);
  EXPECT_EQ(file.path, nullptr);
  EXPECT_EQ(files_test::CountEntries(program_), 0u);
}

TEST_F(OutputSelectionTest, FileThatCannotBeOpenedShowsTheBox) {
  cKaFile file;
  EXPECT_EQ(SelectOutputFilesFrom(file, Input("missing\\run1\n")), 0);
  EXPECT_EQ(file.IsOpen(), 0);
  // The path is dropped after the failed open, although the box still showed it. Only the end of
  // the text is compared, as the directories before it differ from machine to machine.
  EXPECT_EQ(file.path, nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "aname");
  const std::string expectedEnd = "run1.txt\nError: Cant't open/create file";
  const std::string& text = Boxes()[0].text;
  // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GT(text.size(), expectedEnd.size());
  EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);
  EXPECT_NE(text.find("missing"), std::string::npos);

  // The '?' is refused while the path is being formed, so the box has no path to show and prints
  // (null).
  Boxes().clear();
  EXPECT_EQ(SelectOutputFilesFrom(file, Input("ab?c\n")), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "FILE HANDLING ERROR\n\nFile: (null)\nError: Cant't open/create file");
}

TEST_F(OutputSelectionTest, OverlongNameIsReadWholeAndRefused) {
  // One character over the limit. The whole word has to be consumed even though it is refused, or
  // its tail would be taken as the answer to the next prompt.
  const std::string overlong(256, 'g');
  cKaFile file;
  EXPECT_EQ(SelectOutputFilesFrom(file, Input(overlong + "  next\n")), 0);
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.path, nullptr);
  EXPECT_EQ(NextWord(), "next");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "aname");
  EXPECT_EQ(Boxes()[0].text,
            "FILE HANDLING ERROR\n\nFile: (null)\nError: File name too long (more than 255 "
            "characters); no file is written");
  EXPECT_EQ(files_test::CountEntries(program_), 0u);

  // 255 characters are still a name; whether the platform takes a file name
  // that long is its own affair.
  const std::string fits = std::string(250, 'f') + ".csvx";
  Boxes().clear();
  EXPECT_EQ(SelectOutputFilesFrom(file, Input(fits + " next\n")), 0);
  // The five characters of .csvx give way to the four of .txt, so 255 typed characters become a
  // name of 254.
  const std::string name = std::string(250, 'f') + ".txt";
  if (file.IsOpen()) {
    EXPECT_NE(Narrow(file.path).find(name), std::string::npos);
    EXPECT_TRUE(Boxes().empty());
  } else {
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find(name), std::string::npos);
  }
  EXPECT_EQ(NextWord(), "next");
}

// The length limit applies to the name that would be created: after the '*'
// and '.' rules and with the extension that replaces a typed one.
TEST_F(OutputSelectionTest, LengthIsCheckedOnTheNameThatWouldBeCreated) {
  const std::string longTail(300, 'x');
  const std::string longest(251, 'n');  // 255 characters with ".txt"
  // The limit is 255 for name and extension: 251 + 4 fits and 252 + 4 does not. The last case
  // types just 255 characters, but without .c it has 253, and 253 + 4 is 257. In the other
  // direction, "run1." with 300 more is typed as 305 characters and creates a name of 8. A leading
  // % is not counted.
  const struct {
    std::string answer;
    std::string created;  // empty: no file
    bool tooLong;
  } cases[] = {
      {"*" + longTail, "", false},        {longTail + "*", "", false},
      {"." + longTail, "", false},        {"run1." + longTail, "run1.txt", false},
      {longest, longest + ".txt", false}, {"%" + longest, longest + ".txt", false},
      {longest + "n", "", true},          {longest + "nn.c", "", true},
  };
  for (const auto& c : cases) {
    Boxes().clear();
    cKaFile file;
    Run(file, c.answer + " next\n");
    EXPECT_EQ(NextWord(), "next");
    if (c.tooLong) {
      ASSERT_EQ(Boxes().size(), 1u) << c.answer.size();
      EXPECT_EQ(Boxes()[0].text,
                "FILE HANDLING ERROR\n\nFile: (null)\nError: File name too long (more than 255 "
                "characters); no file is written");
    } else {
      EXPECT_TRUE(Boxes().empty()) << c.answer.size();
    }
    // No file was created, so there is nothing to read or remove; the loop goes on after checking
    // that the directory stayed empty.
    if (c.created.empty()) {
      EXPECT_EQ(file.path, nullptr) << c.answer.size();
      EXPECT_EQ(files_test::CountEntries(program_), 0u) << c.answer.size();
      continue;
    }
    EXPECT_EQ(files_test::ReadBytes(program_ / c.created), "line\r\n") << c.answer.size();
    EXPECT_EQ(files_test::CountEntries(program_), 1u);
    std::filesystem::remove(program_ / c.created);
  }
  EXPECT_EQ(files_test::CountEntries(work_), 0u);
}

}  // namespace
