// The a-file object: the line format, its states, the error box of a failed
// open, and the one report per run of a failed write, flush or close.
#include "files/ka_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/strings.h"
#include "tests/files/file_test_support.h"

namespace {

using files_test::Boxes;
using files_test::FileTest;
using files_test::ReadBytes;

// Runs the file object through opening, writing, flushing and closing on a real scratch file, and
// compares the bytes on disk, the error code and the recorded message boxes. The counting fakes
// show how many platform calls an operation makes; the short and failing ones produce faults that
// a real disk seldom gives. All of them work through Real, so tests may change Platform freely but
// must leave Real alone. InjectError sets the code that goes with a fault and stays in force until
// getLastError is put back.
PlatformCalls Real;
uint32_t InjectedError = 0;
int WriteCalls = 0;
int FlushCalls = 0;
int CloseCalls = 0;

uint32_t InjectedLastError() {
  return InjectedError;
}
PlatformHandle FailingCreate(const char16_t*) {
  return InvalidPlatformHandle();
}
int32_t CountingWrite(PlatformHandle file, const void* data, uint32_t count, uint32_t* written) {
  ++WriteCalls;
  return Real.writeFile(file, data, count, written);
}
// Stores all but the last byte and reports that as success.
int32_t ShortWrite(PlatformHandle file, const void* data, uint32_t count, uint32_t* written) {
  ++WriteCalls;
  // The real call fills in the count, so the file does hold the cut line. A count of 0 would wrap
  // around, but each line carries at least its CR and LF.
  return Real.writeFile(file, data, count - 1, written);
}
int32_t FailingWrite(PlatformHandle, const void*, uint32_t, uint32_t* written) {
  ++WriteCalls;
  *written = 0;
  return 0;
}
int32_t CountingFlush(PlatformHandle file) {
  ++FlushCalls;
  return Real.flushFileBuffers(file);
}
int32_t FailingFlush(PlatformHandle) {
  ++FlushCalls;
  return 0;
}
int32_t CountingClose(PlatformHandle file) {
  ++CloseCalls;
  return Real.closeHandle(file);
}
// Closes the handle, so nothing leaks, but reports a failure.
int32_t FailingClose(PlatformHandle file) {
  ++CloseCalls;
  Real.closeHandle(file);
  return 0;
}

class KaFileTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // Must precede the swaps below. Copied later, Real.writeFile would be CountingWrite itself,
    // which would then call itself without end.
    Real = Platform;
    Platform.writeFile = CountingWrite;
    Platform.flushFileBuffers = CountingFlush;
    Platform.closeHandle = CountingClose;
    InjectedError = 0;
    WriteCalls = FlushCalls = CloseCalls = 0;
    file_ = work_ / "a.txt";
  }
  // Gives the object the scratch file's path and opens it emptied, as a run does.
  void OpenEmptied(cKaFile& file) {
    // The checks return from this helper only, so after a failed open the calling test still
    // carries on.
    Name(file, file_);
    ASSERT_EQ(file.OpenOrCreate("aname"), 1);
    ASSERT_EQ(file.Truncate(), 1);
  }
  // Sets the path directly instead of going through ResolvePath, so a test can name any place,
  // including one that cannot be opened.
  static void Name(cKaFile& file, const std::filesystem::path& where) {
    std::u16string text = files_test::ProgramForm(where);
    text.pop_back();
    StrAssignW(&file.path, text.c_str());
  }
  // Reads the path from the object, so it has to be called while the object still has its name;
  // after Reset it would give an empty one.
  static std::string BoxText(const cKaFile& file, const std::string& error) {
    return "FILE HANDLING ERROR\n\nFile: " + files_test::Narrow(file.path) + "\nError: " + error;
  }
  void InjectError(uint32_t code) {
    InjectedError = code;
    Platform.getLastError = InjectedLastError;
  }

  std::filesystem::path file_;
};

