// The console operations of the Win32 layer: without a console they leave the
// output alone and return at once; on a console (a child process inside a
// pseudo console) they clear the line end and the window, and the key wait
// takes one key press from the console input without touching standard input.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/platform.h"
#include "tests/windows/console_child.h"

namespace {

// Each check of the child sets its bit when it fails.
struct ConsoleCheck {
  const char* name;
  bool (*run)(HANDLE out, HANDLE in);
};

std::wstring ReadCells(HANDLE out, SHORT x, SHORT y, DWORD count) {
  std::wstring cells(count, L'?');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(out, cells.data(), count, COORD{x, y}, &read);
  cells.resize(read);
  return cells;
}

COORD Cursor(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  return info.dwCursorPosition;
}

void WriteAt(HANDLE out, SHORT x, SHORT y, const wchar_t* text) {
  SetConsoleCursorPosition(out, COORD{x, y});
  DWORD written = 0;
  WriteConsoleW(out, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
}

INPUT_RECORD Key(WORD virtualKey, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = static_cast<wchar_t>(virtualKey);
  return record;
}

bool SeesConsole(HANDLE, HANDLE) {
  return Platform.stdoutIsTerminal() == 1;
}

bool ClearsLineEnd(HANDLE out, HANDLE) {
  WriteAt(out, 0, 1, L"next line");
  WriteAt(out, 0, 0, L"abcdefgh");
  SetConsoleCursorPosition(out, COORD{3, 0});
  Platform.clearToEndOfLine();
  const COORD cursor = Cursor(out);
  return ReadCells(out, 0, 0, 10) == L"abc       " && cursor.X == 3 && cursor.Y == 0 &&
         ReadCells(out, 0, 1, 9) == L"next line";
}

// Standard error on the console takes a status text at the cursor and clears
// the rest of its line.
bool WritesStatusOnStandardError(HANDLE out, HANDLE) {
  HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, out);
  const bool seen = Platform.stderrIsTerminal() == 1;
  WriteAt(out, 0, 1, L"next line");
  WriteAt(out, 0, 0, L"abcdefgh");
  SetConsoleCursorPosition(out, COORD{3, 0});
  Platform.writeErrorStatus("XY");
  SetStdHandle(STD_ERROR_HANDLE, savedError);
  const COORD cursor = Cursor(out);
  if (!seen) return false;
  return ReadCells(out, 0, 0, 10) == L"abcXY     " && cursor.X == 5 && cursor.Y == 0 &&
         ReadCells(out, 0, 1, 9) == L"next line";
}

bool ClearsWindowAndHomes(HANDLE out, HANDLE) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  WriteAt(out, 5, 4, L"xyz");
  WriteAt(out, 0, 0, L"top");
  Platform.clearScreen();
  const COORD cursor = Cursor(out);
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  return cursor.X == 0 && cursor.Y == 0 && ReadCells(out, 0, 0, cells) == std::wstring(cells, L' ');
}

// Keys typed before the wait count; releases and modifiers alone do not end
// it, and what follows the key stays queued. Nothing is echoed.
bool TakesOneKeyPress(HANDLE out, HANDLE in) {
  FlushConsoleInputBuffer(in);
  const INPUT_RECORD keys[] = {Key('A', false), Key(VK_SHIFT, true), Key('B', true),
                               Key('B', false), Key('C', true)};
  DWORD written = 0;
  if (!WriteConsoleInputW(in, keys, 5, &written) || written != 5) return false;
  const COORD before = Cursor(out);
  Platform.waitKey();
  const COORD after = Cursor(out);
  INPUT_RECORD left[4]{};
  DWORD count = 0;
  PeekConsoleInputW(in, left, 4, &count);
  FlushConsoleInputBuffer(in);
  return count == 2 && left[0].Event.KeyEvent.wVirtualKeyCode == 'B' &&
         !left[0].Event.KeyEvent.bKeyDown && left[1].Event.KeyEvent.wVirtualKeyCode == 'C' &&
         before.X == after.X && before.Y == after.Y;
}

