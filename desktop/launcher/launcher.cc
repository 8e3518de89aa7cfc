/*
 * Runs one launcher start on this thread's message loop: Launch posts RunLauncher as a task, which
 * times the whole run with the startup profiler and hands the command line to Dispatch. Dispatch
 * checks the switches in a fixed order and does only the first that matches: printing a version or
 * stream, passing the command line to installer.exe, installing a new autoupdate client, making
 * the browser the default, setting the scheduled task, checking a given work folder, or running
 * the scheduled autoupdate. With none of these it may apply a ready update, then starts the
 * browser unless the update's installer was given that job. COM is opened around the work that
 * needs it and closed only when this code's own CoInitializeEx succeeded.
 */
#include "desktop/launcher/launcher.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <memory>

#include "base/at_exit.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/launcher/autoupdate_client.h"
#include "desktop/launcher/browser_launch.h"
#include "desktop/launcher/launcher_switches.h"
#include "desktop/launcher/ready_update.h"
#include "desktop/launcher/startup_profiler.h"
#include "desktop/launcher/update_paths.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/taskbar_pin.h"

namespace {

namespace s = launcher_switches;

// Group name of the profiler spans in this file; Launch and all its Launch_* sub-spans are
// recorded under it.
constexpr char kStartupGroup[] = "startup";

// Writes the raw bytes with no newline added and flushes at once, so a program reading the output
// sees it before this process goes on or ends.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The folder of the running executable; the result of PathService is not checked, so a failed
// lookup gives an empty path.
base::FilePath ProgramFolder() {
  base::FilePath folder;
  base::PathService::Get(base::DIR_EXE, &folder);
  return folder;
}

// The component's folder in component mode, else the program folder.
base::FilePath UpdateInstallFolder(const base::CommandLine& command_line,
                                   const base::FilePath& program_folder) {
  const ComponentMode component = GetComponentMode(command_line);
  return component.enabled ? component.path : program_folder;
}

// Starts installer.exe with every argument of this command line except the program name, looking
// first in the program folder and then in the browser's subfolder. The installer is not waited
// for, and a failure to find or start it is only logged.
void PassToInstaller(const base::CommandLine& command_line, const base::FilePath& program_folder,
                     const base::FilePath& browser_folder) {
  base::FilePath installer = program_folder.Append(kInstallerName);
  if (!base::PathExists(installer))
    installer = browser_folder.Append(kInstallerName);
  if (!base::PathExists(installer)) {
    LOG(ERROR) << "No installer.exe in " << program_folder.value() << " or "
               << browser_folder.value();
    return;
  }
  base::CommandLine installer_command_line(installer);
  installer_command_line.AppendArguments(command_line, false);
  if (!base::LaunchProcess(installer_command_line, base::LaunchOptions()).IsValid())
    LOG(ERROR) << "Failed running " << installer.value();
}

void SetScheduledTaskEnabled(const base::CommandLine& command_line) {
  // Any value other than the five disabling words enables the task, an empty or missing value
  // included: "no" disables, "yes" or "" enables.
  const bool enable =
      !IsDisablingTaskValue(command_line.GetSwitchValueASCII(s::kSetScheduledTaskEnabled));
  // S_FALSE from a thread that already had COM still counts as SUCCEEDED and is balanced by the
  // CoUninitialize below; a failure such as RPC_E_CHANGED_MODE is not.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    // The inner block destroys the scheduler before COM is closed below.
    std::unique_ptr<TaskScheduler> scheduler = CreateTaskScheduler();
    if (scheduler->Init()) {
      std::wstring name;
      GetInstallInfo()->GetAutoupdateTaskName(&name);
      scheduler->SetTaskEnabled(name, enable);
    } else {
      LOG(ERROR) << "The task scheduler cannot be reached";
    }
  }
  if (SUCCEEDED(com))
    ::CoUninitialize();
}

// Applies a ready update; true when its installer will start the browser instead.
bool DoUpdateWork(const base::CommandLine& command_line, const base::FilePath& program_folder,
                  const base::FilePath& browser_folder, bool all_users) {
  InstallInfo* info = GetInstallInfo();
  base::FilePath temp_base;
  std::string temp_pref;
  // An empty or relative folder would be taken from the current folder, whatever that is.
  if (info->GetStringPref("temp_folder", &temp_pref) &&
      base::FilePath(base::UTF8ToWide(temp_pref)).IsAbsolute()) {
    temp_base = base::FilePath(base::UTF8ToWide(temp_pref));
  } else {
    // The system temp folder, used when the pref is missing or not absolute; a pref of "tmp" ends
    // up here.
    base::PathService::Get(base::DIR_TEMP, &temp_base);
  }
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Pins through the start menu shortcut recorded in the install log, only for an install that is
  // not copy-only and has such a shortcut.
  if (!info->IsCopyOnly() && !info->GetInstallLog().start_menu_shortcut.empty())
    PinToTaskbar(browser_folder, info->GetInstallLog().start_menu_shortcut, true);
  const base::FilePath work_folder = GetInstallWorkFolder(temp_base, program_folder);
  // no_launch is false, so an update that needs elevation has its installer start the browser; a
  // true result then makes StartBrowser return without starting it.
  const bool handed_over =
      ApplyReadyUpdate(work_folder, UpdateInstallFolder(command_line, program_folder), all_users,
                       false);
  // The autoupdate client is checked only when no installer was handed the browser start.
  if (!handed_over)
    CheckNewAutoupdater(program_folder, browser_folder, all_users);
  if (SUCCEEDED(com))
    ::CoUninitialize();
  return handed_over;
}

