// The file-system operations on the real Win32 calls: the sharing of an open
// a-file, content kept on open, truncation, the error codes of failures, the
// temporary names of GetTempFileNameW and the full paths of GetFullPathNameW.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/file_ops.h"
#include "support/platform.h"
#include "support/strings.h"
#include "support/syscalls.h"

namespace {

namespace fs = std::filesystem;

// Copies unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs come through unchanged.
std::u16string U16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}
// Used for failure messages, where a null string has to be printable too.
std::wstring Wide(const char16_t* text) {
  return text ? std::wstring(reinterpret_cast<const wchar_t*>(text)) : std::wstring(L"(null)");
}

// A fresh scratch directory per test, removed afterwards.
class FileOpsWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the directories of parallel runs and of different
    // tests apart.
    dir_ =
        fs::temp_directory_path() / ("krv-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code the removal does not throw for a file that cannot be deleted, so cleaning
    // up does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The path of a file in the scratch directory, in Windows form.
  std::u16string Path(const std::wstring& name) const { return U16((dir_ / name).wstring()); }
  // Ends in a backslash, so that a prefix can follow it directly in the expected temporary names.
  std::u16string Dir() const { return U16(dir_.wstring() + L"\\"); }

  // Gives -1 when the attributes cannot be read, which the tests also use to show that no file
  // exists. It asks by path and opens no handle of its own, so it can be used while the a-file is
  // open.
  static int64_t SizeOf(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()), GetFileExInfoStandard,
                              &data)) {
      return -1;
    }
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
    // 4294967301.
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  // Plays the part of another program, calling Windows directly. It shares reading and writing, so
  // when it meets an a-file handle a refusal comes from the a-file's sharing and not from its own.
  // The caller closes the handle.
  static HANDLE OpenOther(const std::u16string& path, DWORD access, DWORD creation) {
    return CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  fs::path dir_;
};

TEST_F(FileOpsWin32Test, SecondOpenIsASharingViolation) {
  const std::u16string name = Path(L"run1.txt");
  PlatformHandle first = OpenFileHandle(name.c_str());
  ASSERT_NE(first, InvalidPlatformHandle());
  EXPECT_EQ(LastErrorCode, 0u);
  EXPECT_EQ(OpenFileHandle(name.c_str()), InvalidPlatformHandle());
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorSharingViolation));
  // Closing takes the address of the handle and sets it to the invalid value, so a stale handle is
  // not left behind.
  EXPECT_EQ(CloseFileHandle(&first), 1);
  EXPECT_EQ(first, InvalidPlatformHandle());
}

// While the a-file is open others may read it, but not write or delete it.
TEST_F(FileOpsWin32Test, OthersMayOnlyRead) {
  const std::u16string name = Path(L"shared.txt");
  PlatformHandle file = OpenFileHandle(name.c_str());
  ASSERT_NE(file, InvalidPlatformHandle());
  HANDLE reader = OpenOther(name, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // Closed before the next attempts, so that the a-file alone is what refuses writing and
  // deleting.
  CloseHandle(reader);
  EXPECT_EQ(OpenOther(name, GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // OpenOther bypasses the file layer, so the code is taken from Windows and not from
  // LastErrorCode.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(DeleteFilePath(name.c_str()), 0);
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorSharingViolation));
  CloseFileHandle(&file);
  EXPECT_EQ(DeleteFilePath(name.c_str()), 1);
  // Success is expected to show as 0 here, not as the sharing violation recorded above.
  EXPECT_EQ(LastErrorCode, 0u);
  EXPECT_EQ(DeleteFilePath(name.c_str()), 0);
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorFileNotFound));
}

TEST_F(FileOpsWin32Test, FileOpenForWritingElsewhereCannotBeOpened) {
  const std::u16string name = Path(L"busy.txt");
  // This writer shares both reading and writing, so the failure below shows that OpenFileHandle
  // itself does not put up with another writer.
  HANDLE writer = OpenOther(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenFileHandle(name.c_str()), InvalidPlatformHandle());
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorSharingViolation));
  CloseHandle(writer);
}

TEST_F(FileOpsWin32Test, OpenKeepsContentAndTruncateEmpties) {
  const std::u16string name = Path(L"old.txt");
  // The temporary stream closes at the end of this statement; if it stayed open for writing, the
  // open below would be a sharing violation.
  std::ofstream(dir_ / L"old.txt", std::ios::binary) << "hello";
  PlatformHandle file = OpenFileHandle(name.c_str());
  ASSERT_NE(file, InvalidPlatformHandle());
  EXPECT_EQ(LastErrorCode, 0u);  // OPEN_ALWAYS on an existing file is a success
  EXPECT_EQ(SizeOf(name), 5);
  EXPECT_EQ(TruncateFile(file), 1);
  EXPECT_EQ(SizeOf(name), 0);
  // The read at the end must give exactly these four bytes: the write starts at offset 0 after the
  // cut, and the line end is not translated.
  EXPECT_EQ(WriteFileData(file, "ab\r\n", 4), 1);
  EXPECT_EQ(FlushFile(file), 1);
  EXPECT_EQ(CloseFileHandle(&file), 1);
  std::ifstream in(dir_ / L"old.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab\r\n");
}