TEST_F(KaFileTest, EachLineIsItsTextAndCrLfInOneWrite) {
  // The empty text still yields the two bytes 0D 0A. The byte E9 in the last case must reach the
  // file as it stands, not turned into a UTF-8 pair.
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"abc", std::string("\x61\x62\x63\x0D\x0A")},
      {"", std::string("\x0D\x0A")},
      {"x \xE9y", std::string("x \xE9y\r\n")},
  };
  for (const auto& c : cases) {
    cKaFile file;
    OpenEmptied(file);
    // Cleared after the opening, so the count of 1 belongs to the line alone: text and line end go
    // out together.
    WriteCalls = 0;
    EXPECT_EQ(file.WriteLine(c.text), 1);
    EXPECT_EQ(file.errorCode, 0u);
    EXPECT_EQ(WriteCalls, 1);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(ReadBytes(file_), c.bytes) << c.text;
  }
  cKaFile file;
  OpenEmptied(file);
  file.WriteLine("one");
  file.WriteLine("two");
  file.Close();
  EXPECT_EQ(ReadBytes(file_), "one\r\ntwo\r\n");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(KaFileTest, ClosedObjectWritesNothingAndReportsNothing) {
  cKaFile never;
  EXPECT_EQ(never.WriteLine("abc"), 0);
  EXPECT_EQ(never.errorCode, 0u);
  // The second closed state: a path but no handle. Writing and truncating give 0 here, while Flush
  // gives 1 because there is nothing to flush. None of them may create the file.
  cKaFile named;
  Name(named, file_);
  EXPECT_EQ(named.WriteLine("abc"), 0);
  EXPECT_EQ(named.Truncate(), 0);
  EXPECT_EQ(named.Flush(), 1);
  EXPECT_EQ(named.errorCode, 0u);
  EXPECT_EQ(WriteCalls, 0);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(KaFileTest, CloseFlushesOnceAndASecondCloseDoesNothing) {
  cKaFile file;
  OpenEmptied(file);
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(FlushCalls, 1);
  EXPECT_EQ(CloseCalls, 1);
  EXPECT_NE(file.path, nullptr);  // named and closed

  // The flush and close counts stay at 1, so the old handle is not used again. The path survives
  // closing and goes only with Reset.
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(file.errorCode, 0u);
  EXPECT_EQ(FlushCalls, 1);
  EXPECT_EQ(CloseCalls, 1);

  EXPECT_EQ(file.Reset(0), 1);
  EXPECT_EQ(file.path, nullptr);  // nameless
}

TEST_F(KaFileTest, OpenOnAnOpenObjectClosesTheOldHandleFirst) {
  cKaFile file;
  OpenEmptied(file);
  file.WriteLine("first");
  // Only the difference is compared, so closes made while the file was being opened do not matter.
  const int closesBefore = CloseCalls;
  EXPECT_EQ(file.Open(), 1);
  EXPECT_EQ(FlushCalls, 1);
  EXPECT_EQ(CloseCalls, closesBefore + 1);
  // The new handle starts at the beginning; the old content is still there.
  file.WriteLine("2nd");
  file.Close();
  // "first" with its line end is 7 bytes and "2nd" with its own is 5. The new line covers the
  // first 5, and the old CR LF remains behind it.
  EXPECT_EQ(ReadBytes(file_), "2nd\r\n\r\n");
}

TEST_F(KaFileTest, OpenOrCreateKeepsContentAndTruncateEmpties) {
  files_test::WriteBytes(file_, "old line\r\n");
  cKaFile file;
  Name(file, file_);
  EXPECT_EQ(file.OpenOrCreate("aname"), 1);
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(ReadBytes(file_), "old line\r\n");
  EXPECT_EQ(file.OpenOrCreate("aname"), 1);
  EXPECT_EQ(file.Truncate(), 1);
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(std::filesystem::file_size(file_), 0u);
}

TEST_F(KaFileTest, OpenWithoutPathShowsTheBoxWithNull) {
  cKaFile file;
  EXPECT_EQ(file.OpenOrCreate("aname"), 0);
  // The code stays 0 because no platform call has failed; the missing path alone stops the open,
  // and the box shows it as (null).
  EXPECT_EQ(file.errorCode, 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "FILE HANDLING ERROR\n\nFile: (null)\nError: Cant't open/create file");
  EXPECT_EQ(Boxes()[0].caption, "aname");

  EXPECT_EQ(file.OpenOrCreate(nullptr), 0);
  EXPECT_EQ(Boxes().size(), 1u);  // no caption, no box
}

TEST_F(KaFileTest, FailedOpenShowsThePathAndTheTextOfTheCode) {
  // The code chooses the text: 1024 has one of its own, while a sharing violation gets the general
  // one.
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {kErrorSharingViolation, "Cant't open/create file"},
      {1024, "Bad discriminator; can't use the file"},
  };
  Platform.createFile = FailingCreate;
  for (const auto& c : cases) {
    Boxes().clear();
    InjectError(c.code);
    cKaFile file;
    Name(file, file_);
    EXPECT_EQ(file.OpenOrCreate("aname"), 0);
    EXPECT_EQ(file.errorCode, c.code);
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_NE(file.path, nullptr);  // named and closed
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, BoxText(file, c.text));
  }
}

TEST_F(KaFileTest, MissingDirectoryFailsTheOpen) {
  cKaFile file;
  // Nothing creates this directory and createFile is not replaced, so the code comes from the
  // platform itself. Its value is left open and only checked to be other than 0.
  Name(file, work_ / "missing" / "a.txt");
  EXPECT_EQ(file.OpenOrCreate("aname"), 0);
  EXPECT_NE(file.errorCode, 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, BoxText(file, "Cant't open/create file"));
}

