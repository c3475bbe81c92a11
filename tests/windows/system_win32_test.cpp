// The process environment and the system-call layer on Windows: the program's
// directory and name from Windows command lines and the real module path,
// system libraries with their entries, the fault-reporting exclusion, and the
// message box where no window can be shown.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/environment.h"
#include "support/platform.h"
#include "support/strings.h"
#include "support/syscalls.h"

namespace {

std::u16string U16(const char16_t* text) {
  return text ? std::u16string(text) : u"(null)";
}
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.c_str()), -1,
                              reinterpret_cast<const wchar_t*>(b.c_str()), -1, TRUE) == CSTR_EQUAL;
}

// The test program's own path from the system, and its two parts.
std::u16string ModulePath() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::u16string(reinterpret_cast<const char16_t*>(path));
}
std::u16string ModuleDirectory() {
  const std::u16string path = ModulePath();
  return path.substr(0, path.find_last_of(u"\\:") + 1);
}
std::u16string ModuleFileName() {
  const std::u16string path = ModulePath();
  return path.substr(path.find_last_of(u"\\:") + 1);
}

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

const char16_t* GivenCommandLine = nullptr;
const char16_t* GivenCommandLineCall() {
  return GivenCommandLine;
}

// Restores the platform table and the environment after tests that swap the
// command line.
class EnvironmentWin32Test : public testing::Test {
 protected:
  void SetUp() override { saved_ = Platform; }
  void TearDown() override {
    Platform = saved_;
    FillProcessEnvironment();
  }
  static void UseCommandLine(const char16_t* commandLine) {
    GivenCommandLine = commandLine;
    Platform.getCommandLine = GivenCommandLineCall;
  }

  PlatformCalls saved_{};
};

TEST_F(EnvironmentWin32Test, SplitsWindowsCommandLines) {
  struct Case {
    const char16_t* commandLine;
    const char16_t* directory;
    const char16_t* fileName;
  };
  const Case cases[] = {
      {u"\"C:\\Program Files\\KRV\\krv.exe\" -x", u"C:\\Program Files\\KRV\\", u"krv.exe"},
      {u"  C:\\Tools\\my.krv.exe a b", u"C:\\Tools\\", u"my.krv.exe"},
      {u"\"D:\\krv.exe\"", u"D:\\", u"krv.exe"},
      {u"C:krv.exe", u"C:", u"krv.exe"},
      {u"\\\\server\\share\\krv.exe\targ", u"\\\\server\\share\\", u"krv.exe"},
      {u"C:/Tools/krv.exe", u"C:", u"/Tools/krv.exe"},
      {u"\"C:\\Tools\\unterminated quote", u"C:\\Tools\\", u"unterminated quote"},
  };
  for (const Case& c : cases) {
    UseCommandLine(c.commandLine);
    char16_t* fileName = nullptr;
    char16_t* directory = nullptr;
    char16_t* copy = SplitCommandLine(nullptr, &fileName, &directory);
    EXPECT_EQ(U16(directory), c.directory) << Wide(c.commandLine);
    EXPECT_EQ(U16(fileName), c.fileName) << Wide(c.commandLine);
    StrKill(&directory);
    StrKill(&copy);
  }
}

// The real command line and the real module path name the same program.
TEST_F(EnvironmentWin32Test, RealCommandLineGivesTheProgramsPlace) {
  FillProcessEnvironment();
  const std::u16string directory = U16(programDirectory.strW);
  ASSERT_GE(directory.size(), 3u);
  EXPECT_EQ(directory[1], u':') << Wide(directory);
  EXPECT_EQ(directory.back(), u'\\') << Wide(directory);
  EXPECT_TRUE(SameIgnoringCase(directory, ModuleDirectory())) << Wide(directory);
  EXPECT_TRUE(SameIgnoringCase(U16(programFileName.strW), u"krv_windows_tests.exe"));
}

TEST_F(EnvironmentWin32Test, DirectoryFromTheModulePathWhenTheCommandLineHasNone) {
  UseCommandLine(u"krv.exe a b");
  FillProcessEnvironment();
  EXPECT_EQ(U16(programFileName.strW), u"krv.exe");
  EXPECT_EQ(U16(programDirectory.strW), ModuleDirectory());
  const std::u16string directory = ModuleDirectory();
  EXPECT_EQ(std::string(programDirectory.strA), std::string(directory.begin(), directory.end()));
}

TEST(ModulePathWin32Test, QueriesMatchTheSystem) {
  char16_t* path = QueryModulePath(nullptr);
  char16_t* directory = QueryModuleDirectory();
  char16_t* fileName = QueryModuleFileName();
  EXPECT_EQ(U16(path), ModulePath());
  EXPECT_EQ(U16(directory), ModuleDirectory());
  EXPECT_EQ(U16(fileName), ModuleFileName());
  StrKill(&path);
  StrKill(&directory);
  StrKill(&fileName);
  // A module of the process other than the program.
  char16_t* kernel = QueryModulePath(GetModuleHandleW(L"kernel32.dll"));
  EXPECT_TRUE(
      SameIgnoringCase(U16(kernel).substr(U16(kernel).find_last_of(u'\\') + 1), u"kernel32.dll"))
      << Wide(U16(kernel));
  StrKill(&kernel);
}

