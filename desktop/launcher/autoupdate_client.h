#ifndef DESKTOP_LAUNCHER_AUTOUPDATE_CLIENT_H_
#define DESKTOP_LAUNCHER_AUTOUPDATE_CLIENT_H_

#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"

// The autoupdate client: installing a new version of it that it downloaded, its scheduled run and
// the upkeep of the scheduled task afterwards.

// Installs the new client that waits in the work folder of the installation (system temporary
// folder), when there is one.
void CheckNewAutoupdater(const base::FilePath& program_folder, const base::FilePath& browser_folder,
                         bool all_users);

// Copies the client from |client_folder| into |browser_folder|, or, when that needs elevation, asks
// the user and starts the launcher elevated to do it.
void InstallNewAutoupdater(const base::FilePath& program_folder,
                           const base::FilePath& browser_folder, bool all_users,
                           const base::FilePath& client_folder);

// Appends the client's switches to |command_line|.
void BuildAutoupdateCommandLine(const base::FilePath& browser_folder,
                                const base::FilePath& program_folder,
                                const base::FilePath& download_folder, const std::string& language,
                                const std::string& server_url, bool use_courgette,
                                base::CommandLine* command_line);

// Whether the scheduled task failed so often that it should stop ("au_task_error_count" of the
// installation's preferences above 15).
bool HasTooManyAutoupdateTaskErrors(const base::FilePath& install_folder);

// The run of "scheduledautoupdate": the client, waited for, then the task's upkeep.
void RunScheduledAutoupdate(const base::FilePath& program_folder,
                            const base::FilePath& browser_folder);

// The day interval for a check frequency in seconds (at least 1).
int CheckFrequencyToDays(int64_t seconds);

#endif  // DESKTOP_LAUNCHER_AUTOUPDATE_CLIENT_H_
