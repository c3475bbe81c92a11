// Shared fixture of the result-file tests: a scratch tree with a program
// directory and a working directory, message boxes recorded instead of shown,
// and the platform table restored after every test so that tests can swap
// single entries to inject faults.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/platform.h"
#include "support/strings.h"

namespace files_test {

// Gives the file tests a private directory tree and a platform table they may alter.
// FileTest::SetUp saves the table, the current directory and the program directory before it
// replaces them, and TearDown puts them back. RecordBox stores message boxes in the single list
// behind Boxes(), which SetUp empties, so a test finds only its own. A derived fixture that
// overrides SetUp or TearDown has to call the base version too.
struct RecordedBox {
  std::string text;
  std::string caption;
};

inline std::vector<RecordedBox>& Boxes() {
  static std::vector<RecordedBox> boxes;
  return boxes;
}

// Keeps the low byte of each code unit, so only characters up to 0xFF come through. Null gives an
// empty string, which is why RecordBox tests for a missing caption itself.
inline std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

inline int32_t RecordBox(const char16_t* text, const char16_t* caption, uint32_t) {
  Boxes().push_back({Narrow(text), caption != nullptr ? Narrow(caption) : "(none)"});
  return kIdOk;
}
inline int32_t SilentBeep(uint32_t) {
  return 1;
}

// A directory in the program's own path form: backslashes, ending with one.
inline std::u16string ProgramForm(const std::filesystem::path& directory) {
  std::u16string text = directory.u16string();
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  if (text.empty() || text.back() != u'\\') text += u'\\';
  return text;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Counts files and subdirectories alike, without descending into them.
inline size_t CountEntries(const std::filesystem::path& directory) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                           std::filesystem::directory_iterator()));
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Platform;
    Platform.messageBox = RecordBox;
    Platform.messageBeep = SilentBeep;
    Boxes().clear();
    savedCurrent_ = std::filesystem::current_path();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "krv-files-" + std::string(test->test_suite_name()) + "-" + test->name();
    for (char& c : name) {
      if (c == '/') c = '-';  // parameterised tests
    }
    root_ = std::filesystem::temp_directory_path() / name;
    // Files left by a run that was broken off would otherwise spoil the entry counts.
    std::filesystem::remove_all(root_);
    program_ = root_ / "prog";
    work_ = root_ / "work";
    std::filesystem::create_directories(program_);
    std::filesystem::create_directories(work_);
    // Relative names now resolve into work_ and program names into program_, so the place where a
    // file appears tells which rule was applied.
    std::filesystem::current_path(work_);
    // Cloned because AssignW replaces the string on the next line; TearDown assigns the clone back
    // before freeing it.
    savedProgramDirectory_ = StrCloneW(programDirectory.strW);
    programDirectory.AssignW(ProgramForm(program_).c_str());
  }

  void TearDown() override {
    Platform = saved_;
    programDirectory.AssignW(savedProgramDirectory_);
    StrKill(&savedProgramDirectory_);
    // Has to come before remove_all, since Windows does not delete a directory that is a process's
    // current one.
    std::filesystem::current_path(savedCurrent_);
    // With an error code argument remove_all does not throw, so a file that cannot be deleted does
    // not end the test run.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  PlatformCalls saved_{};
  std::filesystem::path savedCurrent_;
  char16_t* savedProgramDirectory_ = nullptr;
  std::filesystem::path root_, program_, work_;
};

}  // namespace files_test
