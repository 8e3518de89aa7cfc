#ifndef DESKTOP_LAUNCHER_BROWSER_LAUNCH_H_
#define DESKTOP_LAUNCHER_BROWSER_LAUNCH_H_

#include <functional>
#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/process/process.h"

// Starts the browser of the installation with the launcher's own switches and arguments, marked as
// started by the launcher and with the opener id. Returns the browser's process, invalid when none
// could be started (the browser missing from the subfolder is tried once more from the version
// folder).
base::Process LaunchBrowser(const base::FilePath& program_folder, const std::wstring& subfolder);

// The opener tag followed by the UTF-8 image path of the launcher's parent; empty when that path
// is unknown.
std::string ComputeOpenerId();

// 16 characters of Base64 (padded with '_' when shorter) of HMAC-SHA256(|parent_path| in UTF-8),
// keyed with PBKDF2-HMAC-SHA1(machine id, salt, 5 iterations, 128 bits).
std::string ComputeOpenerTag(const std::wstring& parent_path);

// Reads the Base64 text of the machine's "DigitalProductId" into the process-wide machine id; a
// failure leaves it as it was.
void ReadMachineId();
// The process-wide machine id (empty until read, or when it cannot be read).
const std::string& GetMachineId();

namespace launcher_internal {

// The browser's command line and start-up desktop, decided from the launcher's own.
struct BrowserStartPlan {
  base::CommandLine command_line{base::CommandLine::NO_PROGRAM};
  // Quietbay: the browser starts with an empty desktop name in its start-up information.
  bool empty_desktop_name = false;
};

// |own_desktop| is the desktop name of the launcher's own start-up information (nothing when it
// names none). |opener_id| is asked only when the launcher was given no "opener-id".
BrowserStartPlan PlanBrowserStart(const base::FilePath& browser_exe, const base::CommandLine& own,
                                  const std::string& product_name,
                                  const std::optional<std::wstring>& own_desktop,
                                  const std::function<std::string()>& opener_id);

// The tag for a given machine id and salt.
std::string ComputeOpenerTagWith(const std::string& machine_id, const std::string& salt,
                                 const std::wstring& parent_path);

}  // namespace launcher_internal

#endif  // DESKTOP_LAUNCHER_BROWSER_LAUNCH_H_
