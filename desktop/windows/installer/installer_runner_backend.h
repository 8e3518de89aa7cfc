#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_

#include <windows.h>

#include <memory>
#include <string>

#include "base/run_loop.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"
#include "desktop/windows/installer/settings.h"

// The main object of a backend process: ties itself to the process that started it (and ends when
// that process ends), waits until the Settings have the Status of their install folder, connects to
// that folder's installer mailslot, runs the Installer and sends every notification of the
// Installer to the UI process as an installer message.
//
// Lives on the process's main thread, which runs a task executor.
class InstallerRunnerBackend : public SettingsObserver,
                               public InstallerObserver,
                               public base::win::ObjectWatcher::Delegate {
 public:
  InstallerRunnerBackend();
  InstallerRunnerBackend(const InstallerRunnerBackend&) = delete;
  InstallerRunnerBackend& operator=(const InstallerRunnerBackend&) = delete;
  // An installation that still runs is cancelled and rolled back; messages already sent are
  // written first.
  ~InstallerRunnerBackend() override;

  // Runs the installation of |settings| (which must outlive the backend) until it succeeds, fails,
  // is cancelled, or the process that started this one ends. True when it succeeded.
  bool Run(Settings* settings);

  // SettingsObserver:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override;

  // InstallerObserver:
  void OnStarted() override;
  void OnStartingNewMainProcess(bool flag) override;
  void OnReturnedToPreviousMainProcess() override;
  void OnTotalSteps(int total) override;
  void OnStep() override;
  void OnError(int code, const std::wstring& path, const std::string& message) override;
  void OnSuccess() override;
  void OnInstallerTerminated(bool success) override;

  // base::win::ObjectWatcher::Delegate, for the initial process:
  void OnObjectSignaled(HANDLE object) override;

 private:
  // Takes the process that started this one from the switches; false (logged) when they name none
  // that can be watched, unless none is needed.
  bool OpenInitialProcess();
  void StartInstallation();
  void ConnectIpc();
  void Send(std::unique_ptr<base::Pickle> message);
  void Quit();

  IpcSender sender_;
  Installer installer_;
  base::win::ScopedHandle initial_process_;
  base::win::ObjectWatcher initial_process_watcher_;
  Settings* settings_ = nullptr;
  base::RunLoop* run_loop_ = nullptr;
  bool quit_ = false;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_BACKEND_H_
