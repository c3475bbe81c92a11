// The POSIX platform layer where it differs from Windows underneath: the
// advisory lock seen from another process, the console message box on
// standard error, the console operations without a terminal, the broken
// standard output, descriptors above the standard streams, the command line,
// the paths at the boundary and the errno mapping. Jobs that need streams of
// their own run in a child process (RunChildJob).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/memory.h"
#include "support/platform.h"
#include "tests/modules/faults.h"
#include "tests/modules/posix_child.h"

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// This program's path in POSIX form.
std::string ProgramPath() {
  std::string path = std::string(programDirectory.strA) + programFileName.strA;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// ---- Child jobs ----

int OpenExpectingSharingViolation(const std::string& name) {
  PlatformHandle file = Platform.createFile(Wide(name).c_str());
  if (file != InvalidPlatformHandle()) return 1;
  return Platform.getLastError() == kErrorSharingViolation ? 0 : 2;
}

int OpenExpectingSuccess(const std::string& name) {
  PlatformHandle file = Platform.createFile(Wide(name).c_str());
  if (file == InvalidPlatformHandle()) return 1;
  return Platform.closeHandle(file) == 1 ? 0 : 2;
}

// With standard input, output and error redirected: the boxes answer at once.
int ShowBoxes(const std::string&) {
  int failures = 0;
  const uint32_t error = 0x52010, question = 0x52024, questionCancel = 0x52023;
  Platform.messageBeep(error);
  failures += Platform.messageBox(u"Cant't open/create file\nC:\\dir\\run1.txt",
                                  u"FILE HANDLING ERROR", error) != kIdOk;
  failures += Platform.messageBox(u"Replace it?", nullptr, question) != kIdNo;
  failures += Platform.messageBox(u"Replace it?", u"Q", questionCancel) != kIdCancel;
  std::u16string longText = u"long:" + std::u16string(5000, u'x') + u":end";
  failures += Platform.messageBox(longText.c_str(), u"LONG", error) != kIdOk;
  Platform.clearScreen();
  Platform.clearToEndOfLine();
  Platform.waitKey();
  failures += Platform.stdoutIsTerminal() != 0;
  failures += Platform.stderrIsTerminal() != 0;
  std::fflush(stdout);
  return failures;
}

// On a terminal (a pseudo-terminal whose keys are x n y q w): the boxes wait
// for their keys, ignoring keys that are no button.
int AnswerBoxesByKey(const std::string&) {
  int failures = 0;
  failures += Platform.stdoutIsTerminal() != 1;
  Platform.clearScreen();
  Platform.messageBeep(0x52024);
  failures += (Platform.messageBox(u"Replace?", u"Q1", 0x52024) != kIdNo) << 1;
  failures += (Platform.messageBox(u"Replace?", u"Q2", 0x52023) != kIdYes) << 2;
  failures += (Platform.messageBox(u"Done", u"I", 0x52040) != kIdOk) << 3;
  failures += (Platform.stderrIsTerminal() != 1) << 4;
  Platform.waitKey();
  std::fflush(stdout);
  return failures;
}

int WaitForKey(const std::string&) {
  Platform.waitKey();
  return 0;
}

// Standard output is a pipe whose reader has gone.
int WriteToBrokenPipe(const std::string& marker) {
  PlatformStartup();
  std::string block(1 << 16, 'x');
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) {
    failed = std::fwrite(block.data(), 1, block.size(), stdout) != block.size() ||
             std::fflush(stdout) != 0;
  }
  std::ofstream(marker) << (failed ? "failed write" : "no failure");
  return 0;
}

// Standard input closed: the next descriptor would be 0.
int OpenWithStdinClosed(const std::string& name) {
  std::fclose(stdin);
  PlatformHandle file = Platform.createFile(Wide(name).c_str());
  if (file == InvalidPlatformHandle()) return 1;
  bool above = reinterpret_cast<std::intptr_t>(file) > 2;
  Platform.closeHandle(file);
  return above ? 0 : 2;
}

