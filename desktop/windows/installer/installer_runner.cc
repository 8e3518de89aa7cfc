#include "desktop/windows/installer/installer_runner.h"

#include <chrono>
#include <utility>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message_dispatcher.h"
#include "desktop/windows/installer/process_handle_switch.h"
#include "desktop/windows/installer/process_launch_lock.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace {

namespace switches = installer::switches;

constexpr wchar_t kPackageInstallerName[] = L"installer.exe";
// The backend finds the file of this name in the package folder.
constexpr char kServerTrackingDataFileName[] = "server_tracking_data";
constexpr wchar_t kSuiteComponentPrefix[] = L"suite:";
// No crash reporter runs beside the installer: the backend is told 0, which means none.
constexpr unsigned kNoCrashReporterPid = 0;

enum class LaunchFailure { kNone, kNoOwnHandle, kNotStarted };

// A manual-reset event that is not set. One that exists already is left from an earlier run whose
// process still holds it, possibly set: this run must not take that for its own signal.
base::win::ScopedHandle CreateUnsetEvent(const std::wstring& name) {
  base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event.is_valid() && ::GetLastError() == ERROR_ALREADY_EXISTS)
    ::ResetEvent(event.get());
  return event;
}

// Starts the backend with |command_line| plus the switch "initial-proc-handle". It inherits exactly
// the installer mutex and a handle to this process that allows waiting only; the launch lock keeps
// any other child from inheriting them meanwhile.
base::Process LaunchBackendProcess(base::CommandLine command_line, HANDLE mutex,
                                   LaunchFailure* failure) {
  base::AutoLock lock(GetProcessLaunchLock());
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &own,
                         SYNCHRONIZE, FALSE, 0)) {
    PLOG(ERROR) << "DuplicateHandle of the own process";
    *failure = LaunchFailure::kNoOwnHandle;
    return base::Process();
  }
  // Closed before the lock is released.
  const base::win::ScopedHandle own_handle(own);
  command_line.AppendSwitchASCII(switches::kInitialProcHandle, FormatProcessHandleSwitch(own));
  LOG(INFO) << "launching installer backend: " << command_line.GetCommandLineString();
  base::LaunchOptions options;
  options.handles_to_inherit = {mutex, own};
  base::Process process = base::LaunchProcess(command_line, options);
  *failure = process.IsValid() ? LaunchFailure::kNone : LaunchFailure::kNotStarted;
  return process;
}

}  // namespace

InstallerRunner::InstallerRunner(const base::FilePath& package_folder,
                                 const base::FilePath& suite_path)
    : receiver_(this), suite_path_(suite_path), package_folder_(package_folder) {}

InstallerRunner::~InstallerRunner() {
  Stop();
  backend_watcher_.StopWatching();
}

void InstallerRunner::AddObserver(InstallerObserver* observer) {
  observers_.AddObserver(observer);
}

void InstallerRunner::RemoveObserver(InstallerObserver* observer) {
  observers_.RemoveObserver(observer);
}

