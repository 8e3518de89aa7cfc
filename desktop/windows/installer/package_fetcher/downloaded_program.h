#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_PROGRAM_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_PROGRAM_H_

#include <string>

#include "base/command_line.h"
#include "base/time/time.h"

// Runs of programs the fetch downloaded (a full installer asked for its version, a component's
// self-extracting archive). The process-launch lock is held only while the process is created, so
// a program that runs long keeps no other launch waiting; and a program that never ends is ended
// after a while and counts as failed, so it cannot hold the fetch for ever.

inline constexpr base::TimeDelta kDownloadedProgramTimeout = base::TimeDelta::FromSeconds(60);

// Runs |command_line| and collects its standard output. True when the program ended within
// |timeout|, whatever its exit code (|exit_code| may be null). A program still running then, or one
// that writes far more than an answer to a query, is ended and gives false.
bool RunProgramForOutput(const base::CommandLine& command_line, base::TimeDelta timeout,
                         std::string* output, int* exit_code);

enum class ProgramRun { kNotStarted, kNotEnded, kEnded };

// Runs |command_line| to its end. kEnded when it ended within |timeout| (|exit_code| may be null); a
// program still running then is ended and gives kNotEnded.
ProgramRun RunProgramToEnd(const base::CommandLine& command_line, base::TimeDelta timeout,
                           int* exit_code);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOADED_PROGRAM_H_