// Under a file-size limit of 1024 bytes, after the program's start-up: writes
// of 300 bytes until one fails, which must leave whole writes only.
int WriteBeyondTheSizeLimit(const std::string& name) {
  PlatformStartup();
  PlatformHandle file = Platform.createFile(Wide(name).c_str());
  if (file == InvalidPlatformHandle()) return 1;
  std::string block(300, 'x');
  uint32_t written = 0;
  int writes = 0;
  while (writes < 10 && Platform.writeFile(file, block.data(), 300, &written) == 1) ++writes;
  uint32_t error = Platform.getLastError();
  Platform.closeHandle(file);
  if (writes != 3 || written != 0) return 2;
  if (fs::file_size(name) != 900) return 3;
  return error == kErrorFileTooLarge ? 0 : 4;
}

int PrintCommandLine(const std::string&) {
  for (const char16_t* p = Platform.getCommandLine(); *p; ++p) std::putchar(*p & 0xFF);
  return 0;
}

// Creates the file argument in the program's directory and prints the
// program's file name.
int CreateInProgramDirectory(const std::string& name) {
  std::u16string path = std::u16string(programDirectory.strW) + Wide(name);
  PlatformHandle file = Platform.createFile(path.c_str());
  if (file == InvalidPlatformHandle()) return 1;
  Platform.closeHandle(file);
  std::fputs(programFileName.strA, stdout);
  return 0;
}

struct ChildJob {
  const char* name;
  int (*run)(const std::string& argument);
};

constexpr ChildJob kChildJobs[] = {
    {"open-shared", OpenExpectingSharingViolation},
    {"open-free", OpenExpectingSuccess},
    {"boxes", ShowBoxes},
    {"box-keys", AnswerBoxesByKey},
    {"wait-key", WaitForKey},
    {"broken-pipe", WriteToBrokenPipe},
    {"stdin-closed", OpenWithStdinClosed},
    {"command-line", PrintCommandLine},
    {"program-directory", CreateInProgramDirectory},
    {"size-limit", WriteBeyondTheSizeLimit},
};

// setUp runs in the child's shell first (limits, ignored signals).
int StartProgram(const std::string& program, const std::string& job, const std::string& argument,
                 const std::string& redirections, const std::string& setUp = "") {
  std::string command = setUp + " KRV_CHILD=" + job + " " + Quoted(program) + " " +
                        Quoted(argument) + " " + redirections;
  return std::system(command.c_str());
}

// ---- Tests ----

class PosixFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(kDir); }
  void TearDown() override { fs::remove_all(kDir); }
  static constexpr char kDir[] = "krv_posix_files";
};

TEST_F(PosixFileTest, LockHoldsAgainstOtherProcessesButNotReaders) {
  fs::create_directory(kDir);
  const std::string name = std::string(kDir) + "/held.txt";
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\held.txt");
  ASSERT_NE(file, InvalidPlatformHandle());
  uint32_t written = 0;
  ASSERT_EQ(Platform.writeFile(file, "line\r\n", 6, &written), 1);
  EXPECT_EQ(StartChild("open-shared", name, ""), 0);
  EXPECT_EQ(ReadFile(name), "line\r\n");  // a reader takes no lock
  EXPECT_EQ(std::system(("cat " + Quoted(name) + " > /dev/null").c_str()), 0);
  EXPECT_EQ(Platform.closeHandle(file), 1);
  EXPECT_EQ(StartChild("open-free", name, ""), 0);
}

// Whether a read lease can be placed on a file in directory: how the layer
// tells that a file is open for writing elsewhere.
bool LeasesWork(const std::string& directory) {
  const std::string probe = directory + "/lease-probe";
  std::ofstream(probe).close();
  int fd = open(probe.c_str(), O_RDONLY);
  bool placed = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (placed) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) close(fd);
  fs::remove(probe);
  return placed;
}

