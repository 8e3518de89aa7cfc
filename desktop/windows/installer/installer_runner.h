#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/pickle.h"
#include "base/process/process.h"
#include "base/time/time.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/ipc/ipc_message_handler.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"

class Settings;

// The UI process's side of an installation. Start claims the install folder with a per-folder
// mutex, opens the installer mailslot, creates the events by which this process tells the backend
// that the package is ready or that the installation is interrupted, and starts the backend: the
// package's "installer.exe" when the package is complete, else this program itself with
// "wait-for-package". Every installer message of the backend becomes a call on the observers, and
// the backend's end becomes OnInstallerTerminated, after every message the backend sent.
//
// Any process of the session can write into the mailslot, so a message alone decides nothing: an
// error or a success is held until the backend process that this runner started has ended, and
// then reported with its end. A success counts only when that backend ended with exit code 0 and
// said nothing else last; a backend whose end contradicts its last word has failed. A failure
// brings every error that came meanwhile, in the order they came (in a chain of installer processes
// each one that fails reports its own, the one that started it last). Progress messages pass at
// once.
//
// Lives on one thread, which needs a task runner (the UI thread, or the silent controller's main
// thread); every call and every notification happens there.
class InstallerRunner : public base::win::ObjectWatcher::Delegate, public IpcMessageHandler {
 public:
  // |package_folder| holds, or will hold, the unpacked package. |suite_path| is the component
  // installer that the fetcher brought, empty when none.
  InstallerRunner(const base::FilePath& package_folder, const base::FilePath& suite_path);
  InstallerRunner(const InstallerRunner&) = delete;
  InstallerRunner& operator=(const InstallerRunner&) = delete;
  // Stops the runner: a backend still running is interrupted.
  ~InstallerRunner() override;

  // The owner adds itself before Start.
  void AddObserver(InstallerObserver* observer);
  void RemoveObserver(InstallerObserver* observer);

  // Starts the installation that |settings| describe (they are made unchangeable and must outlive
  // the runner's use of them). False when it could not start; the reason has then reached the
  // observers as OnError (an observer may Stop the runner from there). Refused, with a log line
  // only, while the runner holds settings (until Stop) or a backend runs (until its end is
  // reported).
  bool Start(Settings* settings);
  // The package is complete. Before Start, Start then runs the package's own installer; after it,
  // the waiting backend is told. Only the first call counts.
  void OnPackageReady();
  // Interrupts a running backend and lets go of the folder: the mutex is released once no backend
  // runs (while one does, this process keeps it), the events and the mailslot are closed. The
  // backend's end is still reported (messages that it sent and that have not been delivered yet
  // are dropped).
  void Stop();

  // Waits up to |limit| for the last backend started to end; true when none runs any more.
  bool WaitForBackendEnd(base::TimeDelta limit);

  bool backend_running() const { return backend_running_; }

  // How long the backend's end waits for its mark in the mailslot before it is reported anyway.
  void SetEndOfMessagesTimeoutForTesting(base::TimeDelta timeout) {
    end_of_messages_timeout_ = timeout;
  }

  // IpcMessageHandler:
  void OnMessageReceived(const base::Pickle& message) override;
  // base::win::ObjectWatcher::Delegate, for the backend process:
  void OnObjectSignaled(HANDLE object) override;

 private:
  // Logs |message|, tells the observers and returns false.
  bool ReportStartError(int code, const char* message);
  // Writes a record into the own mailslot behind what the backend wrote: once it comes back, every
  // message of the backend has been delivered. False when it cannot be written.
  bool WriteEndOfMessages();
  bool IsEndOfMessages(const base::Pickle& message) const;
  // Tells the observers of the backend's end, once, with the outcome it reported before.
  void ReportTermination();
  // An error or a success that came over the mailslot.
  void HoldError(int code, const std::wstring& path, const std::string& message);
  void HoldSuccess();

  // Passes the backend's progress messages on and hands its outcome messages to the runner.
  class MessageGate : public InstallerObserver {
   public:
    explicit MessageGate(InstallerRunner* runner) : runner_(runner) {}
    void OnStarted() override;
    void OnStartingNewMainProcess(bool flag) override;
    void OnReturnedToPreviousMainProcess() override;
    void OnTotalSteps(int total) override;
    void OnStep() override;
    void OnError(int code, const std::wstring& path, const std::string& message) override;
    void OnSuccess() override;
    void OnInstallerTerminated(bool /*success*/) override {}

   private:
    InstallerRunner* const runner_;
  };

  // The outcome that the messages of the running backend gave last.
  enum class Outcome { kNone, kError, kSuccess };
  struct HeldError {
    int code = 0;
    std::wstring path;
    std::string message;
  };

  IpcReceiver receiver_;
  const base::FilePath suite_path_;
  const base::FilePath package_folder_;
  base::Process backend_;
  base::win::ObjectWatcher backend_watcher_;
  base::win::ScopedHandle mutex_;
  base::win::ScopedHandle package_ready_event_;
  base::win::ScopedHandle interrupted_event_;
  // The settings of the started installation; null when none.
  Settings* settings_ = nullptr;
  bool package_ready_ = false;
  bool backend_running_ = false;
  // The mailslot of the started installation; empty once closed.
  std::wstring mailslot_name_;
  // The backend has ended with this success, and the observers are not told yet.
  std::optional<bool> pending_termination_;
  // Marks this runner's end-of-messages records, which no other process can guess.
  std::string end_of_messages_token_;
  base::TimeDelta end_of_messages_timeout_;
  Outcome said_ = Outcome::kNone;
  // The errors that came while the backend ran, in order.
  std::vector<HeldError> held_errors_;
  MessageGate gate_{this};
  base::ObserverList<InstallerObserver> gate_list_;
  base::ObserverList<InstallerObserver> observers_;
  base::WeakPtrFactory<InstallerRunner> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_RUNNER_H_