// The null device and a pipe have nothing to cut; they take writes.
TEST_F(FileOpsWin32Test, DevicesAndPipesHaveNothingToTruncate) {
  PlatformHandle device = OpenFileHandle(u"NUL");
  ASSERT_NE(device, InvalidPlatformHandle());
  EXPECT_EQ(TruncateFile(device), 1);
  EXPECT_EQ(WriteFileData(device, "line\r\n", 6), 1);
  EXPECT_EQ(CloseFileHandle(&device), 1);

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // The read end stays open until the write is done, since writing to a pipe without a reader
  // fails. The six bytes fit in the pipe's buffer, so nobody has to read them.
  EXPECT_EQ(TruncateFile(writeEnd), 1);
  EXPECT_EQ(WriteFileData(writeEnd, "line\r\n", 6), 1);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

TEST_F(FileOpsWin32Test, FailuresRecordTheSystemsCode) {
  const std::u16string name = Path(L"readonly.txt");
  // CREATE_ALWAYS makes the file, but the handle has read access only. Writing and flushing both
  // need write access, so both are refused.
  HANDLE reader = OpenOther(name, GENERIC_READ, CREATE_ALWAYS);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteFileData(reader, "x", 1), 0);
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorAccessDenied));
  EXPECT_EQ(FlushFile(reader), 0);
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorAccessDenied));
  CloseHandle(reader);

  struct Case {
    std::u16string name;
    uint32_t error;
  };
  // Opening creates a missing file, so the first case fails for its missing directory, not for the
  // file. The last one has a character that Windows does not allow in names.
  const Case cases[] = {
      {Path(L"missing\\a.txt"), kErrorPathNotFound},
      {Dir(), kErrorAccessDenied},  // a directory
      {Path(L"a<b.txt"), kErrorInvalidName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenFileHandle(c.name.c_str()), InvalidPlatformHandle()) << Wide(c.name.c_str());
    EXPECT_EQ(LastErrorCode, c.error) << Wide(c.name.c_str());
  }
}

// The length -1 means that the strings end at their terminator. The comparison is ordinal, so the
// user's locale does not affect it.
bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.c_str()), -1,
                              reinterpret_cast<const wchar_t*>(b.c_str()), -1, TRUE) == CSTR_EQUAL;
}

// Name of a temporary file: <dir><prefix><1 to 4 hex digits>.TMP; the case of
// the digits and the extension is the system's (Wine writes them in lower case).
bool IsTempName(const std::u16string& name, const std::u16string& dir,
                const std::u16string& prefix) {
  const std::u16string head = dir + prefix;
  // Five is one digit plus the four characters of the extension. This check also keeps the
  // subtractions below from wrapping. For a prefix ~KA, the name ~KA1F.TMP leaves 1F as the
  // digits.
  if (name.size() < head.size() + 5 || name.compare(0, head.size(), head) != 0) return false;
  if (!SameIgnoringCase(name.substr(name.size() - 4), u".TMP")) return false;
  const std::u16string digits = name.substr(head.size(), name.size() - head.size() - 4);
  if (digits.empty() || digits.size() > 4) return false;
  for (char16_t c : digits) {
    // The range check comes first so that only ASCII digits count, whatever the locale accepts.
    if (c > 0x7F || !std::iswxdigit(static_cast<wint_t>(c))) return false;
  }
  return true;
}

TEST_F(FileOpsWin32Test, TempNamesAreNewEmptyFiles) {
  // Number 0 lets the system choose the number and create the file. The first file still exists at
  // the second call, so the second name must differ.
  char16_t* first = MakeTempFileName(Dir().c_str(), u"~KA", 0);
  char16_t* second = MakeTempFileName(Dir().c_str(), u"~KA", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsTempName(first, Dir(), u"~KA")) << Wide(first);
  EXPECT_TRUE(IsTempName(second, Dir(), u"~KA")) << Wide(second);
  EXPECT_NE(std::u16string(first), std::u16string(second));
  EXPECT_EQ(SizeOf(first), 0);
  EXPECT_EQ(SizeOf(second), 0);
  // The caller owns the returned names and releases each with StrKill.
  StrKill(&first);
  StrKill(&second);
}

// With a unique number of its own the name is that number in hex, and the
// system makes no file.
TEST_F(FileOpsWin32Test, TempNameFromAGivenNumber) {
  char16_t* name = MakeTempFileName(Dir().c_str(), u"~KA", 0x1A2B);
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(SameIgnoringCase(name, Dir() + u"~KA1A2B.TMP")) << Wide(name);
  // Here -1 from SizeOf stands for a file that does not exist.
  EXPECT_EQ(SizeOf(name), -1);
  StrKill(&name);
}

TEST_F(FileOpsWin32Test, TempNameInAMissingDirectoryFails) {
  EXPECT_EQ(MakeTempFileName(Path(L"missing\\").c_str(), u"~KA", 0), nullptr);
  // Only a nonzero code is required, so the test does not depend on which error the system
  // reports.
  EXPECT_NE(LastErrorCode, 0u);
}

TEST_F(FileOpsWin32Test, FullPaths) {
  wchar_t current[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::u16string base = U16(current);
  if (base.back() != u'\\') base += u'\\';
  const std::u16string longName(300, u'n');
  struct Case {
    std::u16string name;
    std::u16string full;
  };
  const Case cases[] = {
      {u"sub\\a.txt", base + u"sub\\a.txt"},
      {u"C:\\x\\..\\y.txt", u"C:\\y.txt"},
      {u"C:\\Tools\\.\\run1.txt", u"C:\\Tools\\run1.txt"},
      {u"C:\\" + longName, u"C:\\" + longName},  // needs the second, larger call
  };
  // The paths are worked out from their text alone, so none of these files has to exist.
  for (const Case& c : cases) {
    char16_t* full = GetFullPath(c.name.c_str());
    ASSERT_NE(full, nullptr) << Wide(c.name.c_str());
    EXPECT_EQ(std::u16string(full), c.full);
    StrKill(&full);
  }
}

}  // namespace