// With standard input on a pipe, the wait still reads the console's keys and
// the piped text stays unread.
bool LeavesStandardInputAlone(HANDLE, HANDLE in) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  DWORD written = 0;
  WriteFile(writeEnd, "7\r\n", 3, &written, nullptr);
  HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  FlushConsoleInputBuffer(in);
  const INPUT_RECORD key = Key('K', true);
  WriteConsoleInputW(in, &key, 1, &written);
  Platform.waitKey();
  DWORD pending = 0;
  PeekNamedPipe(readEnd, nullptr, 0, nullptr, &pending, nullptr);
  DWORD events = 99;
  GetNumberOfConsoleInputEvents(in, &events);
  SetStdHandle(STD_INPUT_HANDLE, savedInput);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  return pending == 3 && events == 0;
}

INPUT_RECORD KeyWithState(WORD virtualKey, wchar_t character, DWORD state, bool down) {
  INPUT_RECORD record = Key(virtualKey, down);
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

// Whether the queue holds a key press, which a later read would take.
bool KeyPressLeft(HANDLE in) {
  INPUT_RECORD left[16]{};
  DWORD count = 0;
  PeekConsoleInputW(in, left, 16, &count);
  for (DWORD i = 0; i < count; ++i) {
    if (left[i].EventType == KEY_EVENT && left[i].Event.KeyEvent.bKeyDown) return true;
  }
  return false;
}

// Alt+1, an arrow and a letter beyond ASCII are one key press each: the wait
// takes the press and leaves only releases behind.
bool TakesWholeKeys(HANDLE, HANDLE in) {
  const INPUT_RECORD altOne[] = {
      KeyWithState(VK_MENU, 0, LEFT_ALT_PRESSED, true),
      KeyWithState('1', L'1', LEFT_ALT_PRESSED, true),
      KeyWithState('1', L'1', LEFT_ALT_PRESSED, false),
      KeyWithState(VK_MENU, 0, 0, false),
  };
  const INPUT_RECORD up[] = {KeyWithState(VK_UP, 0, ENHANCED_KEY, true),
                             KeyWithState(VK_UP, 0, ENHANCED_KEY, false)};
  const INPUT_RECORD acute[] = {KeyWithState('E', L'\u00e9', 0, true),
                                KeyWithState('E', L'\u00e9', 0, false)};
  const struct {
    const INPUT_RECORD* events;
    DWORD count;
  } keys[] = {{altOne, 4}, {up, 2}, {acute, 2}};
  for (const auto& key : keys) {
    FlushConsoleInputBuffer(in);
    DWORD written = 0;
    if (!WriteConsoleInputW(in, key.events, key.count, &written) || written != key.count) {
      return false;
    }
    Platform.waitKey();
    if (KeyPressLeft(in)) return false;
  }
  FlushConsoleInputBuffer(in);
  return true;
}

// A person at the console with standard output redirected (krv | more): the
// wait still takes a key.
bool WaitsWithOutputRedirected(HANDLE out, HANDLE in) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return false;
  HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  SetStdHandle(STD_INPUT_HANDLE, in);
  FlushConsoleInputBuffer(in);
  const INPUT_RECORD key = Key('K', true);
  DWORD written = 0;
  WriteConsoleInputW(in, &key, 1, &written);
  Platform.waitKey();
  DWORD events = 99;
  GetNumberOfConsoleInputEvents(in, &events);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_INPUT_HANDLE, savedInput);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  return events == 0;
}

const ConsoleCheck kConsoleChecks[] = {
    {"standard output is seen as a console", SeesConsole},
    {"clear to end of line", ClearsLineEnd},
    {"a status on standard error", WritesStatusOnStandardError},
    {"clear screen", ClearsWindowAndHomes},
    {"key wait takes one key press", TakesOneKeyPress},
    {"key wait leaves standard input alone", LeavesStandardInputAlone},
    {"key wait takes whole keys", TakesWholeKeys},
    {"key wait with standard output redirected", WaitsWithOutputRedirected},
};
constexpr int kConsoleCheckCount = sizeof(kConsoleChecks) / sizeof(kConsoleChecks[0]);
// Set in the child's result when Ctrl+C ended it through the ending action.
constexpr int kEndedByControlEvent = 1 << 16;

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The pseudo console calls, looked up at run time: older Windows lacks them.
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleCall = void(WINAPI*)(void*);
// PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, which the headers hide below Windows 10 1809.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

