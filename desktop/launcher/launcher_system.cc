/*
 * Gives the launcher its system answers through one LauncherSystem: a real one built on first use,
 * or one a ScopedLauncherSystemForTesting object installed in a process-wide pointer.
 * NeedsElevationFor asks whichever is current, so tests can change its inputs.
 */
#include "desktop/launcher/launcher_system.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>

#include "base/logging.h"
#include "desktop/launcher/update_prompt.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

// The innermost test override, or null; scopes nest by saving the previous value and restoring it,
// so they must end in reverse order.
const LauncherSystem* g_override = nullptr;

bool LaunchElevated(const base::CommandLine& command_line) {
  const std::wstring program = command_line.GetProgram().value();
  const std::wstring parameters = command_line.GetArgumentsString();
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // SEE_MASK_NOASYNC keeps ShellExecuteExW from returning before the start is done, without
  // waiting for the started program.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    PLOG(ERROR) << "Cannot start " << program << " elevated";
    return false;
  }
  return true;
}

}  // namespace

const LauncherSystem& GetLauncherSystem() {
  if (g_override)
    return *g_override;
  // Built once on first use and never freed, so returned references stay valid for the whole
  // process.
  static const LauncherSystem* const kReal = [] {
    auto* system = new LauncherSystem;
    system->is_user_admin = [] { return IsUserAdmin(false); };
    system->has_folder_access = [](const base::FilePath& folder) {
      return HasAccess(folder.value(), SE_FILE_OBJECT,
                       FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE);
    };
    system->ask_to_install_update = &AskToInstallUpdate;
    system->launch_elevated = &LaunchElevated;
    return system;
  }();
  return *kReal;
}

bool NeedsElevationFor(bool all_users, const base::FilePath& folder) {
  const LauncherSystem& system = GetLauncherSystem();
  return internal::NeedsElevationFor(system.is_user_admin(), all_users,
                                     system.has_folder_access(folder));
}

ScopedLauncherSystemForTesting::ScopedLauncherSystemForTesting(LauncherSystem system)
    : system_(std::move(system)), previous_(g_override) {
  g_override = &system_;
}

ScopedLauncherSystemForTesting::~ScopedLauncherSystemForTesting() { g_override = previous_; }
