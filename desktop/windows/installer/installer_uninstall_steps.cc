// The last steps of an uninstallation: the install log goes, the default browser goes back to
// Internet Explorer, the survey opens, and then the scheduled task, the files, the profile when
// asked, and "k.bat" for what could not be deleted while the installer's processes run.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/common/autoupdate/updatechecker/globalstorage_win.h"
#include "desktop/windows/installer/cleanup_batch.h"
#include "desktop/windows/installer/default_browser_cleanup.h"
#include "desktop/windows/installer/firewall_rules.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/shell_associations.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"
#include "desktop/windows/installer/service/transactions/staged_file_write.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/uninstall_cleanup.h"
#include "desktop/windows/installer/uninstall_survey.h"

namespace {

namespace switches = installer::switches;
using Flag = SettingsFlag;

constexpr wchar_t kInstallLogName[] = L"installation_status.xml";
constexpr wchar_t kLauncherName[] = L"launcher.exe";
constexpr wchar_t kPrefOverridesName[] = L"pref_default_overrides";
constexpr wchar_t kInstallerPrefsName[] = L"installer_prefs.json";
constexpr wchar_t kTrackingDataName[] = L"server_tracking_data";
constexpr wchar_t kOldExecutableExtension[] = L".old";
constexpr wchar_t kStartMenuInternetKey[] = L"Software\\Clients\\StartMenuInternet";
constexpr wchar_t kIeInstallInfoKey[] =
    L"SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\InstallInfo";
constexpr wchar_t kReinstallCommandValue[] = L"ReinstallCommand";
constexpr wchar_t kIeAppName[] = L"Internet Explorer";
constexpr char kSurveyUrlName[] = "uninstall_survey";
constexpr char kUuidName[] = "UUID";

// The facts of the uninstallation that resetting the default browser and the survey use.
struct UninstallContext {
  base::FilePath install_folder;
  std::wstring subfolder;
  bool copy_only = false;
  bool all_users = false;
  bool handled_http = false;
  std::string welcome_url;
};

// "program arguments" or "\"program\" arguments" split into its two parts.
void SplitCommand(const std::wstring& command, std::wstring* program, std::wstring* arguments) {
  if (!command.empty() && command[0] == L'"') {
    const size_t end = command.find(L'"', 1);
    *program = command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    *arguments = end == std::wstring::npos || end + 2 > command.size()
                     ? std::wstring()
                     : command.substr(end + 2);
    return;
  }
  const size_t space = command.find(L' ');
  *program = command.substr(0, space);
  *arguments = space == std::wstring::npos ? std::wstring() : command.substr(space + 1);
}

// Turns the file-system redirection of a 32-bit process on 64-bit Windows off while it lives.
class ScopedNoWow64Redirection {
 public:
  ScopedNoWow64Redirection() {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);
    using DisableFunction = BOOL(WINAPI*)(void**);
    auto is_wow64_process = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "IsWow64Process")));
    auto disable = reinterpret_cast<DisableFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection")));
    revert_ = reinterpret_cast<RevertFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "Wow64RevertWow64FsRedirection")));
    BOOL wow64 = FALSE;
    disabled_ = is_wow64_process && disable && revert_ &&
                is_wow64_process(::GetCurrentProcess(), &wow64) && wow64 && disable(&old_value_);
  }
  ScopedNoWow64Redirection(const ScopedNoWow64Redirection&) = delete;
  ScopedNoWow64Redirection& operator=(const ScopedNoWow64Redirection&) = delete;
  ~ScopedNoWow64Redirection() {
    if (disabled_)
      revert_(old_value_);
  }

 private:
  using RevertFunction = BOOL(WINAPI*)(void*);
  RevertFunction revert_ = nullptr;
  void* old_value_ = nullptr;
  bool disabled_ = false;
};

