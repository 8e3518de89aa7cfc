// The other processes of one installation, started and waited for by the Installer: the elevated
// instance, the folder-permission process, the package's own installer and "launcher.exe"; and the
// per-user work that an elevated instance cannot do for the user. Every wait blocks the thread.

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/installer/component_installer.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/verified_program.h"

namespace {

namespace switches = installer::switches;
using Flag = SettingsFlag;

// Registry key read by CanElevate; only a readable EnableLUA value of 0 under it makes CanElevate
// answer false for a non-administrator on Vista or later.
constexpr wchar_t kUacPolicyKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr wchar_t kEnableLuaValue[] = L"EnableLUA";
// Name of the package's own installer, which OnPackageReady starts from the folder given by the
// wait-for-package switch of this process.
constexpr wchar_t kPackageInstallerName[] = L"installer.exe";
// Started from the install folder by FinalizeSuccessfulInstallation when the run asks for the
// browser to be launched.
constexpr wchar_t kLauncherName[] = L"launcher.exe";

// Profile files and preferences that a successful installation edits.
constexpr wchar_t kLocalStateFile[] = L"Local State";
constexpr wchar_t kPreferencesFile[] = L"Preferences";
// Both files are deleted from the profile only when neither exists in the new installation's
// resources folder and autoupdate is off.
constexpr wchar_t kCustomContentFile[] = L"custom_partner_content.json";
constexpr wchar_t kTrackingUserAgentFile[] = L"tracking_user_agent.json";
constexpr wchar_t kResourcesFolder[] = L"resources";
// Keys in the JSON preference files; the locale key is only rewritten where it already exists.
constexpr char kAppLocalePref[] = "intl.app_locale";
constexpr char kStatisticsPref[] = "statistics.collection_enabled";
constexpr char kCustomContentUpdatedPref[] = "custom_partner_content.updated";

// Switches forwarded to the child processes are read from this process's own command line, not
// from the Settings.
const base::CommandLine& OwnCommandLine() {
  return *base::CommandLine::ForCurrentProcess();
}

// The crash reporter that this process reports to, passed on to the processes that report to it
// too; 0 when there is none.
std::string CrashReporterPid() {
  return base::NumberToString(crash_reporter::GetCrashReporterPid());
}

// Gives the administrators full access to |event|, whose default access list on systems before
// Vista leaves out an administrator who is another user than the one who made it.
bool FixEventACL(HANDLE event) {
  // dacl points into raw_descriptor, so the descriptor must stay allocated until SetEntriesInAclW
  // has merged the new entry into a copy.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &raw_descriptor);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to GetSecurityInfo: "
               << logging::SystemErrorCodeToString(error);
    return false;
  }
  // Freed with LocalFree on every return below; dacl stays valid until then.
  base::win::ScopedLocalAlloc descriptor(raw_descriptor);
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID raw_administrators = nullptr;
  // Builds the well-known BUILTIN\Administrators group SID from its two subauthorities; the
  // remaining six are unused and zero.
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &raw_administrators)) {
    PLOG(ERROR) << "FixEventACL: failed to AllocateAndInitializeSid";
    return false;
  }
  // FreeSid runs on every return path, including the failures of SetEntriesInAclW and
  // SetSecurityInfo.
  std::unique_ptr<void, decltype(&::FreeSid)> administrators(raw_administrators, &::FreeSid);
  EXPLICIT_ACCESSW entry = {};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(administrators.get());
  PACL raw_new_dacl = nullptr;
  // SetEntriesInAclW leaves the old list untouched and allocates a new one holding the old entries
  // plus the administrators entry; that new list is what gets applied.
  if (::SetEntriesInAclW(1, &entry, dacl, &raw_new_dacl) != ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to SetEntriesInAcl";
    return false;
  }
  base::win::ScopedLocalAlloc new_dacl(raw_new_dacl);
  // Only the DACL is written; owner, group and audit list of the event stay as they were.
  if (::SetSecurityInfo(event, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        raw_new_dacl, nullptr) != ERROR_SUCCESS) {
    LOG(ERROR) << "FixEventACL: failed to SetSecurityInfo";
    return false;
  }
  return true;
}