// Another process holding the file open, as a shell does with exec: a writer
// that takes no lock refuses the open, a reader does not.
TEST_F(PosixFileTest, WriterWithoutALockRefusesTheOpenAReaderDoesNot) {
  fs::create_directory(kDir);
  if (!LeasesWork(kDir)) GTEST_SKIP() << "no file leases here";
  const std::string name = std::string(kDir) + "/held.txt", pidFile = std::string(kDir) + "/pid";
  struct Case {
    const char* redirection;
    bool refused;
  };
  for (const Case& c : {Case{"3>>", true}, Case{"3<", false}}) {
    SCOPED_TRACE(c.redirection);
    std::ofstream(name, std::ios::binary) << "kept\r\n";
    const std::string holder =
        "exec " + std::string(c.redirection) + Quoted(name) + "; exec sleep 30";
    ASSERT_EQ(std::system(("sh -c " + Quoted(holder) + " & echo $! > " + Quoted(pidFile)).c_str()),
              0);
    const std::string pid = ReadFile(pidFile).substr(0, ReadFile(pidFile).find('\n'));
    // Descriptor 3 may be inherited before the shell opens the file on it.
    const std::string held = "/proc/" + pid + "/fd/3";
    const fs::path target = fs::absolute(name);
    std::error_code error;
    for (int wait = 0; wait < 200 && fs::read_symlink(held, error) != target; ++wait) {
      std::system("sleep 0.01");
    }
    ASSERT_EQ(fs::read_symlink(held, error), target);
    PlatformHandle file = Platform.createFile(u"krv_posix_files\\held.txt");
    EXPECT_EQ(file == InvalidPlatformHandle(), c.refused);
    if (c.refused) {
      EXPECT_EQ(Platform.getLastError(), kErrorSharingViolation);
    }
    if (file != InvalidPlatformHandle()) Platform.closeHandle(file);
    std::system(("kill " + pid).c_str());
    for (int wait = 0; wait < 200 && fs::exists(held, error); ++wait) std::system("sleep 0.01");
    EXPECT_EQ(ReadFile(name), "kept\r\n");
  }
  // Once the writer is gone the file opens again.
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\held.txt");
  EXPECT_NE(file, InvalidPlatformHandle());
  Platform.closeHandle(file);
}

TEST_F(PosixFileTest, BackslashesBecomeSlashesAtTheBoundary) {
  fs::create_directories(std::string(kDir) + "/sub");
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\sub\\f.txt");
  ASSERT_NE(file, InvalidPlatformHandle());
  Platform.closeHandle(file);
  EXPECT_TRUE(fs::exists(std::string(kDir) + "/sub/f.txt"));

  char16_t full[4096];
  uint32_t length = Platform.getFullPathName(u"krv_posix_files\\sub\\f.txt", 4096, full);
  ASSERT_GT(length, 0u);
  std::string expected = (fs::current_path() / kDir / "sub" / "f.txt").string();
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(std::u16string(full, length), Wide(expected));
  EXPECT_EQ(Platform.deleteFile(full), 1);
  EXPECT_FALSE(fs::exists(std::string(kDir) + "/sub/f.txt"));
}

// A backslash in a directory's name is no separator: it comes from the
// system as a unit of its own and goes back as the backslash byte.
TEST_F(PosixFileTest, BackslashInASystemNameStaysInTheName) {
  const fs::path inner = fs::path(kDir) / "a\\b";
  fs::create_directories(inner);
  fs::create_directories(fs::path(kDir) / "a" / "b");  // where a separator would lead
  const fs::path saved = fs::current_path();
  fs::current_path(inner);
  char16_t full[4096];
  const uint32_t length = Platform.getFullPathName(u"f.txt", 4096, full);
  fs::current_path(saved);
  ASSERT_GT(length, 0u);
  const std::u16string path(full, length);
  const std::u16string tail =
      u"\\krv_posix_files\\a\xF05C"
      u"b\\f.txt";
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  PlatformHandle file = Platform.createFile(full);
  ASSERT_NE(file, InvalidPlatformHandle());
  EXPECT_EQ(Platform.closeHandle(file), 1);
  EXPECT_TRUE(fs::exists(inner / "f.txt"));
  EXPECT_FALSE(fs::exists(fs::path(kDir) / "a" / "b" / "f.txt"));
}

