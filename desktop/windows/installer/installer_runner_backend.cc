/*
 * Runs one installation inside a backend process. Run reads which process started this one from
 * the switches and watches it. It then starts the Installer at once, or waits for OnPathChanged
 * while the settings' Status is still pending. StartInstallation connects the sender to the
 * install folder's mailslot before running the Installer, so each Installer notification that
 * comes back here is sent as an installer message. An error, a success, the Installer's
 * termination or the end of the watched process each call Quit, which ends Run's loop; Run then
 * returns whether the Installer succeeded.
 */
#include "desktop/windows/installer/installer_runner_backend.h"

#include <utility>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/process_handle_switch.h"
#include "desktop/windows/installer/status.h"

namespace {

namespace switches = installer::switches;

// Without a command line for the process, an empty one without a program stands in. It is never
// freed, so the reference stays valid; OpenInitialProcess then finds no switch and fails with its
// "missing" log line.
const base::CommandLine& CurrentCommandLine() {
  if (const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess())
    return *command_line;
  static const base::CommandLine* const kEmpty =
      new base::CommandLine(base::CommandLine::NO_PROGRAM);
  return *kEmpty;
}

}  // namespace

InstallerRunnerBackend::InstallerRunnerBackend() = default;

InstallerRunnerBackend::~InstallerRunnerBackend() {
  // Stops watching before the handle is closed, so the watcher never waits on a closed handle.
  initial_process_watcher_.StopWatching();
  initial_process_.Close();
  // Still observing when OnPathChanged never came, for example when the run ended before the
  // settings were ready.
  if (settings_)
    settings_->RemoveObserver(this);
}

bool InstallerRunnerBackend::Run(Settings* settings) {
  settings_ = settings;
  if (!OpenInitialProcess())
    return false;
  // The handle is invalid only after the protocol-handler switch, where nothing is watched.
  if (initial_process_.is_valid() &&
      !initial_process_watcher_.StartWatchingOnce(initial_process_.get(), this)) {
    LOG(ERROR) << "Failed watching initial process";
    return false;
  }
  installer_.AddObserver(this);

  base::RunLoop run_loop;
  run_loop_ = &run_loop;
  if (settings->status_pending()) {
    VLOG(1) << "Waiting for settings to be ready";
    settings->AddObserver(this);
  } else {
    VLOG(1) << "Settings already obtained. Running.";
    StartInstallation();
  }
  // An installation that ended inside StartInstallation has already called Quit; the loop is then
  // skipped.
  if (!quit_)
    run_loop.Run();
  run_loop_ = nullptr;

  LOG(INFO) << "Installer backend exiting";
  installer_.RemoveObserver(this);
  return installer_.succeeded();
}

bool InstallerRunnerBackend::OpenInitialProcess() {
  const base::CommandLine& command_line = CurrentCommandLine();
  if (command_line.HasSwitch(switches::kInitialProcHandle)) {
    const std::wstring value = command_line.GetSwitchValueNative(switches::kInitialProcHandle);
    VLOG(1) << "Using initial process handle " << value;
    HANDLE handle = nullptr;
    // The handle is one that the starting process passed in; text such as "A401" or "zz010000"
    // fails to parse here.
    if (!ParseProcessHandleSwitch(value, &handle)) {
      LOG(ERROR) << "Failed parsing initial process handle";
      return false;
    }
    initial_process_.Set(handle);
    return true;
  }
  if (command_line.HasSwitch(switches::kInitialPid)) {
    const std::wstring value = command_line.GetSwitchValueNative(switches::kInitialPid);
    VLOG(1) << "Using initial pid " << value;
    unsigned pid = 0;
    if (!base::StringToUint(value, &pid)) {
      LOG(ERROR) << "Failed parsing initial pid";
      return false;
    }
    // SYNCHRONIZE is enough to wait for the process's end. A pid of 0 cannot be opened and ends up
    // in the failure branch below.
    initial_process_.Set(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!initial_process_.is_valid()) {
      PLOG(ERROR) << "Failed opening initial process";
      return false;
    }
    return true;
  }
  // The protocol-handler registration has no window to tie to; it runs with initial_process_ left
  // invalid.
  if (command_line.HasSwitch(switches::kRegisterAsProtocolHandler))
    return true;
  LOG(ERROR) << "Missing information about initial process";
  return false;
}

void InstallerRunnerBackend::OnPathChanged() {
  VLOG(1) << "Settings obtained. Running.";
  // Removed first, so a later path change cannot start the installation a second time.
  settings_->RemoveObserver(this);
  StartInstallation();
}

void InstallerRunnerBackend::StartInstallation() {
  VLOG(2) << "Starting installation";
  ConnectIpc();
  installer_.Run(settings_);
}

void InstallerRunnerBackend::ConnectIpc() {
  // Without the mailslot the messages are discarded: the installation runs anyway.
  sender_.Connect(GetInstallerMailslotName(settings_->GetStatus().install_folder()));
}

void InstallerRunnerBackend::Send(std::unique_ptr<base::Pickle> message) {
  // A null message is dropped without a log.
  if (message)
    sender_.Send(std::move(message));
}

void InstallerRunnerBackend::Quit() {
  quit_ = true;
  if (run_loop_)
    run_loop_->Quit();
}

// Only the initial process is watched, so the handle needs no check; StartWatchingOnce delivers
// this call at most once.
void InstallerRunnerBackend::OnObjectSignaled(HANDLE) {
  VLOG(1) << "Installer UI process ended";
  Quit();
}

void InstallerRunnerBackend::OnStarted() {
  Send(CreateInstallerMessage(IPC_MESSAGE_STARTED));
}

void InstallerRunnerBackend::OnStartingNewMainProcess(bool flag) {
  VLOG(1) << "Sending IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS(" << flag << ")";
  std::unique_ptr<base::Pickle> message =
      CreateInstallerMessage(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS);
  message->WriteBool(flag);
  Send(std::move(message));
}

void InstallerRunnerBackend::OnReturnedToPreviousMainProcess() {
  VLOG(1) << "Sending IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS";
  Send(CreateInstallerMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS));
}

void InstallerRunnerBackend::OnTotalSteps(int total) {
  VLOG(1) << "Sending IPC_MESSAGE_TOTAL_STEPS(" << total << ")";
  std::unique_ptr<base::Pickle> message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  message->WriteInt(total);
  Send(std::move(message));
}

void InstallerRunnerBackend::OnStep() {
  VLOG(1) << "Sending IPC_MESSAGE_STEP";
  Send(CreateInstallerMessage(IPC_MESSAGE_STEP));
}

void InstallerRunnerBackend::OnError(int code, const std::wstring& path,
                                     const std::string& message) {
  VLOG(1) << "Sending IPC_MESSAGE_ERROR(" << code << "," << path << "," << message << ")";
  Send(CreateInstallerErrorMessage(code, path, message));
  // Quit comes after Send, so the error is already handed to the sender when the loop ends.
  Quit();
}

void InstallerRunnerBackend::OnSuccess() {
  VLOG(1) << "Sending IPC_MESSAGE_SUCCESS";
  Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS));
  Quit();
}

void InstallerRunnerBackend::OnInstallerTerminated(bool success) {
  VLOG(1) << "Installation is done: " << success;
  Quit();
}
