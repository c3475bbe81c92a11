// The console checks that run in a child process attached to a pseudo console.
#pragma once

constexpr const char* kConsoleChildFlag = "--console-child";

// Runs every check on the process's console; returns 0, or the bits of the
// checks that failed (see kConsoleChecks in console_test.cpp).
int RunConsoleChild();
