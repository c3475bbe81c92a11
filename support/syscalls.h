// The system-call layer above the platform table: the process-wide last-error
// slot and its convention, the message box, library loading with entry-point
// lookup, and the module-path query.
//
// A recording wrapper calls ClearLastError first, makes its platform calls and,
// on failure, calls RecordLastError and returns its own failure value. A
// wrapper that succeeds thus leaves LastErrorCode at 0. The message box, the
// library calls and QueryModulePath neither clear nor record.
#pragma once

#include <cstdint>

// The last platform error code recorded by a wrapper; 0 for none.
extern uint32_t LastErrorCode;

void ClearLastError();
// Stores the platform's last error code in LastErrorCode and returns it.
uint32_t RecordLastError();

// Message kinds: the icon and the buttons of a message box.
constexpr int8_t MSG_INFORMATION = 0;      // information icon, OK
constexpr int8_t MSG_WARNING = 1;          // warning icon, OK
constexpr int8_t MSG_ERROR = 2;            // error icon, OK
constexpr int8_t MSG_QUESTION = 3;         // question icon, Yes and No
constexpr int8_t MSG_QUESTION_CANCEL = 4;  // question icon, Yes, No and Cancel

// The style value of a kind (task-modal, foreground, topmost, with its icon and
// buttons); 0 for a kind outside 0..4, which shows no box.
uint32_t MessageBoxStyle(int8_t kind);

// Beeps and shows a box of the kind; text and caption may be null (an empty
// text; the platform's default caption). Returns 1 for OK, 0 for No and -1 for
// every other outcome: Yes, Cancel, a failed box, or a kind without a box.
int32_t MessageBoxKindW(int8_t kind, const char16_t* text, const char16_t* caption);
// The same with 8-bit text and caption, widened by the string rules.
int32_t ShowMessageBox(int8_t kind, const char* text, const char* caption);

// Loads the library "<name>.dll" (name is the base name without extension);
// returns its handle or null. Names too long for the file name give null.
void* LoadDll(const char* name);
// The entry address of name, or else of "_<name>", in module; null when
// neither exists or the handle is null or invalid (no platform call then).
void* FindDllEntry(void* module, const char* name);
// Frees the library in the slot and nulls the slot. Returns nonzero on success
// and 1 when there was nothing to free.
int32_t FreeDll(void** slot);

// A new 16-bit string with the full path of the module's file (null module:
// the program itself), or null.
char16_t* QueryModulePath(void* module);
