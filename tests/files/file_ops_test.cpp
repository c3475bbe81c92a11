// The file-system operations: results, the last-error convention, the short
// write, the growing full-path buffer and the temporary name.
#include "files/file_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "support/syscalls.h"
#include "tests/files/file_test_support.h"

namespace {

using files_test::FileTest;
using files_test::Narrow;

// Drives the file operations while single entries of the global platform table are replaced by
// fakes. The counting fakes pass each call on through Real, a copy of the table taken in SetUp;
// the failing ones return at once, and InjectedLastError supplies the code that goes with them. A
// test therefore sets InjectedError and swaps the entries before the call it checks. It reads
// LastErrorCode straight afterwards, because the next operation sets it again.
PlatformCalls Real;
uint32_t InjectedError = 0;
int FullPathCalls = 0;
int CloseCalls = 0;

uint32_t InjectedLastError() {
  return InjectedError;
}
int32_t WritesOneLess(PlatformHandle, const void*, uint32_t count, uint32_t* written) {
  *written = count - 1;
  return 1;
}
int32_t FailingCall(PlatformHandle) {
  return 0;
}
int32_t CountingClose(PlatformHandle file) {
  ++CloseCalls;
  return Real.closeHandle(file);
}
uint32_t CountingFullPath(const char16_t* name, uint32_t size, char16_t* buffer) {
  ++FullPathCalls;
  return Real.getFullPathName(name, size, buffer);
}
uint32_t FailingFullPath(const char16_t*, uint32_t, char16_t*) {
  return 0;
}

class FileOpsTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // Copied after the base fixture has installed its message box fakes, so a later Platform =
    // Real brings back the fixture's table and not the bare platform one.
    Real = Platform;
    InjectedError = 0;
    FullPathCalls = 0;
    CloseCalls = 0;
  }
  // ProgramForm ends every path with a backslash, as directories need. Dropping that last
  // character leaves a file path, so "...\a.txt\" becomes "...\a.txt".
  std::u16string Form(const std::filesystem::path& file) {
    std::u16string text = files_test::ProgramForm(file);
    text.pop_back();
    return text;
  }
};

TEST_F(FileOpsTest, CloseOfAnEmptyVariableClosesNothing) {
  Platform.closeHandle = CountingClose;
  PlatformHandle none = nullptr;
  EXPECT_EQ(CloseFileHandle(&none), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CloseCalls, 0);
}

TEST_F(FileOpsTest, CloseInvalidatesTheVariableEvenWhenItFails) {
  PlatformHandle file = OpenFileHandle(Form(work_ / "a.txt").c_str());
  ASSERT_NE(file, InvalidPlatformHandle());
  // The failing fake leaves the real handle open while CloseFileHandle overwrites the variable.
  // Only this copy can still release the file once the real calls are back.
  PlatformHandle copy = file;
  Platform.closeHandle = FailingCall;
  Platform.getLastError = InjectedLastError;
  InjectedError = kErrorInvalidHandle;
  EXPECT_EQ(CloseFileHandle(&file), 0);
  EXPECT_EQ(file, InvalidPlatformHandle());
  EXPECT_EQ(LastErrorCode, kErrorInvalidHandle);
  Platform = Real;
  EXPECT_EQ(CloseFileHandle(&copy), 1);
}

TEST_F(FileOpsTest, ShortWriteFailsWithThePlatformsCode) {
  Platform.writeFile = WritesOneLess;
  Platform.getLastError = InjectedLastError;
  const char data[10] = {};
  // Nine of ten bytes are reported together with a result of 1, so the failure can only be found
  // from the count. The 77 set before each call shows that even a code of 0 replaces the older
  // value.
  for (uint32_t code : {0u, static_cast<uint32_t>(kErrorDiskFull)}) {
    InjectedError = code;
    LastErrorCode = 77;
    EXPECT_EQ(WriteFileData(nullptr, data, 10), 0);
    EXPECT_EQ(LastErrorCode, code);
  }
}

TEST_F(FileOpsTest, TruncateFailsOnlyWithAnErrorCode) {
  Platform.setEndOfFile = FailingCall;
  Platform.getLastError = InjectedLastError;
  // A zero result from the platform with code 0 counts as success; it takes a code other than 0 to
  // make the truncation fail.
  InjectedError = 0;
  EXPECT_EQ(TruncateFile(nullptr), 1);
  InjectedError = kErrorAccessDenied;
  EXPECT_EQ(TruncateFile(nullptr), 0);
  EXPECT_EQ(LastErrorCode, kErrorAccessDenied);
}

TEST_F(FileOpsTest, SuccessAfterFailureClearsTheLastError) {
  const std::u16string file = Form(work_ / "gone.txt");
  EXPECT_EQ(DeleteFilePath(file.c_str()), 0);
  EXPECT_NE(LastErrorCode, 0u);
  // The path that has just failed now exists, so the 0 read below can only come from the
  // successful call clearing the earlier code.
  files_test::WriteBytes(work_ / "gone.txt", "x");
  EXPECT_EQ(DeleteFilePath(file.c_str()), 1);
  EXPECT_EQ(LastErrorCode, 0u);
  EXPECT_FALSE(std::filesystem::exists(work_ / "gone.txt"));

  EXPECT_EQ(OpenFileHandle(Form(work_ / "no-dir" / "a.txt").c_str()), InvalidPlatformHandle());
  EXPECT_NE(LastErrorCode, 0u);
}

TEST_F(FileOpsTest, FullPathLongerThanTheFirstBufferTakesASecondCall) {
  Platform.getFullPathName = CountingFullPath;
  // The name alone is 300 characters, so the full path does not fit the first buffer and a second
  // call is made. The last 301 characters are the separator and the name.
  const std::u16string name(300, u'n');
  char16_t* full = GetFullPath(name.c_str());
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(FullPathCalls, 2);
  const std::string text = Narrow(full);
  EXPECT_GT(text.size(), 300u);
  EXPECT_EQ(text.substr(text.size() - 301), "\\" + std::string(300, 'n'));
  StrKill(&full);

  FullPathCalls = 0;
  full = GetFullPath(u"short");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(FullPathCalls, 1);
  StrKill(&full);
}

TEST_F(FileOpsTest, FullPathFailureGivesNullAndTheCode) {
  Platform.getFullPathName = FailingFullPath;
  Platform.getLastError = InjectedLastError;
  InjectedError = kErrorInvalidName;
  EXPECT_EQ(GetFullPath(u"x"), nullptr);
  EXPECT_EQ(LastErrorCode, kErrorInvalidName);
}

TEST_F(FileOpsTest, TempNameIsANewFileInTheDirectory) {
  const std::u16string directory = files_test::ProgramForm(program_);
  // With 0 as the last argument the call also creates the file it names, which is why the
  // directory holds one entry before anything is written.
  char16_t* name = MakeTempFileName(directory.c_str(), u"~KA", 0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(LastErrorCode, 0u);
  const std::string text = Narrow(name);
  const std::string expectedStart = Narrow(directory.c_str()) + "~KA";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(files_test::CountEntries(program_), 1u);
  EXPECT_EQ(DeleteFilePath(name), 1);
  EXPECT_EQ(files_test::CountEntries(program_), 0u);
  StrKill(&name);

  const std::u16string missing = files_test::ProgramForm(program_ / "missing");
  EXPECT_EQ(MakeTempFileName(missing.c_str(), u"~KA", 0), nullptr);
  EXPECT_NE(LastErrorCode, 0u);
}

}  // namespace
