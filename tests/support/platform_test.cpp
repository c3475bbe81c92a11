// The platform layer's file and path calls as the program sees them on every
// target: full paths, temporary names, the sharing of an open file, and the
// Win32 error codes of the common failures. Files are made in the current
// directory under names of their own.
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::u16string FullPath(const std::u16string& name) {
  char16_t buffer[1024];
  uint32_t length = Platform.getFullPathName(name.c_str(), 1024, buffer);
  if (length == 0 || length >= 1024) return u"(failed)";
  return std::u16string(buffer, length);
}

bool EndsWith(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The size of a file in the current directory, -1 when it cannot be read.
long FileSize(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fclose(file);
  return size;
}

TEST(FullPathTest, RelativeNamesJoinTheCurrentDirectory) {
  std::u16string plain = FullPath(u"krv_name.txt");
  EXPECT_TRUE(EndsWith(plain, u"\\krv_name.txt")) << plain.size();
  EXPECT_GT(plain.size(), std::u16string(u"\\krv_name.txt").size());
  EXPECT_EQ(FullPath(u".\\krv_name.txt"), plain);
  EXPECT_EQ(FullPath(u"sub\\..\\krv_name.txt"), plain);
  EXPECT_EQ(FullPath(u"sub\\.\\deeper\\..\\..\\krv_name.txt"), plain);
  std::u16string current = FullPath(u".");
  EXPECT_EQ(current + u"\\krv_name.txt", plain);
  EXPECT_TRUE(EndsWith(FullPath(u"sub\\"), u"\\sub\\"));  // a trailing separator stays
}

TEST(FullPathTest, RootedNamesResolveDotsWithoutLeavingTheRoot) {
  EXPECT_TRUE(EndsWith(FullPath(u"\\x\\y\\..\\z"), u"\\x\\z"));
  EXPECT_TRUE(EndsWith(FullPath(u"\\x\\.\\y\\"), u"\\x\\y\\"));
  std::u16string beyond = FullPath(u"\\..\\..\\a");
  EXPECT_TRUE(EndsWith(beyond, u"\\a"));
  EXPECT_EQ(beyond.find(u".."), std::u16string::npos);
}

TEST(FullPathTest, SmallBufferGetsTheSizeNeeded) {
  std::u16string full = FullPath(u"krv_name.txt");
  const uint32_t length = static_cast<uint32_t>(full.size());
  std::u16string buffer(length + 1, u'#');
  EXPECT_EQ(Platform.getFullPathName(u"krv_name.txt", length, buffer.data()), length + 1);
  EXPECT_EQ(buffer, std::u16string(length + 1, u'#'));  // untouched
  EXPECT_EQ(Platform.getFullPathName(u"krv_name.txt", length + 1, buffer.data()), length);
  EXPECT_EQ(buffer, full + u'\0');
}

TEST(TempNameTest, CreatesANewEmptyFileEachTime) {
  std::u16string directory = FullPath(u".");
  char16_t first[kPlatformMaxPath];
  char16_t second[kPlatformMaxPath];
  ASSERT_NE(Platform.getTempFileName(directory.c_str(), u"~KAxyz", 0, first), 0u);
  ASSERT_NE(Platform.getTempFileName(directory.c_str(), u"~KA", 0, second), 0u);
  std::u16string name = first;
  EXPECT_NE(name, std::u16string(second));
  EXPECT_EQ(name.rfind(directory + u"\\~KA", 0), 0u);
  EXPECT_NE(name[directory.size() + 4], u'x');  // three prefix characters at most
  std::u16string extension = name.substr(name.size() - 4);
  for (char16_t& c : extension) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  EXPECT_EQ(extension, u".TMP");
  // Both files exist (deleting them succeeds once).
  EXPECT_EQ(Platform.deleteFile(first), 1);
  EXPECT_EQ(Platform.deleteFile(second), 1);
  EXPECT_EQ(Platform.deleteFile(first), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorFileNotFound);
}

TEST(TempNameTest, FailsInAMissingDirectory) {
  std::u16string missing = FullPath(u"krv_no_such_dir");
  char16_t name[kPlatformMaxPath];
  EXPECT_EQ(Platform.getTempFileName(missing.c_str(), u"~KA", 0, name), 0u);
  EXPECT_NE(Platform.getLastError(), kErrorNone);
}

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(kName); }
  void TearDown() override { std::remove(kName); }
  static constexpr char kName[] = "krv_support_open.tmp";
  static constexpr char16_t kWideName[] = u"krv_support_open.tmp";
};