TEST_F(PosixFileTest, ErrnoMapping) {
  fs::create_directory(kDir);
  std::ofstream(std::string(kDir) + "/plain") << "x";
  struct Case {
    std::u16string name;
    uint32_t code;
  };
  const Case cases[] = {
      {u"krv_posix_files\\" + std::u16string(300, u'n'), kErrorFilenameExcedRange},
      {u"krv_posix_files\\plain\\inner", kErrorPathNotFound},  // a file used as a directory
      {u"krv_posix_files\\missing\\inner", kErrorPathNotFound},
      {u"krv_posix_files", kErrorAccessDenied},  // a directory
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform.createFile(c.name.c_str()), InvalidPlatformHandle());
    EXPECT_EQ(Platform.getLastError(), c.code) << c.name.size();
  }
  EXPECT_EQ(Platform.deleteFile(u"krv_posix_files"), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorAccessDenied);
  EXPECT_EQ(Platform.deleteFile(u"krv_posix_files\\gone"), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorFileNotFound);
  // A device takes no lock, so a second writer may open it too.
  PlatformHandle full = Platform.createFile(u"\\dev\\full");
  ASSERT_NE(full, InvalidPlatformHandle());
  PlatformHandle again = Platform.createFile(u"\\dev\\full");
  EXPECT_NE(again, InvalidPlatformHandle());
  uint32_t written = 9;
  EXPECT_EQ(Platform.writeFile(full, "x", 1, &written), 0);
  EXPECT_EQ(Platform.getLastError(), kErrorDiskFull);
  EXPECT_EQ(written, 0u);
  Platform.closeHandle(again);
  Platform.closeHandle(full);
  EXPECT_EQ(Platform.closeHandle(nullptr), 0);  // never a standard stream
  EXPECT_EQ(Platform.getLastError(), kErrorInvalidHandle);
}

TEST_F(PosixFileTest, PipeTakesWritesWhileItsReaderKeepsUp) {
  fs::create_directory(kDir);
  const std::string pipe = std::string(kDir) + "/pipe", copy = std::string(kDir) + "/copy";
  ASSERT_EQ(std::system(("mkfifo " + Quoted(pipe)).c_str()), 0);
  ASSERT_EQ(std::system(("timeout 20 cat " + Quoted(pipe) + " > " + Quoted(copy) + " &").c_str()),
            0);
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\pipe");
  ASSERT_NE(file, InvalidPlatformHandle());
  const std::string block(4000, 'p');
  uint32_t written = 0;
  for (int i = 0; i < 100; ++i) {  // far more than the pipe holds
    ASSERT_EQ(Platform.writeFile(file, block.data(), 4000, &written), 1) << i;
  }
  EXPECT_EQ(Platform.closeHandle(file), 1);
  // cat ends once the last writer is gone.
  std::error_code error;
  for (int wait = 0; wait < 100 && fs::file_size(copy, error) != 400000; ++wait) {
    std::system("sleep 0.05");
  }
  EXPECT_EQ(fs::file_size(copy, error), 400000u);
}

TEST_F(PosixFileTest, PipeNobodyReadsFailsInsteadOfBlocking) {
  fs::create_directory(kDir);
  ASSERT_EQ(std::system("mkfifo krv_posix_files/pipe"), 0);
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\pipe");
  ASSERT_NE(file, InvalidPlatformHandle());
  const std::string block(4000, 'p');
  uint32_t written = 0;
  int writes = 0;
  while (writes < 100 && Platform.writeFile(file, block.data(), 4000, &written) == 1) ++writes;
  EXPECT_LT(writes, 100);
  EXPECT_EQ(Platform.getLastError(), kErrorWriteFault);
  EXPECT_EQ(Platform.closeHandle(file), 1);
}

// Another process may delete, replace or cut the open file (the lock binds
// only those who ask for it); the close then fails with the code Windows
// gives a file changed from outside.
TEST_F(PosixFileTest, CloseTellsOfAFileTakenAway) {
  fs::create_directory(kDir);
  const std::string name = std::string(kDir) + "/taken.txt";
  const std::string block(6000, 'b');  // more than a block, so a cut leaves a hole
  const struct {
    const char* what;
    void (*takeAway)(const std::string& name);
    bool writeAfter;  // the run goes on writing after the other process acted
    uint32_t code;
  } cases[] = {
      {"untouched", [](const std::string&) {}, true, kErrorNone},
      {"deleted", [](const std::string& n) { fs::remove(n); }, true, kErrorFileInvalid},
      {"moved away", [](const std::string& n) { fs::rename(n, n + ".old"); }, false,
       kErrorFileInvalid},
      {"replaced",
       [](const std::string& n) {
         std::ofstream(n + ".new") << "other";
         fs::rename(n + ".new", n);
       },
       true, kErrorFileInvalid},
      {"cut at the end", [](const std::string& n) { fs::resize_file(n, 10); }, false,
       kErrorFileInvalid},
      {"cut and written on", [](const std::string& n) { fs::resize_file(n, 0); }, true,
       kErrorFileInvalid},
  };
  for (const auto& c : cases) {
    PlatformHandle file = Platform.createFile(Wide(name).c_str());
    ASSERT_NE(file, InvalidPlatformHandle()) << c.what;
    uint32_t written = 0;
    ASSERT_EQ(Platform.setEndOfFile(file), 1);
    ASSERT_EQ(Platform.writeFile(file, block.data(), 6000, &written), 1) << c.what;
    c.takeAway(name);
    if (c.writeAfter) {
      ASSERT_EQ(Platform.writeFile(file, block.data(), 6000, &written), 1) << c.what;
    }
    EXPECT_EQ(Platform.flushFileBuffers(file), 1) << c.what;
    EXPECT_EQ(Platform.closeHandle(file), c.code == kErrorNone ? 1 : 0) << c.what;
    if (c.code != kErrorNone) {
      EXPECT_EQ(Platform.getLastError(), c.code) << c.what;
    }
    fs::remove_all(kDir);
    fs::create_directory(kDir);
  }
}

