// Path resolution: where a typed name goes (program directory or current
// directory), the default extension, the temporary name and the refused names.
#include <gtest/gtest.h>

#include <string>

#include "files/ka_file.h"
#include "support/syscalls.h"
#include "tests/files/file_test_support.h"

namespace {

using files_test::FileTest;
using files_test::Narrow;

// Calls ResolvePath on file objects and compares the full path they hold with one built from the
// fixture's directories. A bare name belongs in program_, a name with a directory part in work_,
// and a leading % puts the latter in program_ too. Resolving only forms the path, so a file
// appears on disk just in the tests that go on to OpenOrCreate. When a name is refused or no
// temporary name can be had, the result is 0 and the object is left without a path.
uint32_t FailingTempName(const char16_t*, const char16_t*, uint32_t, char16_t*) {
  return 0;
}

class PathResolutionTest : public FileTest {
 protected:
  // The full path the object should hold for a file, in the program's form.
  static std::string Expected(const std::filesystem::path& file) {
    std::u16string text = files_test::ProgramForm(file);
    // Takes off the backslash that ProgramForm adds for directories, since a file path must not
    // end with one.
    text.pop_back();
    return Narrow(text.c_str());
  }
};

TEST_F(PathResolutionTest, NamesGoToTheProgramOrTheCurrentDirectory) {
  // The extension is added only if the last part of the name has none: run1.dat keeps its own,
  // while the dot in "sub.d\run1" belongs to the directory and .txt is still added. Outer blanks
  // are dropped, also after a %, but the two inside "my  run" stay. A null or blank extension adds
  // nothing, and a leading dot in it is not doubled.
  const struct {
    const char16_t* name;
    const char16_t* extension;
    bool inProgramDirectory;
    const char* file;
  } cases[] = {
      {u"run1", u"txt", true, "run1.txt"},
      {u" \t run1 \r\n", u"txt", true, "run1.txt"},
      {u"run1.dat", u"txt", true, "run1.dat"},
      {u"run1", u".txt", true, "run1.txt"},
      {u"run1", u"  txt", true, "run1.txt"},
      {u"run1", nullptr, true, "run1"},
      {u"run1", u"  ", true, "run1"},
      {u"my  run", u"txt", true, "my  run.txt"},
      {u"sub\\run1", u"txt", false, "sub/run1.txt"},
      {u"sub/run1", u"txt", false, "sub/run1.txt"},
      {u"sub.d\\run1", u"txt", false, "sub.d/run1.txt"},
      {u"%sub\\run1", u"txt", true, "sub/run1.txt"},
      {u"%  sub/run1", u"txt", true, "sub/run1.txt"},
      {u"%run1", u"txt", true, "run1.txt"},
  };
  for (const auto& c : cases) {
    cKaFile file;
    EXPECT_EQ(file.ResolvePath(c.name, c.extension), 1) << Narrow(c.name);
    const std::filesystem::path base = c.inProgramDirectory ? program_ : work_;
    EXPECT_EQ(Narrow(file.path), Expected(base / std::filesystem::path(c.file).make_preferred()))
        << Narrow(c.name);
    EXPECT_EQ(file.IsOpen(), 0);
  }
}

TEST_F(PathResolutionTest, TheResolvedPathIsTheFileOpened) {
  // ResolvePath does not ask for the directory, but the open below would fail without it.
  std::filesystem::create_directories(program_ / "sub");
  cKaFile file;
  ASSERT_EQ(file.ResolvePath(u"%sub\\run1", u"txt"), 1);
  ASSERT_EQ(file.OpenOrCreate("aname"), 1);
  file.WriteLine("abc");
  file.Close();
  EXPECT_EQ(files_test::ReadBytes(program_ / "sub" / "run1.txt"), "abc\r\n");
}

TEST_F(PathResolutionTest, PercentAloneGivesATemporaryNameAndNoFile) {
  cKaFile file;
  ASSERT_EQ(file.ResolvePath(u"%", u"txt"), 1);
  const std::string path = Narrow(file.path);
  const std::string start = Expected(program_ / "~KA");
  EXPECT_EQ(path.substr(0, start.size()), start);
  // Resolving leaves no file behind, only a name; the file comes with the open.
  EXPECT_EQ(files_test::CountEntries(program_), 0u);

  cKaFile empty;
  // A null name is treated like a lone %, so it yields a temporary name and not a failure.
  ASSERT_EQ(empty.ResolvePath(nullptr, u"txt"), 1);
  EXPECT_EQ(Narrow(empty.path).substr(0, start.size()), start);
  EXPECT_NE(Narrow(empty.path), path);  // each one new
}

TEST_F(PathResolutionTest, NoTemporaryNameMeansFailure) {
  Platform.getTempFileName = FailingTempName;
  cKaFile file;
  // The blanks are dropped before the % is recognised, so this does reach the failing call and is
  // not taken as an ordinary name.
  EXPECT_EQ(file.ResolvePath(u"  % ", u"txt"), 0);
  EXPECT_EQ(file.path, nullptr);
}

TEST_F(PathResolutionTest, RefusedNamesLeaveTheObjectNameless) {
  const char16_t* names[] = {u"ab?c", u"a\"b", u"a|b", u"a<b", u"a>b", u"a*b"};
  for (const char16_t* name : names) {
    cKaFile file;
    // A good name first, so that the null below proves the refusal cleared the earlier path.
    ASSERT_EQ(file.ResolvePath(u"good", u"txt"), 1);
    EXPECT_EQ(file.ResolvePath(name, u"txt"), 0) << Narrow(name);
    EXPECT_EQ(file.path, nullptr) << Narrow(name);
  }
}

// The refused characters are looked for in what was typed: a program
// directory that holds them (as "\\?\C:\..." does) takes every good name.
TEST_F(PathResolutionTest, RefusedCharactersInTheProgramDirectoryDoNotCount) {
  // The directory need not exist, because nothing is opened here. The fixture's TearDown puts the
  // former value back.
  programDirectory.AssignW(u"\\\\?\\C:\\what?\\");
  const struct {
    const char16_t* name;
    const char* end;  // of the full path; null: refused
  } cases[] = {
      {u"run1", "\\what?\\run1.txt"},
      {u"%sub\\run1", "\\what?\\sub\\run1.txt"},
      {u"ab?c", nullptr},
  };
  for (const auto& c : cases) {
    cKaFile file;
    EXPECT_EQ(file.ResolvePath(c.name, u"txt"), c.end != nullptr ? 1 : 0) << Narrow(c.name);
    if (c.end == nullptr) {
      EXPECT_EQ(file.path, nullptr);
      continue;
    }
    const std::string path = Narrow(file.path);
    const std::string end = c.end;
    // Keeps the subtraction below from wrapping when the path is shorter than the expected end.
    ASSERT_GE(path.size(), end.size());
    EXPECT_EQ(path.substr(path.size() - end.size()), end);
  }
}

TEST_F(PathResolutionTest, ResolvingClosesAnOpenFile) {
  cKaFile file;
  ASSERT_EQ(file.ResolvePath(u"run1", u"txt"), 1);
  ASSERT_EQ(file.OpenOrCreate("aname"), 1);
  file.WriteLine("abc");
  // There is no Close before this call: ResolvePath has to close run1.txt itself before it takes
  // the new path. The line read back below shows that nothing written was lost on the way.
  ASSERT_EQ(file.ResolvePath(u"run2", u"txt"), 1);
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(files_test::ReadBytes(program_ / "run1.txt"), "abc\r\n");
  EXPECT_EQ(Narrow(file.path), Expected(program_ / "run2.txt"));
}

}  // namespace