TEST_F(OpenFileTest, SecondOpenIsASharingViolation) {
  PlatformHandle first = Platform.createFile(kWideName);
  ASSERT_NE(first, InvalidPlatformHandle());
  EXPECT_EQ(Platform.createFile(kWideName), InvalidPlatformHandle());
  EXPECT_EQ(Platform.getLastError(), kErrorSharingViolation);
  // Deleting the open file is refused the same way.
  EXPECT_EQ(Platform.deleteFile(kWideName), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorSharingViolation);
  EXPECT_EQ(Platform.closeHandle(first), 1);

  PlatformHandle again = Platform.createFile(kWideName);
  ASSERT_NE(again, InvalidPlatformHandle());
  EXPECT_EQ(Platform.closeHandle(again), 1);
}

TEST_F(OpenFileTest, OpenKeepsTheContentAndEndOfFileCutsIt) {
  PlatformHandle file = Platform.createFile(kWideName);
  ASSERT_NE(file, InvalidPlatformHandle());
  uint32_t written = 0;
  EXPECT_EQ(Platform.writeFile(file, "0123456789", 10, &written), 1);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(Platform.flushFileBuffers(file), 1);
  EXPECT_EQ(Platform.closeHandle(file), 1);
  EXPECT_EQ(FileSize(kName), 10);

  file = Platform.createFile(kWideName);
  ASSERT_NE(file, InvalidPlatformHandle());
  EXPECT_EQ(FileSize(kName), 10);  // opening truncates nothing
  EXPECT_EQ(Platform.writeFile(file, "abc", 3, &written), 1);
  EXPECT_EQ(Platform.setEndOfFile(file), 1);
  EXPECT_EQ(Platform.closeHandle(file), 1);
  EXPECT_EQ(FileSize(kName), 3);
}

TEST(PlatformErrorTest, CommonFailuresGiveTheirWin32Codes) {
  EXPECT_EQ(Platform.createFile(u"krv_no_such_dir\\x.txt"), InvalidPlatformHandle());
  EXPECT_EQ(Platform.getLastError(), kErrorPathNotFound);
  EXPECT_EQ(Platform.deleteFile(u"krv_no_such_file.tmp"), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorFileNotFound);
  EXPECT_EQ(Platform.deleteFile(u"krv_no_such_dir\\x.txt"), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorPathNotFound);
  EXPECT_EQ(Platform.createFile(u"."), InvalidPlatformHandle());
  EXPECT_EQ(Platform.getLastError(), kErrorAccessDenied);

  uint32_t written = 7;
  EXPECT_EQ(Platform.writeFile(InvalidPlatformHandle(), "x", 1, &written), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorInvalidHandle);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Platform.closeHandle(InvalidPlatformHandle()), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorInvalidHandle);
}

TEST(PlatformModuleTest, CommandLineStartsWithTheProgramPath) {
  char16_t path[1024];
  uint32_t length = Platform.getModuleFileName(nullptr, path, 1024);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, 1024u);
  std::u16string program(path, length);
  std::u16string line = Platform.getCommandLine();
  if (!line.empty() && line[0] == u'"') line.erase(0, 1);
  EXPECT_EQ(line.rfind(program, 0), 0u);
  // A buffer too small gets the cut path, terminated, and the size as result.
  char16_t cut[8];
  EXPECT_EQ(Platform.getModuleFileName(nullptr, cut, 8), 8u);
  EXPECT_EQ(std::u16string(cut), program.substr(0, 7));
}

// Blocks for tables come zeroed and writable to their last committed byte,
// keep what was written as they grow, and the large ones on POSIX are
// aligned for huge pages; 0 bytes give no block.
TEST(PlatformPagesTest, BlocksAreZeroedWritableGrowInPlaceAndLargeOnesAligned) {
  EXPECT_EQ(Platform.reservePages(0), nullptr);
  Platform.freePages(nullptr, 0);
  constexpr size_t kHugePage = size_t{2} << 20;
  for (const size_t bytes : {size_t{1}, size_t{4096}, kHugePage, kHugePage + 1, 3 * kHugePage}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<unsigned char*>(Platform.reservePages(bytes));
    ASSERT_NE(block, nullptr);
    const size_t first = (bytes + 1) / 2;
    ASSERT_TRUE(Platform.commitPages(block, first));
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[first - 1], 0);
    block[0] = block[first - 1] = 0xA5;
    ASSERT_TRUE(Platform.commitPages(block, bytes));
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[first - 1], 0xA5);
    EXPECT_EQ(block[bytes - 1], bytes == 1 ? 0xA5 : 0);
    block[bytes - 1] = 0x5A;
    EXPECT_EQ(block[bytes - 1], 0x5A);