// Only a file has stable storage to flush to; a device or a pipe that took
// every write has nothing left to fail on.
TEST_F(PosixFileTest, DevicesAndPipesHaveNothingToFlush) {
  fs::create_directory(kDir);
  fs::create_symlink("/dev/null", std::string(kDir) + "/null.txt");
  ASSERT_EQ(std::system("mkfifo krv_posix_files/pipe"), 0);
  for (const char16_t* name : {u"krv_posix_files\\null.txt", u"krv_posix_files\\pipe"}) {
    PlatformHandle file = Platform.createFile(name);
    ASSERT_NE(file, InvalidPlatformHandle());
    uint32_t written = 0;
    EXPECT_EQ(Platform.setEndOfFile(file), 1);
    EXPECT_EQ(Platform.writeFile(file, "line\r\n", 6, &written), 1);
    EXPECT_EQ(Platform.flushFileBuffers(file), 1);
    EXPECT_EQ(Platform.closeHandle(file), 1);
  }
  PlatformHandle file = Platform.createFile(u"krv_posix_files\\plain.txt");
  ASSERT_NE(file, InvalidPlatformHandle());
  EXPECT_EQ(Platform.flushFileBuffers(file), 1);
  EXPECT_EQ(Platform.closeHandle(file), 1);
  EXPECT_EQ(Platform.flushFileBuffers(file), 0);  // closed: no file left to flush
  EXPECT_EQ(Platform.getLastError(), kErrorInvalidHandle);
}

// As on Windows, a directory longer than 246 characters takes no temporary
// name; one of 246 gives a name that fits.
TEST_F(PosixFileTest, TempNameThatWouldNotFitFails) {
  std::u16string directory = u"\\" + std::u16string(kLongestTempDirectory, u'd');
  char16_t name[kPlatformMaxPath];
  EXPECT_EQ(Platform.getTempFileName(directory.c_str(), u"~KA", 0, name), 0u);
  EXPECT_EQ(Platform.getLastError(), kErrorBufferOverflow);
  directory.pop_back();
  EXPECT_EQ(Platform.getTempFileName(directory.c_str(), u"~KA", 0xFFFF, name), 0xFFFFu);
  EXPECT_EQ(std::u16string(name), directory + u"\\~KAFFFF.TMP");
}

TEST_F(PosixFileTest, DescriptorsStayAboveTheStandardStreams) {
  fs::create_directory(kDir);
  EXPECT_EQ(StartChild("stdin-closed", std::string(kDir) + "/f.txt", ""), 0);
}

TEST_F(PosixFileTest, BoxOnStandardErrorWithoutATerminal) {
  fs::create_directory(kDir);
  const std::string out = std::string(kDir) + "/out", err = std::string(kDir) + "/err";
  ASSERT_EQ(StartChild("boxes", "", "< /dev/null > " + Quoted(out) + " 2> " + Quoted(err)), 0);
  std::string shown = ReadFile(err);
  const std::string rule = "+" + std::string(60, '-') + "\n";
  EXPECT_NE(shown.find(rule + "| FILE HANDLING ERROR\n" + rule +
                       "| Cant't open/create file\n| C:/dir/run1.txt\n" + rule),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("| Error\n" + rule + "| Replace it?\n"), std::string::npos);
  EXPECT_NE(shown.find("| long:" + std::string(5000, 'x') + ":end\n"), std::string::npos);
  EXPECT_EQ(shown.find('\a'), std::string::npos);     // no beep into a file
  EXPECT_EQ(shown.find("press"), std::string::npos);  // no key to press
  EXPECT_EQ(ReadFile(out), "");                       // no console controls either
}

