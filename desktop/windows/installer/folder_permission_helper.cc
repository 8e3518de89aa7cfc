#include "desktop/windows/installer/folder_permission_helper.h"

#include <windows.h>
#include <sddl.h>

#include <functional>
#include <string>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/strings/string_number_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/cleanup_batch.h"
#include "desktop/windows/installer/folder_access.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/verified_program.h"

namespace {

namespace switches = installer::switches;

constexpr wchar_t kPackageInstallerName[] = L"installer.exe";
// A batch file of the uninstaller is small; anything larger is not one.
constexpr size_t kMaxBatchSize = 1024 * 1024;

base::win::ScopedHandle OpenNamedEvent(DWORD access, const std::wstring& name) {
  return base::win::ScopedHandle(::OpenEventW(access, FALSE, name.c_str()));
}

// The process whose id is the value of |name|; invalid when there is none.
base::Process OpenProcessOfSwitch(const base::CommandLine& command_line, const char* name) {
  unsigned pid = 0;
  if (!base::StringToUint(command_line.GetSwitchValueNative(name), &pid) || pid == 0)
    return base::Process();
  return base::Process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
}

// Waits for the package, the interruption of the installation or the end of the installer that
// started it all; only a package that is ready is handed to its installer.
void RelayToPackageInstaller(const base::CommandLine& command_line, const base::FilePath& folder) {
  if (!command_line.HasSwitch(switches::kInitialPid))
    return;
  base::win::ScopedHandle package_ready =
      OpenNamedEvent(SYNCHRONIZE, GetPackageReadyEventName(folder));
  base::win::ScopedHandle interrupted =
      OpenNamedEvent(SYNCHRONIZE, GetInstallationInterruptedEventName(folder));
  if (!package_ready.is_valid() || !interrupted.is_valid())
    return;
  base::Process initial = OpenProcessOfSwitch(command_line, switches::kInitialPid);
  if (!initial.IsValid())
    return;
  const HANDLE objects[] = {package_ready.get(), interrupted.get(), initial.Handle()};
  if (::WaitForMultipleObjects(3, objects, FALSE, INFINITE) != WAIT_OBJECT_0)
    return;

  const base::FilePath program =
      command_line.GetSwitchValuePath(switches::kWaitForPackage).Append(kPackageInstallerName);
  base::CommandLine relayed(program);
  for (const char* name : {switches::kCrashReporterPid, switches::kSetFolderPermission,
                           switches::kPermissionsForUser, switches::kPermanentPermissions,
                           switches::kParentPid}) {
    if (command_line.HasSwitch(name))
      relayed.AppendSwitchNative(name, command_line.GetSwitchValueNative(name));
  }
  // This process is elevated and the package lies in the user's temporary folder.
  std::string problem;
  base::win::ScopedHandle held = OpenVerifiedProgram(program, &problem);
  if (!held.is_valid()) {
    LOG(ERROR) << problem;
    return;
  }
  base::LaunchOptions options;
  options.wait = true;
  base::LaunchProcess(relayed, options);
}

void GrantAccess(const base::CommandLine& command_line, const base::FilePath& folder) {
  base::win::ScopedHandle give =
      OpenNamedEvent(EVENT_ALL_ACCESS, GetGiveInstallPermissionEventName(folder));
  base::win::ScopedHandle undo =
      OpenNamedEvent(EVENT_ALL_ACCESS, GetGiveInstallPermissionUndoEventName(folder));
  if (!give.is_valid() || !undo.is_valid())
    return;
  PSID raw_user = nullptr;
  if (!::ConvertStringSidToSidW(command_line.GetSwitchValueNative(switches::kPermissionsForUser)
                                    .c_str(),
                                &raw_user)) {
    return;
  }
  base::win::ScopedLocalAlloc user(raw_user);
  const bool permanent = command_line.HasSwitch(switches::kPermanentPermissions);
  // A temporary grant ends with the backend at the latest.
  base::Process backend = OpenProcessOfSwitch(command_line, switches::kParentPid);
  if (!permanent && !backend.IsValid())
    return;

  // The folder is created here, below no link, when it does not exist yet.
  if (!folder.IsAbsolute() || HasReparsePointOnPath(folder) || !base::CreateDirectory(folder))
    return;
  base::win::ScopedHandle handle = OpenFolderForAccessChange(folder);
  if (!handle.is_valid())
    return;
  std::function<bool()> undo_grant;
  if (!GetSystemFacts().grant_folder_to_user(handle.get(), folder, user.get(),
                                             permanent ? nullptr : &undo_grant)) {
    return;
  }
  if (permanent) {
    ::SetEvent(give.get());
    return;
  }
  if (::SetEvent(give.get())) {
    // The backend still commits its changes after it lets go, and may hand the installation to
    // the package's installer: the access lasts until it has ended.
    const HANDLE objects[] = {undo.get(), backend.Handle()};
    if (::WaitForMultipleObjects(2, objects, FALSE, INFINITE) == WAIT_OBJECT_0)
      ::WaitForSingleObject(backend.Handle(), INFINITE);
  }
  if (undo_grant)
    undo_grant();
}

}  // namespace

void RunFolderPermissionHelper(const base::CommandLine& command_line) {
  if (!command_line.HasSwitch(switches::kPermissionsForUser))
    return;
  const base::FilePath folder = command_line.GetSwitchValuePath(switches::kSetFolderPermission);
  if (command_line.HasSwitch(switches::kWaitForPackage))
    RelayToPackageInstaller(command_line, folder);
  else
    GrantAccess(command_line, folder);
}

void RunUninstallBatch(const base::FilePath& install_folder) {
  const base::FilePath batch_file = install_folder.Append(kCleanupBatchName);
  if (!base::PathExists(batch_file))
    return;
  // Whoever could change the folder could change what this process runs.
  if (!install_folder.IsAbsolute() || HasReparsePointOnPath(install_folder) ||
      GetSystemFacts().folder_changeable_by_non_administrators(install_folder)) {
    LOG(ERROR) << "Not running the clean-up batch file of a folder that others can change";
    return;
  }
  std::string text;
  CleanupBatch batch;
  if (!base::ReadFileToStringWithMaxSize(batch_file, &text, kMaxBatchSize) ||
      !ParseCleanupBatch(text, install_folder, &batch)) {
    LOG(ERROR) << "Not running a clean-up batch file that the uninstaller did not write";
    return;
  }
  // Written anew by this process: the file the uninstaller left stays the user's to change.
  if (!base::DeleteFile(batch_file) || !base::WriteFile(batch_file, text))
    return;
  LaunchCleanupBatch(batch_file);
}
