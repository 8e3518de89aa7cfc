#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_

#include <string>

// The progress of one installation, as the backend's installer reports it and as the UI process
// hears it again from the installer messages.
class InstallerObserver {
 public:
  virtual ~InstallerObserver() = default;

  // Elevation and write access are settled and the install folder exists.
  virtual void OnStarted() = 0;
  // The work goes on in another installer process (an elevated instance or the package's own
  // installer), which this one waits for. Every sender passes false.
  virtual void OnStartingNewMainProcess(bool flag) = 0;
  // That other process has ended.
  virtual void OnReturnedToPreviousMainProcess() = 0;
  // The number of progress steps to expect.
  virtual void OnTotalSteps(int total) = 0;
  // One progress step is done.
  virtual void OnStep() = 0;
  // The installation failed. |code| is the UI string id of the error text, |path| replaces "$1" in
  // it, |message| is English text for the log and the statistics.
  virtual void OnError(int code, const std::wstring& path, const std::string& message) = 0;
  virtual void OnSuccess() = 0;
  // The installer has ended. Never sent as an installer message.
  virtual void OnInstallerTerminated(bool success) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_OBSERVER_H_