TEST_F(PosixFileTest, BoxOnATerminalWaitsForItsButtons) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
  fs::create_directory(kDir);
  const std::string out = std::string(kDir) + "/out";
  // script(1) runs the child on a pseudo-terminal fed with the keys.
  std::string child = "TERM=xterm KRV_CHILD=box-keys " + Quoted(ProgramPath());
  std::string command =
      "printf 'xnyqw' | script -qec " + Quoted(child) + " /dev/null > " + Quoted(out);
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::string shown = ReadFile(out);
  EXPECT_NE(shown.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_NE(shown.find("| Q1"), std::string::npos);
  EXPECT_NE(shown.find("[Y]es / [N]o "), std::string::npos);
  EXPECT_NE(shown.find("[Y]es / [N]o / [C]ancel"), std::string::npos);
  EXPECT_NE(shown.find("[press any key]"), std::string::npos);
  EXPECT_NE(shown.find('\a'), std::string::npos);
}

TEST_F(PosixFileTest, CtrlCWhileWaitingForAKeyRestoresTheTerminal) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
  fs::create_directory(kDir);
  const std::string out = std::string(kDir) + "/out";
  // The shell survives the interrupt and shows the terminal's mode after the
  // child has been ended by it.
  const std::string script = std::string(kDir) + "/wait.sh";
  std::ofstream(script) << "trap : INT\nKRV_CHILD=wait-key " << Quoted(ProgramPath())
                        << "\necho status $?\nstty -a\n";
  std::string command = "(sleep 1; printf '\\003') | script -qec " + Quoted("sh " + script) +
                        " /dev/null > " + Quoted(out);
  std::system(command.c_str());
  std::string shown = ReadFile(out);
  EXPECT_NE(shown.find("status 130"), std::string::npos) << shown;  // ended by SIGINT
  EXPECT_NE(shown.find(" icanon"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" echo "), std::string::npos) << shown;
}

TEST_F(PosixFileTest, BrokenStandardOutputIsAFailedWrite) {
  fs::create_directory(kDir);
  const std::string marker = std::string(kDir) + "/marker";
  StartChild("broken-pipe", marker, "| true");
  EXPECT_EQ(ReadFile(marker), "failed write");
}

TEST_F(PosixFileTest, WriteCutByTheSizeLimitIsTakenBack) {
  fs::create_directory(kDir);
  // ulimit -f counts blocks of 512 bytes in the POSIX shell. The signal for
  // the limit keeps its default action, which would end the child.
  EXPECT_EQ(StartProgram(ProgramPath(), "size-limit", std::string(kDir) + "/limited.txt", "",
                         "trap - XFSZ; ulimit -f 2;"),
            0);
}

TEST_F(PosixFileTest, CommandLineQuotesAProgramPathWithASpace) {
  const std::string spaced = std::string(kDir) + "/with space";
  fs::create_directories(spaced);
  const fs::path copy = fs::absolute(spaced) / "krv_copy";
  fs::copy_file(ProgramPath(), copy);
  const std::string out = std::string(kDir) + "/out";
  ASSERT_EQ(StartProgram(copy.string(), "command-line", "a b", "> " + Quoted(out)), 0);
  std::string expected = copy.string();
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(ReadFile(out), "\"" + expected + "\" \"a b\"");
}

