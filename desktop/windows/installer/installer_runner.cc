#include "desktop/windows/installer/installer_runner.h"

#include <chrono>
#include <utility>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message_dispatcher.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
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
// Begins the record that the runner writes into its own mailslot after the backend has ended.
constexpr char kEndOfMessagesSignature[] = ":Installer runner: end of messages:";
// How long the end of the backend waits for that record at most (the mailslot's reader may have
// failed for good).
constexpr base::TimeDelta kEndOfMessagesTimeout = base::TimeDelta::FromSeconds(5);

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
    : receiver_(this),
      suite_path_(suite_path),
      package_folder_(package_folder),
      end_of_messages_timeout_(kEndOfMessagesTimeout) {
  gate_list_.AddObserver(&gate_);
}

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
  if (settings_ || backend_running_ || pending_termination_) {
    LOG(ERROR) << "Duplicate installation attempt detected";
    return false;
  }
  if (settings->operation() == Settings::Operation::NONE)
    return ReportStartError(kErrorInvalidLocation,
                            "Attempting to start installation with invalid settings");
  settings->SetUnchangeable();
  settings_ = settings;
  said_ = Outcome::kNone;
  held_errors_.clear();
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
  mailslot_name_ = mailslot_name;

  base::CommandLine arguments = settings->ToCommandLine(false);
  arguments.AppendSwitchASCII(switches::kServerTrackingData, kServerTrackingDataFileName);
  arguments.AppendSwitchASCII(switches::kInitialPid,
                              base::NumberToString(static_cast<unsigned>(::GetCurrentProcessId())));
  // The backend reports to this process's reporter (0: none).
  arguments.AppendSwitchASCII(switches::kCrashReporterPid,
                              base::NumberToString(crash_reporter::GetCrashReporterPid()));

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

bool InstallerRunner::WaitForBackendEnd(base::TimeDelta limit) {
  return !backend_.IsValid() ||
         backend_.WaitForExitWithTimeout(std::chrono::milliseconds(limit.InMilliseconds()), nullptr);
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
  mailslot_name_.clear();
  settings_ = nullptr;
  // The record that would have reported it cannot come any more.
  if (pending_termination_) {
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE,
        base::BindOnce(&InstallerRunner::ReportTermination, weak_factory_.GetWeakPtr()));
  }
}

void InstallerRunner::OnMessageReceived(const base::Pickle& message) {
  if (IsEndOfMessages(message)) {
    ReportTermination();
    return;
  }
  DispatchInstallerMessage(message, gate_list_);
}

void InstallerRunner::OnObjectSignaled(HANDLE) {
  VLOG(1) << "Installer backend process signaled";
  int exit_code = -1;
  pending_termination_ =
      backend_.WaitForExitWithTimeout(std::chrono::milliseconds(0), &exit_code) && exit_code == 0;
  // The backend has ended: a Stop from now on lets go of the mutex.
  backend_running_ = false;
  // The process's end overtakes the messages it wrote just before (they take a longer way here):
  // its observers hear of it after them, an error in particular.
  if (!WriteEndOfMessages()) {
    ReportTermination();
    return;
  }
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE, base::BindOnce(&InstallerRunner::ReportTermination, weak_factory_.GetWeakPtr()),
      end_of_messages_timeout_);
}

bool InstallerRunner::WriteEndOfMessages() {
  if (mailslot_name_.empty())
    return false;
  char token[16];
  base::RandBytes(token, sizeof(token));
  end_of_messages_token_ = base::HexEncode(token, sizeof(token));
  base::Pickle record;
  record.WriteString(kEndOfMessagesSignature);
  record.WriteString(end_of_messages_token_);
  const std::wstring path = kMailslotPathPrefix + mailslot_name_;
  const base::win::ScopedHandle mailslot(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!mailslot.is_valid() || !::WriteFile(mailslot.get(), record.data(),
                                           static_cast<DWORD>(record.size()), &written, nullptr)) {
    PLOG(ERROR) << "Cannot mark the end of the backend's messages";
    return false;
  }
  return true;
}

bool InstallerRunner::IsEndOfMessages(const base::Pickle& message) const {
  base::PickleIterator it(message);
  std::string signature;
  std::string token;
  return pending_termination_ && it.ReadString(&signature) &&
         signature == kEndOfMessagesSignature && it.ReadString(&token) &&
         token == end_of_messages_token_;
}

void InstallerRunner::ReportTermination() {
  if (!pending_termination_)
    return;
  const bool ended_well = *pending_termination_;
  pending_termination_.reset();
  // The time-out, or the report that Stop posted, must not report a later backend's end.
  weak_factory_.InvalidateWeakPtrs();
  const Outcome said = std::exchange(said_, Outcome::kNone);
  const std::vector<HeldError> errors = std::exchange(held_errors_, {});
  const bool success = ended_well && said != Outcome::kError;
  if (ended_well && said == Outcome::kError)
    LOG(ERROR) << "The installer backend ended with exit code 0 after reporting an error";
  if (!ended_well && said == Outcome::kSuccess)
    LOG(ERROR) << "The installer backend failed after reporting success";
  if (success && said == Outcome::kSuccess) {
    for (InstallerObserver& observer : observers_)
      observer.OnSuccess();
  }
  if (!success) {
    for (const HeldError& error : errors) {
      for (InstallerObserver& observer : observers_)
        observer.OnError(error.code, error.path, error.message);
    }
  }
  for (InstallerObserver& observer : observers_)
    observer.OnInstallerTerminated(success);
}

void InstallerRunner::HoldError(int code, const std::wstring& path, const std::string& message) {
  // Once the backend's end is reported, or before any backend runs, no message is its word.
  if (!backend_running_ && !pending_termination_) {
    LOG(WARNING) << "Ignoring an installer error while no installer backend runs";
    return;
  }
  VLOG(1) << "Holding the installer error until the installer backend ends";
  said_ = Outcome::kError;
  held_errors_.push_back(HeldError{code, path, message});
}

void InstallerRunner::HoldSuccess() {
  if (!backend_running_ && !pending_termination_) {
    LOG(WARNING) << "Ignoring an installer success while no installer backend runs";
    return;
  }
  VLOG(1) << "Holding the installer success until the installer backend ends";
  said_ = Outcome::kSuccess;
}

void InstallerRunner::MessageGate::OnStarted() {
  for (InstallerObserver& observer : runner_->observers_)
    observer.OnStarted();
}

void InstallerRunner::MessageGate::OnStartingNewMainProcess(bool flag) {
  for (InstallerObserver& observer : runner_->observers_)
    observer.OnStartingNewMainProcess(flag);
}

void InstallerRunner::MessageGate::OnReturnedToPreviousMainProcess() {
  for (InstallerObserver& observer : runner_->observers_)
    observer.OnReturnedToPreviousMainProcess();
}

void InstallerRunner::MessageGate::OnTotalSteps(int total) {
  for (InstallerObserver& observer : runner_->observers_)
    observer.OnTotalSteps(total);
}

void InstallerRunner::MessageGate::OnStep() {
  for (InstallerObserver& observer : runner_->observers_)
    observer.OnStep();
}

void InstallerRunner::MessageGate::OnError(int code, const std::wstring& path,
                                           const std::string& message) {
  runner_->HoldError(code, path, message);
}

void InstallerRunner::MessageGate::OnSuccess() {
  runner_->HoldSuccess();
}

bool InstallerRunner::ReportStartError(int code, const char* message) {
  LOG(ERROR) << message;
  for (InstallerObserver& observer : observers_)
    observer.OnError(code, std::wstring(), message);
  return false;
}
