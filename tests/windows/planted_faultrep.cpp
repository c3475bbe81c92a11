// A stand-in for the system's fault-reporting library, built as faultrep.dll
// and planted next to a copy of krv.exe: when it is loaded it leaves the file
// faultrep-ran.txt beside itself, so a test can tell whether it ever ran.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t trace[MAX_PATH + 32] = {};
  const DWORD length = GetModuleFileNameW(instance, trace, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  wchar_t* name = std::wcsrchr(trace, L'\\');
  if (name == nullptr) return TRUE;
  std::wcscpy(name + 1, L"faultrep-ran.txt");
  HANDLE file =
      CreateFileW(trace, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI AddERExcludedApplicationW(LPCWSTR) {
  return TRUE;
}