// On POSIX only '/' separates the program's own path: a backslash and a colon
// are parts of its names.
TEST_F(PosixFileTest, ProgramPathSplitOnlyAtSlashes) {
  const fs::path directory = fs::absolute(kDir) / "a\\b:c";
  fs::create_directories(directory);
  fs::copy_file(ProgramPath(), directory / "krv:copy");
  const std::string out = std::string(kDir) + "/out";
  ASSERT_EQ(StartProgram((directory / "krv:copy").string(), "program-directory", "made.txt",
                         "> " + Quoted(out)),
            0);
  EXPECT_EQ(ReadFile(out), "krv:copy");
  EXPECT_TRUE(fs::exists(directory / "made.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 2);
}

__attribute__((no_sanitize("address", "undefined"))) void WritesThroughNull(void* arg) {
  int* volatile target = static_cast<int*>(arg);
  *target = 1;
}

void OtherHandler(int) {}

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

TEST(PosixGuardTest, GuardPutsBackTheHandlersAndTheAlternateStackItFound) {
  for (int signalNumber : kGuardedSignals) std::signal(signalNumber, OtherHandler);
  static char ownStack[64 * 1024];
  stack_t own = {};
  own.ss_sp = ownStack;
  own.ss_size = sizeof ownStack;
  stack_t before;
  ASSERT_EQ(sigaltstack(&own, &before), 0);
  uint64_t sum = 0;
  EXPECT_EQ(Except(WritesThroughNull, nullptr), 1);
  EXPECT_EQ(Except(Traps, nullptr), 1);
  EXPECT_EQ(Except([](void*) { throw 1; }, nullptr), 1);
  EXPECT_EQ(Except([](void*) {}, nullptr), 0);
  stack_t after;
  ASSERT_EQ(sigaltstack(nullptr, &after), 0);
  EXPECT_EQ(after.ss_sp, own.ss_sp);
  EXPECT_EQ(after.ss_size, own.ss_size);
  sigaltstack(&before, nullptr);
  // Without an alternate stack of its own the thread has none afterwards.
  std::thread([&] {
    stack_t none;
    sigaltstack(nullptr, &none);
    EXPECT_EQ(Except(RecursesWithoutEnd, &sum), 1);
    stack_t left;
    sigaltstack(nullptr, &left);
    EXPECT_EQ(left.ss_flags & SS_DISABLE, none.ss_flags & SS_DISABLE);
    EXPECT_EQ(left.ss_sp, none.ss_sp);
  }).join();
  for (int signalNumber : kGuardedSignals) {
    EXPECT_EQ(std::signal(signalNumber, SIG_DFL), OtherHandler) << signalNumber;
  }
}

// Threads fault through their own guards at the same time, stack overflows
// among the faults; each call ends with 1 in its own thread.
TEST(PosixGuardTest, GuardsOfSeveralThreadsAtOnce) {
  constexpr int kThreads = 4, kRounds = 20;
  struct sigaction before;
  sigaction(SIGSEGV, nullptr, &before);
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ended] {
      uint64_t sum = 0;
      for (int round = 0; round < kRounds; ++round) {
        ended += Except(WritesThroughNull, nullptr);
        ended += Except(Traps, nullptr);
        ended += Except(RecursesWithoutEnd, &sum);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ended.load(), kThreads * kRounds * 3);
  struct sigaction after;
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);  // the guard's handler is gone
  EXPECT_EQ(after.sa_flags, before.sa_flags);
}

sigjmp_buf processJump;
void ProcessHandler(int) {
  siglongjmp(processJump, 1);
}

// While a worker thread is inside a guarded call, a fault of the main thread
// is no fault of that call: it reaches the handler the process had before.
TEST(PosixGuardTest, FaultOfAnotherThreadReachesTheProcessHandler) {
  struct sigaction own = {};
  own.sa_handler = ProcessHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGSEGV, &own, &saved), 0);
  std::atomic<int> stage{0};
  int32_t workerResult = -1;
  std::thread worker([&] {
    workerResult = Except(
        [](void* arg) {
          auto* shared = static_cast<std::atomic<int>*>(arg);
          shared->store(1);
          while (shared->load() != 2) std::this_thread::yield();
        },
        &stage);
  });
  while (stage.load() != 1) std::this_thread::yield();
  volatile bool reached = false;
  if (sigsetjmp(processJump, 1) == 0) {
    WritesThroughNull(nullptr);
  } else {
    reached = true;
  }
  stage.store(2);
  worker.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(workerResult, 0);
  sigaction(SIGSEGV, &saved, nullptr);
}

}  // namespace

int RunChildJob(const std::string& job, const std::string& argument) {
  for (const ChildJob& row : kChildJobs) {
    if (job == row.name) return row.run(argument);
  }
  return 100;
}

int StartChild(const std::string& job, const std::string& argument,
               const std::string& redirections) {
  return StartProgram(ProgramPath(), job, argument, redirections);
}