// An auto-reset event of this installation, not set, with default security.
base::win::ScopedHandle CreatePermissionEvent(const std::wstring& name) {
  // Manual reset is FALSE, so one successful wait clears the event; the name is what lets the
  // elevated process open this same object. If an event of that name already exists, CreateEventW
  // opens it and its current state is kept.
  return base::win::ScopedHandle(::CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
}

// The JSON preferences of |file| when the file exists and could be read; null otherwise.
scoped_refptr<JsonPrefStore> OpenExistingPrefs(const base::FilePath& file) {
  // Any read error, not only a missing file, yields null, so callers test the pointer before
  // reading or editing.
  scoped_refptr<JsonPrefStore> store = PrefStoreService::GetInstance()->OpenPrefStore(file);
  if (store->GetReadError() != PersistentPrefStore::PREF_READ_ERROR_NONE)
    return nullptr;
  return store;
}

}  // namespace

// Answers true for administrators, before Vista, and whenever the policy key or value cannot be
// read; so EnableLUA = 0 read on Windows 10 by a non-administrator is the one case that gives
// false.
bool Installer::CanElevate() const {
  if (GetSystemFacts().is_user_admin(true) ||
      base::win::GetVersion() < base::win::Version::VISTA) {
    return true;
  }
  base::win::RegKey policy;
  DWORD enable_lua = 1;
  if (policy.Open(HKEY_LOCAL_MACHINE, kUacPolicyKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      policy.ReadValueDW(kEnableLuaValue, &enable_lua) != ERROR_SUCCESS) {
    return true;
  }
  return enable_lua != 0;
}

// Returns an ElevationResult as int. The checks come before anything is launched, so
// kCannotElevate and kElevationNotPrepared mean no observer was notified.
int Installer::RunElevated() {
  LOG(INFO) << "Running the installer elevated.";
  if (!CanElevate()) {
    LOG(ERROR) << "Cannot elevate with UAC disabled";
    return kCannotElevate;
  }
  // The run-elevated switch is added below for the child, so an instance carrying it that still
  // needs elevation did not get it; starting yet another elevated copy is refused instead.
  if (HasSwitch(switches::kRunElevated)) {
    LOG(ERROR) << "This process should already be elevated, but isn't.";
    return kCannotElevate;
  }
  base::CommandLine arguments = settings().ToCommandLine(true);
  // The elevated instance is told this process's ID in decimal.
  arguments.AppendSwitchASCII(switches::kParentPid,
                              base::NumberToString(static_cast<unsigned>(::GetCurrentProcessId())));
  // The package folder is passed on unchanged, so the elevated instance waits for the same
  // package.
  if (HasSwitch(switches::kWaitForPackage)) {
    arguments.AppendSwitchNative(switches::kWaitForPackage,
                                 OwnCommandLine().GetSwitchValueNative(switches::kWaitForPackage));
  }
  arguments.AppendSwitch(switches::kRunElevated);
  base::FilePath program;
  if (!base::PathService::Get(base::FILE_EXE, &program)) {
    LOG(ERROR) << "Failed to obtain installer exe file path";
    return kElevationNotPrepared;
  }

  for (InstallerObserver& observer : observers_)
    observer.OnStartingNewMainProcess(false);
  base::Process process;
  if (!GetSystemFacts().launch_elevated(program, arguments.GetArgumentsString(), &process)) {
    PLOG(ERROR) << "Failed to run the elevated process";
    return kCannotElevate;
  }
  int exit_code = -1;
  // Blocks this thread without limit; no queued step, retry or watcher callback runs until the
  // elevated instance ends.
  const DWORD wait = ::WaitForSingleObject(process.Handle(), INFINITE);
  for (InstallerObserver& observer : observers_)
    observer.OnReturnedToPreviousMainProcess();
  if (wait == WAIT_FAILED) {
    PLOG(ERROR) << "Failed wait for the elevated installer";
    return kElevatedProcessFailed;
  }
  if (wait != WAIT_OBJECT_0) {
    LOG(ERROR) << "Unexpected result when waiting for the elevated installer";
    return kElevatedProcessFailed;
  }
  // The zero timeout only reads the exit code of a process that has already ended; a code that
  // cannot be read, or any nonzero code, counts as kElevatedProcessFailed.
  if (!process.WaitForExitWithTimeout(std::chrono::milliseconds(0), &exit_code) || exit_code != 0)
    return kElevatedProcessFailed;

  // With a package still to come, this instance waits for it itself and marks the package
  // installer as post-elevated, so the post-elevation tasks happen there instead of here.
  if (HasSwitch(switches::kWaitForPackage)) {
    // Whatever comes of it is reported there, now or once the package is ready.
    WaitForPackage(true);
    return kElevationEnded;
  }
  RunPostElevationTasks();
  // If the operation is no longer running after the post-elevation tasks, kElevationEnded tells
  // the caller that nothing more is to be reported.
  return running_ ? kElevationDone : kElevationEnded;
}

void Installer::RunPostElevationTasks() {
  VLOG(1) << "Running post elevation installation tasks.";
  // Per-user registration is skipped for uninstallation and copy-only runs; on Windows 10 and
  // later it is also skipped when silent or when the status names an HTTP handler. Example: a
  // silent run on Windows 7 still registers, the same run on Windows 10 does not.
  const bool uninstalling = settings().operation() == Settings::Operation::UNINSTALL;
  if (!uninstalling && !settings().GetFlag(Flag::COPY_ONLY) &&
      (base::win::GetVersion() < base::win::Version::WIN10 ||
       !(settings().GetFlag(Flag::SILENT) || status().is_http_handler()))) {
    FolderInstallInfo install_info(install_folder());
    VLOG(1) << "Ensuring Varnu is registered for the current user.";
    if (settings().GetFlag(Flag::DEFAULT_BROWSER)) {
      LOG(INFO) << "Making Varnu the default browser for the current user.";
      install_info.SavePreviousDefaultBrowser(false);
      install_info.MakeDefaultBrowser(false);
    } else {
      LOG(INFO) << "Setting up file handlers for the current user.";
      install_info.RegisterProgId(false);
    }
  }

  // Components come from the log of the existing status, not from install_log_; each subinstaller
  // is started without waiting, and one that fails to start is only logged.
  for (const InstallLogComponent& component : status().install_log().components) {
    const base::FilePath program = ComponentInstallerPath(component.path, component.name);
    // Held and its signer checked, as at installation and uninstallation: what runs is what was
    // checked.
    base::win::ScopedHandle held;
    // A component whose installer cannot be held or fails the signer check is skipped without
    // reporting an error.
    if (!HoldAndCheckComponentInstaller(program, &held))
      continue;
    base::CommandLine command_line(program);
    command_line.AppendSwitch(switches::kPostElevatedInstallTasks);
    command_line.AppendSwitchPath(switches::kInstallFolder, component.path);
    LOG(INFO) << "Launching " << component.name << " component subinstaller with command line "
              << command_line.GetCommandLineString();
    if (!base::LaunchProcess(command_line, base::LaunchOptions()).IsValid())
      LOG(ERROR) << "Could not start the component subinstaller " << program;
  }

  // Only install and upgrade runs go on to the profile edits and the optional launch.
  if (!uninstalling)
    FinalizeSuccessfulInstallation();
}

void Installer::WaitForPackage(bool post_elevated) {
  LOG(INFO) << "Need to wait for actual package";
  // Kept for OnPackageReady, which runs later and decides from it whether the package installer
  // gets the post-elevated switch.
  post_elevated_ = post_elevated;
  const std::wstring name = GetPackageReadyEventName(install_folder());
  // The event is opened, not created, with wait access only, so it must already exist under the
  // name derived from the install folder; otherwise the operation ends with an error.
  package_ready_event_.Set(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  VLOG(1) << "Event name for package_ready: " << name;
  if (!package_ready_event_.is_valid()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to open a handle to the package ready event");
    return;
  }
  // An event already signaled is handled right away, through the same OnObjectSignaled path the
  // watcher would call.
  if (::WaitForSingleObject(package_ready_event_.get(), 0) == WAIT_OBJECT_0) {
    OnObjectSignaled(package_ready_event_.get());
    return;
  }
  // Watches once; the callback comes back on this thread as a task after the event is signaled.
  if (!package_ready_watcher_.StartWatchingOnce(package_ready_event_.get(), this)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to watch the package ready event");
  }
}

void Installer::OnPackageReady() {
  // An operation that was cancelled while it waited stays cancelled.
  if (!running_)
    return;
  LOG(INFO) << "Package is ready";
  // The package folder comes from the wait-for-package switch; installer.exe in it is the program
  // run.
  const base::FilePath program = OwnCommandLine()
                                     .GetSwitchValuePath(switches::kWaitForPackage)
                                     .Append(kPackageInstallerName);
  base::CommandLine command_line(program);
  // The false leaves out the program of the settings' command line, appending only its switches
  // and arguments.
  command_line.AppendArguments(settings().ToCommandLine(false), false);
  if (post_elevated_)
    command_line.AppendSwitch(switches::kPostElevatedInstallTasks);
  command_line.AppendSwitchASCII(switches::kCrashReporterPid, CrashReporterPid());

  // The package lies in the user's temporary folder: what runs is what was checked.
  std::string problem;
  // The verified handle stays open through the launch and the whole wait and is closed only after
  // the child has ended.
  base::win::ScopedHandle held = OpenVerifiedProgram(program, &problem);
  if (!held.is_valid()) {
    LOG(ERROR) << problem;
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to start installer process from the package folder.");
    return;
  }

  for (InstallerObserver& observer : observers_)
    observer.OnStartingNewMainProcess(false);
  // The package's installer is the running installation from now on; it reports to the UI
  // process itself.
  Reset();
  LOG(INFO) << "Running installer from the package with command line: "
            << command_line.GetCommandLineString();
  // Blocks this thread until the package installer has exited.
  base::Process process = base::LaunchProcess(command_line, base::LaunchOptions());
  int exit_code = -1;
  // ended is false both when the process never started and when the wait itself failed.
  const bool ended = process.IsValid() && process.WaitForExit(&exit_code);
  held.Close();
  for (InstallerObserver& observer : observers_)
    observer.OnReturnedToPreviousMainProcess();
  // Three outcomes: no process gives a start error, an exit code of 0 counts as success, and
  // anything else, including a failed wait, is reported as an incomplete installation.
  if (!process.IsValid()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to start installer process from the package folder.");
  } else if (ended && exit_code == 0) {
    InstallationSucceeded();
  } else {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Installer process did not complete successfully.");
  }
}

// Starts an elevated copy of this program to grant the process user access to |folder|;
// kElevationDone comes only when that copy signals the give event before it exits.
int Installer::RunPermissionHelper(const base::FilePath& folder, bool permanent) {
  LOG(INFO) << "Run an elevated process in order to "
            << (permanent ? "permanently" : "temporarily") << " give permissions on the"
            << "install folder to this process";
  if (!CanElevate()) {
    LOG(ERROR) << "Cannot elevate with UAC disabled";
    return kCannotElevate;
  }
  // The account by its SID: a name can stand for another account where the process resolves it.
  const std::wstring user = GetProcessUserSidString();
  if (user.empty()) {
    LOG(ERROR) << "Failed to obtain user name";
    return kElevationNotPrepared;
  }
  VLOG(1) << "User name is" << user;

  base::CommandLine arguments(base::CommandLine::NO_PROGRAM);
  arguments.AppendSwitchPath(switches::kSetFolderPermission, folder);
  arguments.AppendSwitchNative(switches::kPermissionsForUser, user);
  if (permanent)
    arguments.AppendSwitch(switches::kPermanentPermissions);
  // An uninstallation also asks the permission process to run the uninstall batch file.
  if (settings().operation() == Settings::Operation::UNINSTALL)
    arguments.AppendSwitch(switches::kRunUninstallBat);
  arguments.AppendSwitchASCII(switches::kCrashReporterPid, CrashReporterPid());
  if (HasSwitch(switches::kWaitForPackage)) {
    arguments.AppendSwitchNative(switches::kWaitForPackage,
                                 OwnCommandLine().GetSwitchValueNative(switches::kWaitForPackage));
  }
  // Forwarded as it stands; an absent switch passes an empty value.
  arguments.AppendSwitchNative(switches::kInitialPid,
                               OwnCommandLine().GetSwitchValueNative(switches::kInitialPid));
  // The permission process takes the access back when this process ends without saying so.
  arguments.AppendSwitchASCII(switches::kParentPid,
                              base::NumberToString(static_cast<unsigned>(::GetCurrentProcessId())));

  base::FilePath program;
  if (!base::PathService::Get(base::FILE_EXE, &program)) {
    LOG(ERROR) << "Failed to obtain installer exe file path";
    return kElevationNotPrepared;
  }
  // Both events are named after |folder|, so the permission process can find them; the undo event
  // is only created once the give event exists.
  base::win::ScopedHandle give_event =
      CreatePermissionEvent(GetGiveInstallPermissionEventName(folder));
  base::win::ScopedHandle undo_event =
      give_event.is_valid() ? CreatePermissionEvent(GetGiveInstallPermissionUndoEventName(folder))
                            : base::win::ScopedHandle();
  if (!give_event.is_valid() || !undo_event.is_valid()) {
    PLOG(ERROR) << "Failed to create event for communicating with " << "the elevated process";
    return kElevationNotPrepared;
  }
  // Before Vista both events get full access for the administrators, since the elevated process
  // may run as another user.
  if (base::win::GetVersion() < base::win::Version::VISTA &&
      (!FixEventACL(give_event.get()) || !FixEventACL(undo_event.get()))) {
    return kElevationNotPrepared;
  }

  base::Process process;
  if (!GetSystemFacts().launch_elevated(program, arguments.GetArgumentsString(), &process)) {
    PLOG(ERROR) << "Failed to run the elevated process";
    return kCannotElevate;
  }
  // The process handle comes first, so if the process has ended and the event is set as well,
  // WaitForMultipleObjects reports index 0 and the run counts as failed; only WAIT_OBJECT_0 + 1 is
  // success.
  const HANDLE objects[] = {process.Handle(), give_event.get()};
  const DWORD wait = ::WaitForMultipleObjects(2, objects, FALSE, INFINITE);
  if (wait != WAIT_OBJECT_0 + 1) {
    PLOG(ERROR) << "Failed to run the elevated process";
    return kElevatedProcessFailed;
  }
  // The undo event is kept for the rest of the run, while the give event handle closes on return;
  // the permission process's ID is recorded as the second process.
  undo_event_ = std::move(undo_event);
  second_process_id_ = process.Pid();
  permission_process_ran_ = true;
  permission_permanent_ = permanent;
  return kElevationDone;
}

void Installer::FinalizeSuccessfulInstallation() {
  LOG(INFO) << "Finalizing successful installation";
  // Profile edits happen only when the status names a profile path.
  const base::FilePath& profile = status().profile_path();
  if (!profile.empty()) {
    VLOG(1) << "User profile modifications";
    scoped_refptr<JsonPrefStore> local_state = OpenExistingPrefs(profile.Append(kLocalStateFile));
    const base::Value* locale = nullptr;
    // The locale is rewritten only where Local State already has the key; a profile without it
    // gets no new entry.
    if (local_state && local_state->GetValue(kAppLocalePref, &locale)) {
      VLOG(1) << "Updating user profile language";
      local_state->SetValue(kAppLocalePref, base::Value(base::WideToUTF8(settings().language())));
    }
    if (!settings().GetFlag(Flag::AUTOUPDATE)) {
      if (scoped_refptr<JsonPrefStore> preferences =
              OpenExistingPrefs(profile.Append(kPreferencesFile))) {
        VLOG(1) << "Removing stat pref from the user profile";
        preferences->RemoveValue(kStatisticsPref);
      }
    }
    // Requires Local State to have been read, since the updated flag may be written into it below.
    if (!settings().GetFlag(Flag::AUTOUPDATE) && local_state) {
      // The resources folder of the new installation, from the subfolder recorded in install_log_.
      const base::FilePath resources =
          install_folder().Append(install_log_.subfolder).Append(kResourcesFolder);
      if (!base::PathExists(resources.Append(kCustomContentFile)) &&
          !base::PathExists(resources.Append(kTrackingUserAgentFile))) {
        const base::FilePath custom_content = profile.Append(kCustomContentFile);
        // The updated flag is set only when the custom content file existed and was deleted; the
        // tracking file is deleted without any check.
        const bool custom_content_deleted =
            base::PathExists(custom_content) && base::DeleteFile(custom_content);
        base::DeleteFile(profile.Append(kTrackingUserAgentFile));
        VLOG(1) << "Removing tracking ua file from the user profile";
        if (custom_content_deleted) {
          VLOG(1) << "Flag the fact that custom content was updated in profile.";
          local_state->SetValue(kCustomContentUpdatedPref, base::Value(true));
        }
      }
    }
  }

  if (settings().GetFlag(Flag::LAUNCH_VARNU)) {
    base::CommandLine command_line(install_folder().Append(kLauncherName));
    // Each import switch is forwarded only when this process has it, with its value as given.
    for (const char* name : {switches::kImportBookmarks, switches::kImportSession,
                             switches::kImportTopsitesToSpeeddial}) {
      if (HasSwitch(name))
        command_line.AppendSwitchNative(name, OwnCommandLine().GetSwitchValueNative(name));
    }
    // Every operation but an upgrade starts the browser maximized.
    if (settings().operation() != Settings::Operation::UPGRADE)
      command_line.AppendSwitch(switches::kStartMaximized);
    LOG(INFO) << "Launching varnu with command line " << command_line.GetCommandLineString();
    base::LaunchOptions options;
    // Waiting makes this thread block until the launcher exits; the launch result is ignored, so a
    // failed launch leaves the outcome of the run as it is.
    options.wait = true;
    base::LaunchProcess(command_line, options);
  }
}