void StartBrowser(const base::CommandLine& command_line, const std::wstring& subfolder,
                  bool all_users, bool status_ok, const base::FilePath& program_folder,
                  const base::FilePath& browser_folder) {
  // Update work needs the all_users fact from the install log, so it is skipped when the log was
  // not read or --noautoupdate is given; the browser then starts straight away.
  if (status_ok && !command_line.HasSwitch(s::kNoAutoupdate)) {
    if (DoUpdateWork(command_line, program_folder, browser_folder, all_users))
      return;
  }
  StartupProfilerInterface* profiler = GetStartupProfiler();
  profiler->Begin(kStartupGroup, "Launch_LaunchProcess");
  base::Process browser = LaunchBrowser(program_folder, subfolder);
  if (!browser.IsValid()) {
    LOG(ERROR) << "Failed running the browser process.";
    return;
  }
  profiler->End(kStartupGroup, "Launch_LaunchProcess");
  profiler->Begin(kStartupGroup, "Launch_WaitForVarnu");
  ::WaitForInputIdle(browser.Handle(), INFINITE);
  profiler->End(kStartupGroup, "Launch_WaitForVarnu");
}

void Dispatch(const base::CommandLine& command_line, const std::wstring& subfolder, bool all_users,
              bool status_ok) {
  const base::FilePath program_folder = ProgramFolder();
  const base::FilePath browser_folder = program_folder.Append(subfolder);
  // The first matching branch wins when several switches are given: --version --install only
  // prints the version.
  if (command_line.HasSwitch(s::kVersion)) {
    Print(ProductInfo::GetVersion());
  } else if (command_line.HasSwitch(s::kInternalVersion)) {
    Print(ProductInfo::GetInternalVersion());
  } else if (command_line.HasSwitch(s::kStream)) {
    Print(GetCurrentInternalStreamName());
  } else if (command_line.HasSwitch(s::kInstall) || command_line.HasSwitch(s::kUninstall)) {
    PassToInstaller(command_line, program_folder, browser_folder);
  } else if (command_line.HasSwitch(s::kNewAutoupdater)) {
    // Installing a new client needs all_users from the install log, so without it the switch only
    // logs.
    if (status_ok) {
      InstallNewAutoupdater(program_folder, browser_folder, all_users,
                            command_line.GetSwitchValuePath(s::kNewAutoupdater));
    } else {
      LOG(ERROR) << "No new autoupdate client is installed without a readable install log";
    }
  } else if (command_line.HasSwitch(s::kMakeDefaultBrowser)) {
    GetInstallInfo()->MakeDefaultBrowser(true);
  } else if (command_line.HasSwitch(s::kShowIcons) || command_line.HasSwitch(s::kHideIcons)) {
    // Nothing to do: the browser shows its own icons.
  } else if (command_line.HasSwitch(s::kSetScheduledTaskEnabled)) {
    SetScheduledTaskEnabled(command_line);
  } else if (command_line.HasSwitch(s::kForcedCheckForUpdates)) {
    // The switch value is a work folder that may hold a ready update; no_launch is true, so the
    // update's installer is told never to start the browser.
    const base::FilePath work_folder = command_line.GetSwitchValuePath(s::kForcedCheckForUpdates);
    // An empty or relative work folder would be taken from the current folder, whatever that is.
    const bool applied =
        work_folder.IsAbsolute() &&
        ApplyReadyUpdate(work_folder, UpdateInstallFolder(command_line, program_folder), all_users,
                         true);
    if (!work_folder.IsAbsolute())
      LOG(ERROR) << "The work folder to check must be a full path: \"" << work_folder.value() << "\"";
    // A relative folder, a missing or rejected update, or an update started without elevation all
    // lead to the client check.
    if (!applied)
      CheckNewAutoupdater(program_folder, browser_folder, all_users);
  } else if (command_line.HasSwitch(s::kScheduledAutoupdate)) {
    RunScheduledAutoupdate(program_folder, browser_folder);
  } else {
    // No dispatch switch matched: the ordinary start of the browser.
    StartBrowser(command_line, subfolder, all_users, status_ok, program_folder, browser_folder);
  }
}

}  // namespace

// Compares the whole value with each word ignoring ASCII case, so "OFF" disables but "off " or
// "offline" do not.
bool IsDisablingTaskValue(const std::string& value) {
  for (const char* disabling : {"false", "off", "disabled", "0", "no"}) {
    if (base::EqualsCaseInsensitiveASCII(value, disabling))
      return true;
  }
  return false;
}

void RunLauncher(const std::wstring& subfolder, bool all_users, bool status_ok) {
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  StartupProfilerInterface* profiler = GetStartupProfiler();
  // Here tracing follows the parsed --trace-startup switch, while the entry point set it earlier
  // from a plain text search of the arguments.
  profiler->SetEnabled(command_line.HasSwitch(s::kTraceStartup));
  profiler->Begin(kStartupGroup, "Launch");
  Dispatch(command_line, subfolder, all_users, status_ok);
  profiler->End(kStartupGroup, "Launch");
  // Written after the whole dispatch, so the log holds the Launch span and everything timed inside
  // it.
  profiler->WriteLog("launcher.log");
}

void Launch(const wchar_t* subfolder, bool all_users, bool status_ok) {
  // The AtExitManager and the executor exist only for this call and must be in place before the
  // task is posted and run.
  base::AtExitManager at_exit;
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::DEFAULT);
  executor.task_runner()->PostTask(
      base::Location("Launch", __FILE__, __LINE__),
      base::BindOnce(&RunLauncher, std::wstring(subfolder ? subfolder : L""), all_users,
                     status_ok));
  // Runs the posted task and any tasks it posts in turn, then returns once the queue is empty;
  // delayed tasks are not waited for.
  base::RunLoop().RunUntilIdle();
}