bool InstallerRunner::Start(Settings* settings) {
  LOG(INFO) << "Beginning installation";
  if (settings_ || backend_running_) {
    LOG(ERROR) << "Duplicate installation attempt detected";
    return false;
  }
  if (settings->operation() == Settings::Operation::NONE)
    return ReportStartError(kErrorInvalidLocation,
                            "Attempting to start installation with invalid settings");
  settings->SetUnchangeable();
  settings_ = settings;
  const base::FilePath& folder = settings->GetStatus().install_folder();

  const std::wstring mutex_name = GetInstallerMutexName(folder);
  VLOG(1) << "Installer mutex name: " << mutex_name;
  // Not inheritable: the launch passes it on to the backend alone.
  mutex_.Set(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex_.is_valid())
    return ReportStartError(kErrorFolderInUse, "Could not create installer mutex");
  // An abandoned mutex is left by an installer that ended without letting go: the folder is free.
  const DWORD wait = ::WaitForSingleObject(mutex_.get(), 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    mutex_.Close();
    return ReportStartError(kErrorFolderInUse, "Could not acquire installer mutex");
  }

  const std::wstring mailslot_name = GetInstallerMailslotName(folder);
  VLOG(1) << "Installer mailslot name: " << mailslot_name;
  // Fails also when the mailslot exists: its messages are another installer's.
  if (!receiver_.Connect(mailslot_name))
    return ReportStartError(kErrorInstallationFailed, "Could not connect to mailslot");

  base::CommandLine arguments = settings->ToCommandLine(false);
  arguments.AppendSwitchASCII(switches::kServerTrackingData, kServerTrackingDataFileName);
  arguments.AppendSwitchASCII(switches::kInitialPid,
                              base::NumberToString(static_cast<unsigned>(::GetCurrentProcessId())));
  arguments.AppendSwitchASCII(switches::kCrashReporterPid,
                              base::NumberToString(kNoCrashReporterPid));

  const std::wstring interrupted_name = GetInstallationInterruptedEventName(folder);
  VLOG(1) << "Event name for interrupted installation: " << interrupted_name;
  interrupted_event_ = CreateUnsetEvent(interrupted_name);
  if (!interrupted_event_.is_valid())
    return ReportStartError(kErrorInstallationFailed,
                            "Could not create installation interruption event");

  base::FilePath program;
  if (!package_ready_) {
    const std::wstring package_ready_name = GetPackageReadyEventName(folder);
    VLOG(1) << "Event name for package_ready: " << package_ready_name;
    package_ready_event_ = CreateUnsetEvent(package_ready_name);
    if (!package_ready_event_.is_valid())
      return ReportStartError(kErrorInstallationFailed, "Could not create package ready event");
    arguments.AppendSwitchPath(switches::kWaitForPackage, package_folder_);
    // Without it the launch below fails and says so.
    base::PathService::Get(base::FILE_EXE, &program);
  } else {
    VLOG(1) << "Package is already available";
    program = package_folder_.Append(kPackageInstallerName);
  }
  if (!suite_path_.empty()) {
    arguments.AppendSwitchNative(switches::kComponents,
                                 kSuiteComponentPrefix + suite_path_.BaseName().value());
  }

  base::CommandLine command_line(program);
  command_line.AppendArguments(arguments, false);
  LaunchFailure failure = LaunchFailure::kNone;
  base::Process backend = LaunchBackendProcess(std::move(command_line), mutex_.get(), &failure);
  if (failure == LaunchFailure::kNoOwnHandle)
    return ReportStartError(kErrorInstallationFailed, "Could not duplicate own process handle");
  if (failure == LaunchFailure::kNotStarted)
    return ReportStartError(kErrorInstallationFailed, "Could not launch installer backend process");

  backend_ = std::move(backend);
  backend_running_ = true;
  ::AllowSetForegroundWindow(backend_.Pid());
  VLOG(2) << "Installer backend started.";
  if (!backend_watcher_.StartWatchingOnce(backend_.Handle(), this)) {
    ReportStartError(kErrorInstallationFailed, "Could not monitor the installer process handle");
    Stop();
    return false;
  }
  return true;
}

void InstallerRunner::OnPackageReady() {
  if (package_ready_)
    return;
  VLOG(2) << "Recording that we have the package";
  package_ready_ = true;
  if (backend_running_) {
    LOG(INFO) << "Informing the installer backend that the package is ready";
    if (package_ready_event_.is_valid())
      ::SetEvent(package_ready_event_.get());
  }
}

void InstallerRunner::Stop() {
  LOG(INFO) << "Stopping installer backend (if running)";
  if (backend_running_ && interrupted_event_.is_valid()) {
    ::SetEvent(interrupted_event_.get());
    VLOG(1) << "Sending installation interrupted event";
  }
  if (mutex_.is_valid()) {
    VLOG(1) << "Letting go of the installer mutex";
    // A running backend keeps the folder claimed: this process owns the mutex until it ends.
    if (!backend_running_)
      ::ReleaseMutex(mutex_.get());
    mutex_.Close();
  }
  interrupted_event_.Close();
  package_ready_event_.Close();
  receiver_.Close();
  settings_ = nullptr;
}

void InstallerRunner::OnMessageReceived(const base::Pickle& message) {
  DispatchInstallerMessage(message, observers_);
}

void InstallerRunner::OnObjectSignaled(HANDLE) {
  VLOG(1) << "Installer backend process signaled";
  int exit_code = -1;
  const bool success =
      backend_.WaitForExitWithTimeout(std::chrono::milliseconds(0), &exit_code) && exit_code == 0;
  // Before the observers hear of it: one that stops the runner from there (as the window does) lets
  // go of the mutex, which would else stay owned by this thread while anyone holds a handle to it.
  backend_running_ = false;
  for (InstallerObserver& observer : observers_)
    observer.OnInstallerTerminated(success);
}

bool InstallerRunner::ReportStartError(int code, const char* message) {
  LOG(ERROR) << message;
  for (InstallerObserver& observer : observers_)
    observer.OnError(code, std::wstring(), message);
  return false;
}
