// A job run from the command line, without the dialogue: one run of the
// options' mode, one slice of a count, or the adding of slice lines. The
// pieces that the MPI program shares are declared here too.
#pragma once

#include <string>

#include "app/command_line.h"
#include "search/properties.h"

// Exit statuses of a job.
constexpr int kExitDone = 0;
constexpr int kExitRunFailed = 1;      // not enough memory, output lost, a failed rank
constexpr int kExitRefused = 2;        // an option refused
constexpr int kExitAFileFailed = 3;    // the run completed, but the a-file missed lines
constexpr int kExitSlicesRefused = 4;  // the slice lines do not add up to a count

// The version of the program, from the build.
extern const char kProgramVersion[];

// Reads the command line and runs its job; returns the exit status. The
// program's name starts every message on standard error.
int RunCommandLine(const char* programName, int argc, const char* const* argv);

// Parses; prints --help, --version or the refusal itself. Returns -1 when the job is to
// run, else the exit status.
int ReadJobOptions(const char* programName, int argc, const char* const* argv, JobOptions* options);

// One line on standard error after the program's name.
void ReportJobError(const std::string& text);

// The console for a job, the worker threads, and the property's parameters
// stored for its predicate, which is returned.
PairPredicate PrepareJob(const char* programName, const JobOptions& options);

// Opens the a-file of the options (none when not given): false when a named
// file could not be used.
bool OpenJobAFile(const JobOptions& options);

// Closes the a-file and gives the exit status: the run's, or kExitAFileFailed
// after a completed run whose a-file failed.
int EndJob(int runStatus, bool aFileOpened);
