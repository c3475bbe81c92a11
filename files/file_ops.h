// The file-system operations under the a-file: each wraps one platform call,
// clears LastErrorCode on entry and records the platform's code there when the
// call fails. Names are 16-bit strings; a returned name is a new string owned
// by the caller (release it with StrKill), or null on failure.
#pragma once

#include <cstdint>

#include "support/platform.h"

// Opens name for reading and writing, creating it when missing and keeping the
// content of an existing file; others may open it for reading only. Returns
// InvalidPlatformHandle() on failure.
PlatformHandle OpenFileHandle(const char16_t* name);
// Closes *handle and sets it to InvalidPlatformHandle() whatever the outcome.
// A variable that holds 0 or the invalid value has nothing to close: result 1.
int32_t CloseFileHandle(PlatformHandle* handle);
// 1 only when all count bytes were written; a short write records whatever
// code the platform reports for it, possibly 0.
int32_t WriteFileData(PlatformHandle handle, const void* data, uint32_t count);
int32_t FlushFile(PlatformHandle handle);
// Ends the file at the current position. A failure whose code is 0 counts as success.
int32_t TruncateFile(PlatformHandle handle);
int32_t DeleteFilePath(const char16_t* name);
// Has the platform create an empty file with a new unique name in directory
// and returns that name (in a buffer of kPlatformMaxPath units).
char16_t* MakeTempFileName(const char16_t* directory, const char16_t* prefix, uint32_t unique);
// Completes name against the current directory; any length.
char16_t* GetFullPath(const char16_t* name);
