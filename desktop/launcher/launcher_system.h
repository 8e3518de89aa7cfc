#ifndef DESKTOP_LAUNCHER_LAUNCHER_SYSTEM_H_
#define DESKTOP_LAUNCHER_LAUNCHER_SYSTEM_H_

#include <functional>

#include "base/command_line.h"
#include "base/files/file_path.h"

// What the update work asks of the user and the system that a test machine cannot produce: a user
// who is no administrator, a folder the user cannot write, the answer to a prompt, an elevated
// start. The real answers by default; tests replace them.
struct LauncherSystem {
  std::function<bool()> is_user_admin;
  // Whether the user may read, write and execute |folder|.
  std::function<bool(const base::FilePath& folder)> has_folder_access;
  // The Yes/No prompt for an update of the browser (false) or of the autoupdate client (true).
  std::function<bool(bool for_client)> ask_to_install_update;
  // Starts |command_line| through the shell verb "runas", shown normally, without waiting.
  std::function<bool(const base::CommandLine& command_line)> launch_elevated;
};

const LauncherSystem& GetLauncherSystem();

// Whether writing |folder| needs an elevated process (NeedsElevation with the answers above).
bool NeedsElevationFor(bool all_users, const base::FilePath& folder);

// Makes GetLauncherSystem give |system| for the life of the object.
class ScopedLauncherSystemForTesting {
 public:
  explicit ScopedLauncherSystemForTesting(LauncherSystem system);
  ScopedLauncherSystemForTesting(const ScopedLauncherSystemForTesting&) = delete;
  ScopedLauncherSystemForTesting& operator=(const ScopedLauncherSystemForTesting&) = delete;
  ~ScopedLauncherSystemForTesting();

 private:
  LauncherSystem system_;
  const LauncherSystem* const previous_;
};

#endif  // DESKTOP_LAUNCHER_LAUNCHER_SYSTEM_H_
