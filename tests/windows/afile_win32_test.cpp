// The a-file on the real Win32 calls where Windows differs: the NUL device,
// which takes every line and has nothing to flush, and temporary names in
// program directories near the longest path.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/ka_file.h"
#include "support/environment.h"
#include "support/platform.h"
#include "support/strings.h"
#include "support/syscalls.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
int32_t RecordBox(const char16_t* text, const char16_t*, uint32_t) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  Boxes().push_back(narrow);
  return kIdOk;
}

// Boxes recorded instead of shown; the platform table and the program's
// directory put back afterwards.
class AFileWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = Platform;
    Platform.messageBox = RecordBox;
    Boxes().clear();
    savedDirectory_ = StrCloneW(programDirectory.strW);
  }
  void TearDown() override {
    Platform = saved_;
    programDirectory.AssignW(savedDirectory_);
    StrKill(&savedDirectory_);
    // Innermost first; each holds no file any more.
    for (auto directory = made_.rbegin(); directory != made_.rend(); ++directory) {
      EXPECT_TRUE(RemoveDirectoryW(LongForm(*directory).c_str())) << GetLastError();
    }
  }
  // A new directory whose full path, with its final backslash, is length
  // characters long.
  std::wstring DirectoryOfLength(size_t length) {
    std::wstring directory = fs::temp_directory_path().wstring() + L"krv-long-" +
                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(length);
    MakeDirectory(directory);
    directory += L'\\';
    while (directory.size() < length) {
      // Parts of up to 100 characters, none left with room for nothing but its backslash.
      const size_t remaining = length - directory.size();
      directory += std::wstring(remaining - 1 <= 100 ? remaining - 1 : 50, L'd');
      MakeDirectory(directory);
      directory += L'\\';
    }
    EXPECT_EQ(directory.size(), length);
    return directory;
  }
  void MakeDirectory(const std::wstring& directory) {
    ASSERT_TRUE(CreateDirectoryW(LongForm(directory).c_str(), nullptr)) << GetLastError();
    made_.push_back(directory);
  }
  static std::wstring LongForm(const std::wstring& path) { return L"\\\\?\\" + path; }
  static size_t Entries(const std::wstring& directory) {
    size_t count = 0;
    for (auto& entry : fs::directory_iterator(LongForm(directory))) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  PlatformCalls saved_{};
  char16_t* savedDirectory_ = nullptr;
  std::vector<std::wstring> made_;
};

const char16_t* U16(const std::wstring& text) {
  return reinterpret_cast<const char16_t*>(text.c_str());
}

// The NUL device takes every line; a run that names it ends without a box.
// A typed NUL becomes the device where the system still reserves the name
// with an extension (Wine, Windows up to 10).
TEST_F(AFileWin32Test, NulDeviceTakesTheRunWithoutABox) {
  const struct {
    const char16_t* name;
    const char16_t* extension;
  } cases[] = {{u"NUL", u"txt"}, {u"\\\\.\\NUL", nullptr}};
  for (const auto& c : cases) {
    cKaFile file;
    ASSERT_EQ(file.ResolvePath(c.name, c.extension), 1);
    if (std::u16string(file.path) != u"\\\\.\\NUL") continue;
    ASSERT_EQ(file.OpenOrCreate("aname"), 1);
    EXPECT_EQ(file.Truncate(), 1);
    EXPECT_EQ(file.WriteLine("cyclen =   4; count =          1:  0 1 2 3"), 1);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.errorCode, 0u);
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
  }

  PlatformHandle device = OpenFileHandle(u"NUL");
  ASSERT_NE(device, InvalidPlatformHandle());
  EXPECT_EQ(FlushFile(device), 1);
  EXPECT_EQ(LastErrorCode, 0u);
  CloseFileHandle(&device);
}

// A temporary name is the directory, "~KA", four hex digits and ".TMP":
// Windows makes one only in a directory of at most 246 characters and fails
// a longer one with ERROR_BUFFER_OVERFLOW, whatever the system underneath.
TEST_F(AFileWin32Test, TemporaryNamesNearTheLongestPath) {
  for (size_t length : {240u, 246u, 247u, 248u, 249u, 252u, 255u, 259u, 260u, 300u}) {
    const std::wstring directory = DirectoryOfLength(length);
    char16_t* name = MakeTempFileName(U16(directory), u"~KA", 0);
    if (length <= 246) {
      ASSERT_NE(name, nullptr) << length;
      const std::u16string made(name);
      EXPECT_LT(made.size(), kPlatformMaxPath) << length;
      EXPECT_EQ(made.substr(0, length + 3), std::u16string(U16(directory)) + u"~KA") << length;
      EXPECT_EQ(Entries(directory), 1u) << length;
      EXPECT_EQ(DeleteFilePath(name), 1) << length;
    } else {
      EXPECT_EQ(name, nullptr) << length;
      EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorBufferOverflow)) << length;
      EXPECT_EQ(Entries(directory), 0u) << length;
    }
    StrKill(&name);
  }
}

// "%" with a program directory too long for a temporary name: the box, and
// the run has no a-file.
TEST_F(AFileWin32Test, PercentInADirectoryTooLongShowsTheBox) {
  const std::wstring directory = DirectoryOfLength(250);
  programDirectory.AssignW(U16(directory));
  cKaFile file;
  EXPECT_EQ(file.ResolvePath(u"%", u"txt"), 0);
  EXPECT_EQ(LastErrorCode, static_cast<uint32_t>(kErrorBufferOverflow));
  EXPECT_EQ(file.OpenOrCreate("aname"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "FILE HANDLING ERROR\n\nFile: (null)\nError: Cant't open/create file");
  EXPECT_EQ(Entries(directory), 0u);
}

}  // namespace
