// The process environment: the program's directory and file name, worked out
// once at start-up by a static initialiser and kept for the life of the
// process, and the start-up request to be left out of the platform's error
// reporting. Separators are the backslash and the colon; the forward slash is
// an ordinary character here. On POSIX the platform layer hands in the
// system's path with its '/' as backslashes and its own backslashes and
// colons as units that do not separate, so only '/' splits it there.
#pragma once

#include "support/strings.h"

// The file-name part of the program's path, extension included.
extern cStrAW programFileName;
// The directory part of the program's path, ending with its separator
// (a backslash or a colon).
extern cStrAW programDirectory;

// Fills programFileName and programDirectory (from the command line, falling
// back to the module path) and asks for the error-reporting exclusion. Runs
// from a static initialiser before the entry point; cannot fail as a whole.
void FillProcessEnvironment();

// Splits a new copy of the command line, which it returns (the caller frees it
// after copying what it needs): *pathStart receives the start of the program's
// path and *fileNameStart the start of its file name, both inside the copy;
// *directory receives a new string with the directory part, ending with its
// separator, or empty. Null out-parameters are skipped.
char16_t* SplitCommandLine(char16_t** pathStart, char16_t** fileNameStart, char16_t** directory);

// The file-name part and the directory part (with its trailing separator) of
// the program's module path; new strings, or null when the path cannot be had.
// Neither touches LastErrorCode.
char16_t* QueryModuleFileName();
char16_t* QueryModuleDirectory();

// Asks the platform's fault-reporting library (faultrep.dll) to list fileName
// among the programs excluded from error reporting; does nothing when the
// library or its entry is missing.
void ExcludeFromErrorReporting(const char16_t* fileName);
