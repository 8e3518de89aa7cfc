#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOKS_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOKS_H_

#include <functional>
#include <memory>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/task_scheduler.h"

// What the installation steps ask of Windows' shell and Task Scheduler, in one place so that a test
// can see the requests as data: a test machine keeps neither taskbar pins nor every kind of task.
struct InstallerStepHooks {
  InstallerStepHooks();
  InstallerStepHooks(const InstallerStepHooks&);
  InstallerStepHooks& operator=(const InstallerStepHooks&);
  ~InstallerStepHooks();

  // CreateTaskScheduler.
  std::function<std::unique_ptr<TaskScheduler>()> create_task_scheduler;
  // PinToTaskbar of |shortcut| with the helper programs of |helper_folder|, not throttled.
  std::function<bool(const base::FilePath& helper_folder, const base::FilePath& shortcut)>
      pin_to_taskbar;
  // The shell's "taskbarunpin" verb on |shortcut|; true when the shell reports success.
  std::function<bool(const base::FilePath& shortcut)> unpin_from_taskbar;
};

// The hooks of this process: the replaced ones where a ScopedInstallerStepHooks lives, else the
// system's.
const InstallerStepHooks& GetInstallerStepHooks();

// Replaces the members of |hooks| that are set, process-wide, while it lives; nests. For tests;
// not thread-safe.
class ScopedInstallerStepHooks {
 public:
  explicit ScopedInstallerStepHooks(InstallerStepHooks hooks);
  ScopedInstallerStepHooks(const ScopedInstallerStepHooks&) = delete;
  ScopedInstallerStepHooks& operator=(const ScopedInstallerStepHooks&) = delete;
  ~ScopedInstallerStepHooks();

 private:
  const InstallerStepHooks* previous_;
  InstallerStepHooks hooks_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEP_HOOKS_H_