TEST_F(KaFileTest, BoxShowsAPathOfAnyLengthWhole) {
  Platform.createFile = FailingCreate;
  cKaFile file;
  // The file name has 1504 characters. With createFile faked, the platform's own length limits
  // play no part, and a box text cut to a fixed size would show in the comparison.
  Name(file, work_ / (std::string(1500, 'p') + ".txt"));
  EXPECT_EQ(file.OpenOrCreate("aname"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_GT(Boxes()[0].text.size(), 1500u);
  EXPECT_EQ(Boxes()[0].text, BoxText(file, "Cant't open/create file"));
}

TEST_F(KaFileTest, OnlyReadersMayShareAnOpenFile) {
  cKaFile writer;
  OpenEmptied(writer);
  cKaFile second;
  Name(second, file_);
  // The first object still holds its handle, which lets others read but not write, so a second
  // open for writing ends in a sharing violation.
  EXPECT_EQ(second.OpenOrCreate("aname"), 0);
  EXPECT_EQ(second.errorCode, kErrorSharingViolation);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, BoxText(second, "Cant't open/create file"));
}

TEST_F(KaFileTest, FailedWriteIsReportedOnceAndLaterLinesAreSkipped) {
  cKaFile file;
  OpenEmptied(file);
  EXPECT_EQ(file.WriteLine("line1"), 1);

  // "line2" with its line end is 7 bytes, of which the fake stores 6. The LF is lost and the file
  // ends in "line2\r". With code 0 there is no error number to show, so the box speaks of a
  // partial write.
  Platform.writeFile = ShortWrite;
  InjectError(0);
  EXPECT_EQ(file.WriteLine("line2"), 0);
  EXPECT_EQ(file.errorCode, 0u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            BoxText(file, "Can't write to file (only part of the data was written)"));
  EXPECT_EQ(Boxes()[0].caption, "aname");

  // Writing would work again from here, yet line3 must not reach the platform: after a failure the
  // object skips further lines, so no text is joined to the cut one.
  Platform.writeFile = CountingWrite;
  WriteCalls = 0;
  EXPECT_EQ(file.WriteLine("line3"), 0);
  EXPECT_EQ(WriteCalls, 0);
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(Boxes().size(), 1u);
  // What was stored before the failure is intact; nothing follows the cut line.
  EXPECT_EQ(ReadBytes(file_), "line1\r\nline2\r");
}

TEST_F(KaFileTest, ResetForTheNextRunRearmsTheReport) {
  Platform.writeFile = FailingWrite;
  InjectError(kErrorDiskFull);
  for (int run = 1; run <= 2; ++run) {
    // AFile is a global object and keeps its failed state from the first pass. Reset clears it, so
    // the second pass reports again and the boxes add up to 1 and then 2.
    AFile.Reset(0);
    OpenEmptied(AFile);
    EXPECT_EQ(AFile.WriteLine("x"), 0);
    EXPECT_EQ(AFile.errorCode, kErrorDiskFull);
    EXPECT_EQ(AFile.WriteLine("y"), 0);
    EXPECT_EQ(AFile.errorCode, kErrorDiskFull);
    AFile.Close();
    ASSERT_EQ(Boxes().size(), static_cast<size_t>(run));
    EXPECT_EQ(Boxes().back().text, BoxText(AFile, "Can't write to file (error 112: disk full)"));
  }
  // Leaves the global object nameless and without a failure for tests that run later.
  AFile.Reset(0);
}

TEST_F(KaFileTest, FailedFlushOrCloseIsReportedOnce) {
  // A failed flush alone does not change the result of Close; only a failed close makes it 0. When
  // both fail, the flush comes first and takes the single report.
  const struct {
    bool flushFails, closeFails;
    int32_t closeResult;
    const char* error;
  } cases[] = {
      {true, false, 1, "Can't flush file (error 29: write fault)"},
      {false, true, 0, "Can't close file (error 29: write fault)"},
      {true, true, 0, "Can't flush file (error 29: write fault)"},
  };
  for (const auto& c : cases) {
    Boxes().clear();
    cKaFile file;
    OpenEmptied(file);
    EXPECT_EQ(file.WriteLine("kept"), 1);
    // Swapped in only after the line has been written, so the one box below can only come from
    // Close.
    if (c.flushFails) Platform.flushFileBuffers = FailingFlush;
    if (c.closeFails) Platform.closeHandle = FailingClose;
    InjectError(kErrorWriteFault);
    EXPECT_EQ(file.Close(), c.closeResult);
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_EQ(file.Close(), 1);  // nothing left to close or report
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, BoxText(file, c.error));
    EXPECT_EQ(ReadBytes(file_), "kept\r\n");
    // The next case opens and writes before its own fault is set, so it has to start with working
    // calls and the platform's own codes.
    Platform.flushFileBuffers = CountingFlush;
    Platform.closeHandle = CountingClose;
    Platform.getLastError = Real.getLastError;
  }
}

TEST_F(KaFileTest, FailuresOfAFileOpenedWithoutCaptionShowNothing) {
  cKaFile file;
  Name(file, file_);
  // Open takes no caption, and without one the object has no box to show. Both the write and the
  // flush fail below to cover each way of reporting.
  ASSERT_EQ(file.Open(), 1);
  Platform.writeFile = FailingWrite;
  Platform.flushFileBuffers = FailingFlush;
  InjectError(kErrorDiskFull);
  EXPECT_EQ(file.WriteLine("x"), 0);
  file.Close();
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
