// The process environment: the command-line split, the module-path fallback
// and the error-reporting exclusion, with the command line and the module path
// supplied through replaced platform entries; and the environment that the
// static initialiser filled for this very program.
#include "support/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/syscalls.h"
#include "tests/support/platform_swap.h"

namespace {

// Null becomes the visible text "(null)", because building a std::u16string from a null pointer is
// undefined. A null member therefore shows up as an ordinary mismatch and stays distinct from an
// empty string.
std::u16string W(const char16_t* s) {
  return s ? std::u16string(s) : u"(null)";
}

struct FakeProcess {
  static inline std::u16string commandLine;
  static inline std::u16string modulePath;
  static inline std::vector<std::string> calls;
  static inline std::u16string excluded;
  // Only the address is used, as a non-null library handle.
  static inline int module = 0;

  static const char16_t* CommandLine() { return commandLine.c_str(); }
  static uint32_t ModuleName(void*, char16_t* buffer, uint32_t size) {
    // The terminator needs room too: a path of 16 units fails with size 16 and fits with 17. An
    // empty modulePath plays a failing query, also reported as 0.
    if (modulePath.empty() || modulePath.size() >= size) return 0;
    std::copy(modulePath.begin(), modulePath.end(), buffer);
    buffer[modulePath.size()] = 0;
    return static_cast<uint32_t>(modulePath.size());
  }
  static void* Load(const char* name) {
    calls.push_back(std::string("load ") + name);
    return &module;
  }
  static void* NoLibrary(const char* name) {
    calls.push_back(std::string("load ") + name);
    return nullptr;
  }
  static int32_t Exclude(const char16_t* fileName) {
    calls.push_back("exclude");
    excluded = fileName;
    return 1;
  }
  static void* Proc(void*, const char* name) {
    calls.push_back(std::string("entry ") + name);
    // Any other entry name gives null, so a misspelt request never reaches Exclude.
    return std::string(name) == "AddERExcludedApplicationW" ? reinterpret_cast<void*>(Exclude)
                                                            : nullptr;
  }
  static int32_t Free(void*) {
    calls.push_back("free");
    return 1;
  }
};

class EnvironmentTest : public PlatformSwapTest {
 protected:
  void SetUp() override {
    FakeProcess::calls.clear();
    FakeProcess::modulePath.clear();
    Platform.getCommandLine = FakeProcess::CommandLine;
    Platform.getModuleFileName = FakeProcess::ModuleName;
    // Filling the environment also tries the error-reporting exclusion; with no library to load,
    // it stops there unless a test installs Load.
    Platform.loadLibrary = FakeProcess::NoLibrary;
  }
  // The real environment again for the tests that follow.
  void TearDown() override {
    // The table must be restored first, or the refill below would read the fake command line and
    // module path again.
    PlatformSwapTest::TearDown();
    FillProcessEnvironment();
  }
};

TEST_F(EnvironmentTest, NameAndDirectoryFromTheCommandLineOrTheModule) {
  struct Case {
    std::u16string commandLine;
    std::u16string modulePath;
    std::u16string fileName;
    std::u16string directory;
  };
  const Case cases[] = {
      {u"\"C:\\Tools\\prog.exe\" -x", u"", u"prog.exe", u"C:\\Tools\\"},
      {u"prog.exe a b", u"D:\\Bin\\prog.exe", u"prog.exe", u"D:\\Bin\\"},
      {u"prog", u"D:\\Bin\\prog", u"prog", u"D:\\Bin\\"},
      {u"C:\\Tools\\my.prog.exe", u"", u"my.prog.exe", u"C:\\Tools\\"},
      {u"C:prog.exe", u"", u"prog.exe", u"C:"},
      {u"C:/Tools/prog.exe", u"", u"/Tools/prog.exe", u"C:"},
      {u"prog.exe", u"C:\\prog.exe", u"prog.exe", u"C:\\"},
      {u" \t \"C:\\Program Files\\p.exe\" \"a b\"", u"", u"p.exe", u"C:\\Program Files\\"},
      {u"\"C:\\a b\\open.exe", u"", u"open.exe", u"C:\\a b\\"},  // quote never closed
      {u"", u"E:\\x\\m.exe", u"m.exe", u"E:\\x\\"},
      {u"\"C:\\Tools\\\"", u"E:\\x\\m.exe", u"m.exe", u"C:\\Tools\\"},  // no file name
      {u"\\home\\user\\build\\krv arg", u"", u"krv", u"\\home\\user\\build\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    FakeProcess::commandLine = c.commandLine;
    FakeProcess::modulePath = c.modulePath;
    FillProcessEnvironment();
    EXPECT_EQ(W(programFileName.strW), c.fileName);
    EXPECT_EQ(W(programDirectory.strW), c.directory);
    // The 8-bit forms are the narrowed copies.
    cStrAW narrowed;
    narrowed.AssignW(programDirectory.strW);
    EXPECT_STREQ(programDirectory.strA, narrowed.strA);
  }
}

TEST_F(EnvironmentTest, MembersStayNullWithoutAnySource) {
  FakeProcess::commandLine = u"   ";
  // The members already hold values from an earlier fill, so the nulls below also show that
  // filling drops old values.
  FillProcessEnvironment();
  EXPECT_EQ(programFileName.strW, nullptr);
  EXPECT_EQ(programFileName.strA, nullptr);
  EXPECT_EQ(programDirectory.strW, nullptr);
  EXPECT_EQ(QueryModuleFileName(), nullptr);
  EXPECT_EQ(QueryModuleDirectory(), nullptr);
}

TEST_F(EnvironmentTest, FillingClearsTheLastError) {
  FakeProcess::commandLine = u"C:\\p.exe";
  LastErrorCode = 5;
  FillProcessEnvironment();
  EXPECT_EQ(LastErrorCode, 0u);
}

TEST_F(EnvironmentTest, SplitGivesPositionsInsideTheCopy) {
  FakeProcess::commandLine = u"  \"C:\\Tools\\prog.exe\" -x";
  char16_t* path = nullptr;
  char16_t* name = nullptr;
  char16_t* directory = nullptr;
  char16_t* copy = SplitCommandLine(&path, &name, &directory);
  ASSERT_NE(copy, nullptr);
  // Two blanks and the opening quote come before the path, hence 3.
  EXPECT_EQ(path, copy + 3);
  EXPECT_EQ(W(path), u"C:\\Tools\\prog.exe");
  EXPECT_EQ(W(name), u"prog.exe");
  EXPECT_EQ(W(directory), u"C:\\Tools\\");
  EXPECT_EQ(FakeProcess::commandLine, u"  \"C:\\Tools\\prog.exe\" -x");  // the original is kept
  // The directory is released separately: it ends after the last backslash, where path reads on
  // into the file name, so the two cannot share one buffer.
  StrKill(&directory);
  StrKill(&copy);
}

TEST_F(EnvironmentTest, ModuleFileNameAndDirectory) {
  FakeProcess::modulePath = u"C:\\Tools\\prog.exe";
  char16_t* name = QueryModuleFileName();
  char16_t* directory = QueryModuleDirectory();
  EXPECT_EQ(W(name), u"prog.exe");
  EXPECT_EQ(W(directory), u"C:\\Tools\\");
  StrKill(&name);
  StrKill(&directory);
  FakeProcess::modulePath = u"prog.exe";
  directory = QueryModuleDirectory();
  // A module path without a separator gives an empty string, whereas no module path at all gives
  // null.
  EXPECT_EQ(W(directory), u"");
  StrKill(&directory);
}

TEST_F(EnvironmentTest, ExclusionCallsTheFaultReportingEntry) {
  Platform.loadLibrary = FakeProcess::Load;
  Platform.getProcAddress = FakeProcess::Proc;
  Platform.freeLibrary = FakeProcess::Free;
  FakeProcess::commandLine = u"\"C:\\Tools\\prog.exe\" -x";
  FillProcessEnvironment();
  // The log is compared whole, so order counts: the library is freed only after its entry has been
  // called.
  EXPECT_EQ(FakeProcess::calls,
            (std::vector<std::string>{"load faultrep.dll", "entry AddERExcludedApplicationW",
                                      "exclude", "free"}));
  EXPECT_EQ(FakeProcess::excluded, u"prog.exe");

  // Without the library nothing else is asked for.
  FakeProcess::calls.clear();
  Platform.loadLibrary = FakeProcess::NoLibrary;
  ExcludeFromErrorReporting(u"prog.exe");
  EXPECT_EQ(FakeProcess::calls, std::vector<std::string>{"load faultrep.dll"});
}

// The static initialiser ran before main for this test program.
TEST(RealEnvironmentTest, ProgramNameAndDirectoryOfThisTest) {
  ASSERT_NE(programFileName.strA, nullptr);
  ASSERT_NE(programDirectory.strW, nullptr);
  // rfind with position 0 tests for a prefix, so an extension such as .exe may follow.
  EXPECT_EQ(std::string(programFileName.strA).rfind("krv_support_tests", 0), 0u)
      << programFileName.strA;
  std::u16string directory = programDirectory.strW;
  ASSERT_FALSE(directory.empty());
  // The stored directory keeps its trailing backslash and uses backslashes only, whatever
  // separator the host has.
  EXPECT_EQ(directory.back(), u'\\');
  EXPECT_EQ(directory.find(u'/'), std::u16string::npos);
}

}  // namespace