template <typename Call>
Call Kernel32Entry(const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring ModulePath() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Starts this program with kConsoleChildFlag inside a new pseudo console and
// returns its exit code, or -1 when it could not be run to its end.
int RunChildInPseudoConsole() {
  const auto create = Kernel32Entry<CreatePseudoConsoleCall>("CreatePseudoConsole");
  const auto close = Kernel32Entry<ClosePseudoConsoleCall>("ClosePseudoConsole");
  if (!create || !close) return -2;
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  CreatePipe(&inputRead, &inputWrite, nullptr, 0);
  CreatePipe(&outputRead, &outputWrite, nullptr, 0);
  void* console = nullptr;
  int exitCode = -1;
  if (SUCCEEDED(create(COORD{80, 25}, inputRead, outputWrite, 0, &console))) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string listBuffer(size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    InitializeProcThreadAttributeList(list, 1, 0, &size);
    UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console, sizeof(console), nullptr,
                              nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = list;
    std::wstring commandLine = L"\"" + ModulePath() + L"\" --console-child";
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                       &process)) {
      // The console's rendering goes to the output pipe; drain it so that the
      // child never blocks on a full pipe.
      for (int waited = 0; waited < 300; ++waited) {
        const DWORD state = WaitForSingleObject(process.hProcess, 100);
        DWORD available = 0;
        while (PeekNamedPipe(outputRead, nullptr, 0, nullptr, &available, nullptr) &&
               available > 0) {
          char chunk[4096];
          DWORD got = 0;
          ReadFile(outputRead, chunk, sizeof chunk, &got, nullptr);
        }
        if (state == WAIT_OBJECT_0) {
          DWORD code = 0;
          GetExitCodeProcess(process.hProcess, &code);
          exitCode = static_cast<int>(code);
          break;
        }
      }
      if (exitCode == -1) TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    DeleteProcThreadAttributeList(list);
    close(console);
  }
  for (HANDLE pipe : {inputRead, inputWrite, outputRead, outputWrite}) CloseHandle(pipe);
  return exitCode;
}

TEST(ConsoleTest, OperationsOnAConsole) {
  const int result = RunChildInPseudoConsole();
  if (result == -2) GTEST_SKIP() << "this system has no pseudo consoles";
  ASSERT_GE(result, 0) << "the console child did not finish";
  for (int check = 0; check < kConsoleCheckCount; ++check) {
    EXPECT_EQ(result & (1 << check), 0) << kConsoleChecks[check].name;
  }
  EXPECT_NE(result & kEndedByControlEvent, 0) << "Ctrl+C did not run the ending action";
  EXPECT_EQ((result & ~kEndedByControlEvent) >> kConsoleCheckCount, 0)
      << "the child could not open its console";
}

// Standard output and input on a file: no operation writes to it, and the
// key wait returns without waiting.
TEST(ConsoleTest, NothingWithoutAConsole) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("krv-console-" + std::to_string(GetCurrentProcessId()) + ".txt");
  HANDLE output = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  HANDLE savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_INPUT_HANDLE, output);
  SetStdHandle(STD_ERROR_HANDLE, output);
  const int32_t terminal = Platform.stdoutIsTerminal();
  const int32_t errorTerminal = Platform.stderrIsTerminal();
  Platform.clearScreen();
  Platform.clearToEndOfLine();
  Platform.waitKey();
  SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
  SetStdHandle(STD_INPUT_HANDLE, savedInput);
  SetStdHandle(STD_ERROR_HANDLE, savedError);
  LARGE_INTEGER size{};
  GetFileSizeEx(output, &size);
  CloseHandle(output);
  std::filesystem::remove(file);
  EXPECT_EQ(terminal, 0);
  EXPECT_EQ(errorTerminal, 0);
  EXPECT_EQ(size.QuadPart, 0);
}

}  // namespace

namespace {

int childResult = 0;

// The ending action of a Ctrl+C: the child ends with its results and the mark.
void EndWithResults() {
  ExitProcess(static_cast<UINT>(childResult | kEndedByControlEvent));
}

}  // namespace

int RunConsoleChild() {
  HANDLE out = OpenConsole(L"CONOUT$");
  HANDLE in = OpenConsole(L"CONIN$");
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return 1 << kConsoleCheckCount;
  // The child may have inherited redirected handles; the checks want the console.
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  int failed = 0;
  for (int check = 0; check < kConsoleCheckCount; ++check) {
    if (!kConsoleChecks[check].run(out, in)) failed |= 1 << check;
  }
  // Last, Ctrl+C on the console: the ending action runs and ends the child.
  childResult = failed;
  Platform.watchEndingSignals(EndWithResults);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  Sleep(5000);
  return failed;
}
