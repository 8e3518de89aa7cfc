/*
 * Installs an update downloaded into a work folder: ApplyReadyUpdate clears a leftover installing
 * folder, checks the ready installer's signature, version and stream, then moves the ready folder
 * to the installing folder and starts the installer from there. The installer is held open through
 * OpenSignedProgram while it is queried and again until it has started. Versions are compared as
 * lists of dotted numbers. The result tells the caller whether an installer was started for an
 * install that needs elevation.
 */
#include "desktop/launcher/ready_update.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/launcher/launcher_switches.h"
#include "desktop/launcher/launcher_system.h"
#include "desktop/launcher/signed_program.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/launcher/version_probe.h"
#include "desktop/windows/installer/service/product_info.h"

namespace launcher_internal {

// Accepts digits split by single dots, with no sign, space or empty part: "5.1.20" gives {5, 1,
// 20}, while "5..1", "5.", "" and "4294967296" give nullopt. Overflow is caught per part, as soon
// as the part's value passes UINT32_MAX.
std::optional<std::vector<uint32_t>> ParseVersion(std::string_view text) {
  std::vector<uint32_t> numbers;
  size_t pos = 0;
  while (true) {
    const size_t start = pos;
    uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
      if (value > UINT32_MAX)
        return std::nullopt;
      ++pos;
    }
    if (pos == start)
      return std::nullopt;
    numbers.push_back(static_cast<uint32_t>(value));
    if (pos == text.size())
      return numbers;
    if (text[pos] != '.')
      return std::nullopt;
    ++pos;
  }
}

// Missing trailing parts count as zero, so {5, 1} equals {5, 1, 0} and is not newer, while {5, 2}
// beats {5, 1, 99} at the second part.
bool IsNewerVersion(const std::vector<uint32_t>& candidate, const std::vector<uint32_t>& current) {
  const size_t count = std::max(candidate.size(), current.size());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t a = i < candidate.size() ? candidate[i] : 0;
    const uint32_t b = i < current.size() ? current[i] : 0;
    if (a != b)
      return a > b;
  }
  return false;
}

}  // namespace launcher_internal

// False only when an earlier update's installer cannot be deleted, taken as still in use; a folder
// only partly removed still lets the update go on.
bool CleanInstallingFolder(const base::FilePath& work_folder) {
  const base::FilePath installing = work_folder.Append(kInstallingFolder);
  if (!base::PathExists(installing))
    return true;
  const base::FilePath installer = installing.Append(kInstallerName);
  if (base::PathExists(installer) && !::DeleteFileW(installer.value().c_str())) {
    PLOG(WARNING) << "The installer of an earlier update is still in use: " << installer.value();
    return false;
  }
  if (!base::DeletePathRecursively(installing))
    LOG(WARNING) << "Cannot remove all of " << installing.value();
  return true;
}

bool ApplyReadyUpdate(const base::FilePath& work_folder, const base::FilePath& install_folder,
                      bool all_users, bool no_launch) {
  // An earlier installer still in use blocks this update, since the installing folder it runs from
  // would be replaced.
  if (!CleanInstallingFolder(work_folder))
    return false;
  const ComponentMode component = GetComponentMode(*base::CommandLine::ForCurrentProcess());
  const base::FilePath ready_folder = work_folder.Append(kReadyFolder);
  // In component mode only the file name of the component's installer path is kept, since the file
  // is looked for in the ready folder.
  const std::wstring installer_name =
      component.enabled ? GetComponentInstallerPath(ready_folder, component.name).BaseName().value()
                        : std::wstring(kInstallerName);
  const base::FilePath ready_installer = ready_folder.Append(installer_name);
  if (!base::PathExists(ready_installer))
    return false;

  {
    // Nothing of the update runs before its signer is known; it stays as checked while it answers.
    std::string problem;
    base::win::ScopedHandle held = OpenSignedProgram(ready_installer, &problem);
    if (!held.is_valid()) {
      LOG(ERROR) << "The ready update is not used: " << problem;
      return false;
    }
    const std::string current_text =
        component.enabled
            ? QueryProgram(GetComponentInstallerPath(component.path, component.name),
                           launcher_switches::kInstallerInternalVersion)
            : ProductInfo::GetInternalVersion();
    const std::string new_text =
        QueryProgram(ready_installer, launcher_switches::kInstallerInternalVersion);
    // Both versions must parse; an unreadable current version rejects the update rather than
    // letting any candidate win.
    const auto current = launcher_internal::ParseVersion(current_text);
    const auto candidate = launcher_internal::ParseVersion(new_text);
    if (!candidate || !current || !launcher_internal::IsNewerVersion(*candidate, *current)) {
      LOG(INFO) << "The ready update (version \"" << new_text << "\") is not newer than \""
                << current_text << "\"";
      return false;
    }
    // Only the browser's own update must match this build's stream; a component installer is not
    // asked for one.
    if (!component.enabled) {
      const std::string stream = QueryProgram(ready_installer, launcher_switches::kInstallerStream);
      if (stream != ProductInfo::GetStreamName()) {
        LOG(INFO) << "The ready update is of the stream \"" << stream << "\", not \""
                  << ProductInfo::GetStreamName() << "\"";
        return false;
      }
    }
  }

  // Whether elevation is needed decides what follows: whether the user is asked, which installer
  // switch is used, whether it starts the browser and what is returned.
  const bool elevation_needed = NeedsElevationFor(all_users, install_folder);
  if (elevation_needed && !GetLauncherSystem().ask_to_install_update(false)) {
    LOG(INFO) << "The user postponed the update";
    return false;
  }
  const base::FilePath installing_folder = work_folder.Append(kInstallingFolder);
  // Flags 0 allow no overwrite, so the move fails if the installing folder still exists, as after
  // CleanInstallingFolder removed only part of it.
  if (!::MoveFileExW(ready_folder.value().c_str(), installing_folder.value().c_str(), 0)) {
    PLOG(ERROR) << "Cannot move " << ready_folder.value() << " to " << installing_folder.value();
    return false;
  }
  const base::FilePath installer = installing_folder.Append(installer_name);
  if (elevation_needed && component.enabled)
    return false;

  // Checked again where it runs from, and held until it has started.
  std::string problem;
  base::win::ScopedHandle held = OpenSignedProgram(installer, &problem);
  if (!held.is_valid()) {
    LOG(ERROR) << "The update is not installed: " << problem;
    return false;
  }
  // --install plus --runimmediately when elevation is needed or --silent when not; --autoupdate
  // and the install folder are always passed.
  base::CommandLine command_line(installer);
  command_line.AppendSwitch(launcher_switches::kInstallerInstall);
  command_line.AppendSwitch(elevation_needed ? launcher_switches::kInstallerRunImmediately
                                             : launcher_switches::kInstallerSilent);
  command_line.AppendSwitch(launcher_switches::kInstallerAutoupdate);
  command_line.AppendSwitchPath(launcher_switches::kInstallerInstallFolder, install_folder);
  // The installer starts the browser only for an install that needs elevation and a caller that
  // allows launching; the forced check passes no_launch true and so gets "0".
  command_line.AppendSwitchASCII(launcher_switches::kInstallerLaunchBrowser,
                                 elevation_needed && !no_launch ? "1" : "0");
  base::Process process = base::LaunchProcess(command_line, base::LaunchOptions());
  if (!process.IsValid()) {
    LOG(ERROR) << "Cannot start the update's installer " << installer.value();
    return false;
  }
  // True tells the caller that an installer for an elevated install has started; after a silent
  // install this is false and the caller starts the browser itself.
  return elevation_needed;
}
