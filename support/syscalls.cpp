// The system-call layer: the last-error slot, the message box, library loading
// and the module-path query, all on top of the platform table.
#include "support/syscalls.h"

#include <cstdio>

#include "support/platform.h"
#include "support/strings.h"

uint32_t LastErrorCode = 0;

void ClearLastError() {
  LastErrorCode = 0;
}

uint32_t RecordLastError() {
  LastErrorCode = Platform.getLastError();
  return LastErrorCode;
}

namespace {

// Every box is modal for the whole task, comes to the foreground and stays on top.
constexpr uint32_t kBoxBase = kMbTaskModal | kMbSetForeground | kMbTopmost;

// The style of each message kind, indexed by the kind.
constexpr uint32_t kKindStyles[] = {
    kBoxBase | kMbIconInformation | kMbOk,        // MSG_INFORMATION
    kBoxBase | kMbIconWarning | kMbOk,            // MSG_WARNING
    kBoxBase | kMbIconError | kMbOk,              // MSG_ERROR
    kBoxBase | kMbIconQuestion | kMbYesNo,        // MSG_QUESTION
    kBoxBase | kMbIconQuestion | kMbYesNoCancel,  // MSG_QUESTION_CANCEL
};
constexpr int kKindCount = sizeof kKindStyles / sizeof kKindStyles[0];

// The library and entry names are formed in buffers of this size.
constexpr std::size_t kNameBufferSize = 512;

// Module paths longer than this many units are not supported.
constexpr uint32_t kLongestModulePath = 32768;

}  // namespace

uint32_t MessageBoxStyle(int8_t kind) {
  return kind >= 0 && kind < kKindCount ? kKindStyles[kind] : 0;
}

int32_t MessageBoxKindW(int8_t kind, const char16_t* text, const char16_t* caption) {
  uint32_t style = MessageBoxStyle(kind);
  if (!text) text = u"";
  if (style == 0) return -1;
  Platform.messageBeep(style);
  int32_t answer = Platform.messageBox(text, caption, style);
  if (answer == kIdOk) return 1;
  if (answer == kIdNo) return 0;
  return -1;
}

int32_t ShowMessageBox(int8_t kind, const char* text, const char* caption) {
  cStrAW boxText(text);
  if (!caption) return MessageBoxKindW(kind, boxText.strW, nullptr);
  cStrAW boxCaption(caption);
  return MessageBoxKindW(kind, boxText.strW, boxCaption.strW);
}

void* LoadDll(const char* name) {
  if (!name) return nullptr;
  char fileName[kNameBufferSize];
  int length = std::snprintf(fileName, sizeof fileName, "%s.dll", name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof fileName) return nullptr;
  return Platform.loadLibrary(fileName);
}

void* FindDllEntry(void* module, const char* name) {
  if (!module || module == InvalidPlatformHandle() || !name) return nullptr;
  if (void* entry = Platform.getProcAddress(module, name)) return entry;
  char decorated[kNameBufferSize];
  int length = std::snprintf(decorated, sizeof decorated, "_%s", name);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof decorated) return nullptr;
  return Platform.getProcAddress(module, decorated);
}

int32_t FreeDll(void** slot) {
  int32_t result = 1;
  if (slot && *slot) {
    result = Platform.freeLibrary(*slot);
    *slot = nullptr;
  }
  return result;
}

char16_t* QueryModulePath(void* module) {
  // The platform cuts a path that does not fit and then reports the size it
  // was given, so a full buffer means "try a larger one".
  uint32_t size = 256;
  for (;;) {
    char16_t* path = StrAllocW(size + 1);
    uint32_t length = Platform.getModuleFileName(module, path, size);
    if (length == 0) {
      StrKill(&path);
      return nullptr;
    }
    if (length < size) return path;
    StrKill(&path);
    if (size >= kLongestModulePath) return nullptr;
    size = length > size ? length + 1 : size * 2;
  }
}
