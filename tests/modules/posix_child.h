// Jobs that the POSIX layer tests run in a child process of their own, with
// its standard streams redirected, and the way to start one.
#pragma once

#include <string>

// Runs job with argument in this process; returns the exit status, 0 when the
// job's checks passed.
int RunChildJob(const std::string& job, const std::string& argument);

// Starts this test program as a child doing job; redirections are added to the
// shell command. Returns the exit status of the command.
int StartChild(const std::string& job, const std::string& argument,
               const std::string& redirections);