// Runs Internet Explorer's own command that makes it the default browser of the machine and waits
// for it. False when there is none or it cannot be started.
bool RunIeReinstallCommand() {
  base::win::RegKey key;
  std::wstring command;
  if (key.Open(HKEY_LOCAL_MACHINE, kIeInstallInfoKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
      key.ReadValue(kReinstallCommandValue, &command) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring program;
  std::wstring arguments;
  SplitCommand(command, &program, &arguments);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST;
  info.lpFile = program.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = SW_SHOW;
  {
    ScopedNoWow64Redirection no_redirection;
    if (!::ShellExecuteExW(&info))
      return false;
  }
  if (info.hProcess) {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
  }
  return true;
}

void ResetDefaultBrowserAndShowSurvey(const UninstallContext& context) {
  ::SendNotifyMessageW(HWND_BROADCAST, WM_WININICHANGE, 0,
                       reinterpret_cast<LPARAM>(kStartMenuInternetKey));
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  if (context.copy_only)
    return;

  LOG(INFO) << "Attempting to reset the default browser to IE.";
  const base::win::Version version = base::win::GetVersion();
  if (context.handled_http && version >= base::win::Version::VISTA &&
      (!context.all_users || RunIeReinstallCommand())) {
    std::unique_ptr<ShellAssociations> shell = CreateWindowsShellAssociations();
    if (version == base::win::Version::WIN8) {
      if (SUCCEEDED(shell->ShowOpenWithDialog(L"http")))
        shell->NotifyAssociationsChanged();
    } else {
      for (const wchar_t* extension : {L".htm", L".html"})
        shell->SetAppAsDefault(kIeAppName, extension, ShellAssociations::Kind::kFileExtension);
      for (const wchar_t* protocol : {L"http", L"https"})
        shell->SetAppAsDefault(kIeAppName, protocol, ShellAssociations::Kind::kProtocol);
    }
  }

  if (GetSystemFacts().is_user_admin(false)) {
    ConfigureFirewallRules(context.install_folder.Append(context.subfolder)
                               .Append(base::UTF8ToWide(GetBrowserExeName())),
                           true);
  }

  const std::string survey = BrandingConfig::GetUrl(kSurveyUrlName);
  if (survey.empty() || base::CommandLine::ForCurrentProcess()->HasSwitch(switches::kSilent))
    return;
  LOG(INFO) << "Trying to display the uninstall survey";
  GlobalStorageWin* storage = GetGlobalStorage();
  base::FilePath profile;
  if (FolderInstallInfo(context.install_folder).GetProfileFolder(&profile))
    storage->Init(profile);
  std::string uuid;
  storage->Get(kUuidName, &uuid);
  const std::string url =
      GetUninstallSurveyUrl(survey, ProductInfo::GetVersion(), uuid, context.welcome_url);
  base::FilePath program_files;
  base::PathService::Get(base::DIR_PROGRAM_FILES, &program_files);
  DWORD process_id = 0;
  LaunchProcessViaWmi(
      GetUninstallSurveyCommandLine(program_files.Append(L"Internet Explorer\\iexplore.exe"),
                                    version >= base::win::Version::WIN8, url),
      &process_id);
}

}  // namespace

void Installer::FinalizeUninstallation() {
  LOG(INFO) << "Finalizing the uninstallation";
  if (!transaction_.Execute(
          MakeFileDeletion(install_folder().Append(kInstallLogName), false, install_folder()))) {
    LOG(ERROR) << ReportError(kErrorUninstallationFailed, std::wstring(),
                              "Failed to remove installation status file");
    return;
  }
  UninstallContext context;
  context.install_folder = install_folder();
  context.subfolder = status().install_log().subfolder;
  context.copy_only = settings().GetFlag(Flag::COPY_ONLY);
  context.all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);
  context.handled_http = status().is_http_handler();
  context.welcome_url = status().welcome_url();
  if (!context.copy_only) {
    // Nothing may go on opening the launcher that is about to go, nor keep what it took over. The
    // machine's hive too for an installation of the user alone: its launcher makes the browser
    // the default for every user when asked ("ReinstallCommand"). What names another
    // installation's launcher stays.
    LOG(INFO) << "Removing the default browser registration";
    RemoveDefaultBrowserRegistration(HKEY_LOCAL_MACHINE, install_folder(), &transaction_);
    RemoveDefaultBrowserRegistration(HKEY_CURRENT_USER, install_folder(), &transaction_);
  }
  ResetDefaultBrowserAndShowSurvey(context);
  ScheduleNextStep();
}