// The fault-reporting library is the system's own, from the system directory.
TEST(LibrariesWin32Test, FaultReportingLibraryAndEntry) {
  void* library = LoadDll("faultrep");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(FindDllEntry(library, "AddERExcludedApplicationW"), nullptr);
  EXPECT_EQ(FindDllEntry(library, "NoSuchEntry"), nullptr);
  char16_t* path = QueryModulePath(library);
  wchar_t system[MAX_PATH + 1] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::u16string expected =
      std::u16string(reinterpret_cast<const char16_t*>(system)) + u"\\faultrep.dll";
  EXPECT_TRUE(SameIgnoringCase(U16(path), expected)) << Wide(U16(path));
  StrKill(&path);
  EXPECT_NE(FreeDll(&library), 0);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(LoadDll("krv-no-such-library"), nullptr);
}

// LoadDll takes system libraries only: a library next to the program is not
// found by its base name. FindDllEntry finds an entry that only the
// underscore form names.
TEST(LibrariesWin32Test, NoLibraryFromTheProgramsDirectoryAndUnderscoreEntry) {
  const std::wstring probe = Wide(ModuleDirectory()) + L"krv_export_probe.dll";
  ASSERT_NE(GetFileAttributesW(probe.c_str()), INVALID_FILE_ATTRIBUTES);
  void* notLoaded = LoadDll("krv_export_probe");
  EXPECT_EQ(notLoaded, nullptr);
  FreeDll(&notLoaded);

  void* library = LoadLibraryW(probe.c_str());
  ASSERT_NE(library, nullptr);
  using Entry = int32_t (*)();
  const auto entry = reinterpret_cast<Entry>(FindDllEntry(library, "KrvUnderscoreEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), 42);
  EXPECT_NE(FreeDll(&library), 0);
}

// A faultrep.dll planted next to krv.exe never runs: the program asks for the
// system's library at start-up. The planted copy leaves a trace when loaded.
TEST(LibrariesWin32Test, PlantedFaultReportingLibraryNeverRuns) {
  namespace fs = std::filesystem;
  const fs::path tests(Wide(ModuleDirectory()));
  const fs::path scratch =
      fs::temp_directory_path() / ("krv-planted-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  fs::copy_file(tests / reinterpret_cast<const wchar_t*>(KRV_EXE_FROM_TESTS), scratch / "krv.exe");
  fs::copy_file(tests / "planted" / "faultrep.dll", scratch / "faultrep.dll");
  const fs::path trace = scratch / "faultrep-ran.txt";

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE none =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(none, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = none;
  std::wstring commandLine = L"\"" + (scratch / "krv.exe").wstring() + L"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(none);
  EXPECT_EQ(exitCode, 0u);  // the input ended at the menu
  EXPECT_FALSE(fs::exists(trace));

  // The planted copy does leave its trace when it is loaded.
  HMODULE planted = LoadLibraryW((scratch / "faultrep.dll").c_str());
  ASSERT_NE(planted, nullptr);
  FreeLibrary(planted);
  EXPECT_TRUE(fs::exists(trace));
  std::error_code error;
  fs::remove_all(scratch, error);
  EXPECT_FALSE(fs::exists(scratch)) << error.message();
}

// The exclusion lands in the registry list that the fault reporting reads.
// Writing there needs administrator rights on Windows itself.
TEST(LibrariesWin32Test, ExclusionFromErrorReporting) {
  const wchar_t* kKey = L"Software\\Microsoft\\PCHealth\\ErrorReporting\\ExclusionList";
  const wchar_t* kName = L"krv-exclusion-probe.exe";
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kName);
  ExcludeFromErrorReporting(reinterpret_cast<const char16_t*>(kName));
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kName, RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS && !RunningUnderWine()) {
    GTEST_SKIP() << "the exclusion list is not writable here";
  }
  ASSERT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kName);
}

// Without a display the box cannot be shown: the call fails at once.
TEST(MessageBoxWin32Test, NoDisplayMeansNoBox) {
  if (!RunningUnderWine() || GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) != 0) {
    GTEST_SKIP() << "a real box would wait for a click";
  }
  EXPECT_EQ(Platform.messageBox(u"text", u"caption", kMbTaskModal | kMbIconError), 0);
  EXPECT_EQ(ShowMessageBox(MSG_ERROR, "Cant't open/create file", "FILE HANDLING ERROR"), -1);
  EXPECT_EQ(MessageBoxKindW(MSG_QUESTION, nullptr, nullptr), -1);
}

}  // namespace