#ifndef _WIN32
    if (bytes >= kHugePage) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u);
    }
#endif
    Platform.freePages(block, bytes);
  }
}

// Pages given back past the bytes kept read zero once committed again and
// take writes; the bytes kept, and the rest of a page they end in, stay.
TEST(PlatformPagesTest, DecommittedPagesPastThoseKeptComeBackZeroed) {
  constexpr size_t kBytes = size_t{6} << 20;
  auto* block = static_cast<unsigned char*>(Platform.reservePages(kBytes));
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(Platform.commitPages(block, kBytes));
  std::memset(block, 0xA5, kBytes);
  constexpr size_t kKeep = (size_t{3} << 20) + 100;
  constexpr size_t kPastKept = (size_t{4} << 20);  // wholly past kKeep on any page size to 1 MiB
  Platform.decommitPages(block, kKeep, kBytes);
  ASSERT_TRUE(Platform.commitPages(block, kBytes));
  EXPECT_EQ(block[0], 0xA5);
  EXPECT_EQ(block[kKeep - 1], 0xA5);
  EXPECT_EQ(block[kKeep], 0xA5);  // in the page the bytes kept end in
  for (const size_t at : {kPastKept, kPastKept + 4097, kBytes - 1}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(block[at], 0);
  }
  block[kBytes - 1] = 0x5A;
  EXPECT_EQ(block[kBytes - 1], 0x5A);
  Platform.decommitPages(block, kBytes, kBytes);  // nothing past the bytes kept
  EXPECT_EQ(block[kBytes - 1], 0x5A);
  Platform.freePages(block, kBytes);
}

}  // namespace

// Reading a file back and replacing one file by another in one step: what a
// checkpoint is written and read with.
TEST(ReadAndReplaceTest, ReadsWhatWasWrittenAndReplacesWhole) {
  const char16_t kOld[] = u"krv_support_replaced.tmp";
  const char16_t kNew[] = u"krv_support_replacing.tmp";
  std::remove("krv_support_replaced.tmp");
  std::remove("krv_support_replacing.tmp");
  EXPECT_EQ(Platform.openFileToRead(kOld), InvalidPlatformHandle());
  EXPECT_EQ(Platform.getLastError(), kErrorFileNotFound);
  EXPECT_EQ(Platform.replaceFile(kNew, kOld), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorFileNotFound);
  auto write = [](const char16_t* name, const std::string& text) {
    PlatformHandle file = Platform.createFile(name);
    ASSERT_NE(file, InvalidPlatformHandle());
    uint32_t written = 0;
    EXPECT_EQ(Platform.writeFile(file, text.data(), static_cast<uint32_t>(text.size()), &written),
              1);
    EXPECT_EQ(Platform.closeHandle(file), 1);
  };
  auto read = [](const char16_t* name) {
    PlatformHandle file = Platform.openFileToRead(name);
    if (file == InvalidPlatformHandle()) return std::string("(none)");
    std::string text;
    char part[7];
    uint32_t got = 0;
    while (Platform.readFile(file, part, sizeof part, &got) && got != 0) text.append(part, got);
    // Open for reading, the file can be read by another reader too.
    PlatformHandle second = Platform.openFileToRead(name);
    EXPECT_NE(second, InvalidPlatformHandle());
    Platform.closeHandle(second);
    Platform.closeHandle(file);
    return text;
  };
  write(kOld, "the old file");
  write(kNew, "the new file, longer than the old");
  EXPECT_EQ(read(kOld), "the old file");
  EXPECT_EQ(Platform.replaceFile(kNew, kOld), 1);
  EXPECT_EQ(read(kOld), "the new file, longer than the old");
  EXPECT_EQ(read(kNew), "(none)");
  EXPECT_EQ(Platform.deleteFile(kOld), 1);
}