void Installer::CleanUpAfterUninstall() {
  LOG(INFO) << "Cleaning up files after uninstallation";
  const InstallLog& log = status().install_log();
  if (!settings().GetFlag(Flag::COPY_ONLY)) {
    LOG(INFO) << "Removing scheduled task";
    DeleteAutoupdateTask(log.app_id);
  }

  CleanupBatch batch;
  batch.install_folder = install_folder();
  batch.backend_pid = ::GetCurrentProcessId();
  unsigned initial_pid = 0;
  if (base::StringToUint(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(switches::kInitialPid),
          &initial_pid)) {
    batch.initial_pid = initial_pid;
  }
  batch.permission_pid = second_process_id_;
  // What cannot go now is left to the batch file; a path that is not there needs nothing.
  auto delete_file = [&](const base::FilePath& path, bool check_in_use, bool leave_to_batch,
                         bool with_folders) {
    if (transaction_.Execute(MakeFileDeletion(path, check_in_use, install_folder())) ||
        !leave_to_batch || !base::PathExists(path) || base::DirectoryExists(path)) {
      return;
    }
    batch.AddFile(path, with_folders);
  };
  // The subfolder was checked when the uninstallation began.
  const base::FilePath installation = install_folder().Append(log.subfolder);
  for (const base::FilePath& name : log.files) {
    if (IsContainedRelativePath(name.value()))
      delete_file(installation.Append(name), true, true, true);
  }
  delete_file(install_folder().Append(kLauncherName), true, true, false);
  const base::FilePath old_executable =
      install_folder().Append(base::UTF8ToWide(GetBrowserExeName()) + kOldExecutableExtension);
  if (base::PathExists(old_executable) && !BrandingConfig::IsWhiteLabeled())
    transaction_.Execute(MakeFileDeletion(old_executable, false));
  delete_file(install_folder().Append(kPrefOverridesName), false, true, false);
  // The installation's preferences and tracking data: nothing reads them once its log is gone, and
  // the install folder goes only without them.
  for (const wchar_t* name : {kInstallerPrefsName, kTrackingDataName})
    delete_file(install_folder().Append(name), false, true, false);
  // What a run ended halfway left beside the files that it replaces whole: gone for good at once
  // (nothing would put it back), plain files only; one held now is left to the batch file.
  for (const wchar_t* name : {kInstallLogName, kInstallerPrefsName}) {
    for (const base::FilePath& held : RemoveReplacementLeftovers(install_folder().Append(name)))
      batch.AddFile(held, false);
  }
  for (const base::FilePath& name : log.root_files) {
    if (IsContainedRelativePath(name.value()))
      delete_file(install_folder().Append(name), true, false, false);
  }
  // Files of older versions that were held, such as those of an uninstaller started from one.
  for (const base::FilePath& path : uninstall_leftovers_) {
    if (base::PathExists(path))
      batch.AddFile(path, true);
  }

  // The shell's folders stay, empty or not.
  ProtectedFolders protected_folders;
  for (auto it = batch.folders.begin(); it != batch.folders.end();) {
    if (protected_folders.IsProtected(base::FilePath(*it)))
      it = batch.folders.erase(it);
    else
      ++it;
  }
  batch.remove_install_folder = !protected_folders.IsProtected(install_folder());
  const base::FilePath batch_file = install_folder().Append(kCleanupBatchName);
  if (!base::WriteFile(batch_file, BuildCleanupBatch(batch, ::GetOEMCP())))
    LOG(ERROR) << "Could not write " << batch_file.value();
  // The folder-permission process starts it once it has taken a temporary access back; access
  // given for good leaves the folder to this process's user, who starts it here.
  if (!permission_process_ran_ || permission_permanent_) {
    LOG(INFO) << "Starting final cleanup batch file.";
    LaunchCleanupBatch(batch_file);
  }

  if (settings().GetFlag(Flag::DELETE_PROFILE)) {
    FolderInstallInfo installation_info(install_folder());
    DeleteUserProfile(&installation_info, install_folder());
  }

  if (running_)
    InstallationSucceeded();
}
