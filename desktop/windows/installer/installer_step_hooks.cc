/*
 * Lets installation steps reach the Task Scheduler and the taskbar through a set of replaceable
 * functions instead of calling them directly. GetInstallerStepHooks returns the innermost live
 * ScopedInstallerStepHooks, or else a system set that is built once on first use. A scope copies
 * the hooks that are current when it is built into every member its caller left empty, so nested
 * scopes inherit from outer ones. Destroying a scope restores the pointer it saved, so scopes must
 * end in the reverse order of their creation.
 */
#include "desktop/windows/installer/installer_step_hooks.h"

#include <windows.h>

#include <shellapi.h>

#include <utility>

#include "base/logging.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/taskbar_pin.h"

namespace {

// Null while no ScopedInstallerStepHooks lives; GetInstallerStepHooks then falls back to
// SystemHooks().
const InstallerStepHooks* g_hooks = nullptr;

bool UnpinWithShellVerb(const base::FilePath& shortcut) {
  // Before Windows 7 this reports failure without asking the shell.
  if (base::win::GetVersion() < base::win::Version::WIN7)
    return false;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // Without it the shell may stop at a message box that nobody of an installation can answer.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"taskbarunpin";
  info.lpFile = shortcut.value().c_str();
  info.nShow = SW_HIDE;
  const bool started = ::ShellExecuteExW(&info);
  // The shell reports success with an hInstApp value above 32; values of 32 or less are error
  // codes, which are logged.
  const INT_PTR result = reinterpret_cast<INT_PTR>(info.hInstApp);
  if (!started || result <= 32)
    VLOG(1) << "The taskbarunpin verb failed with " << result;
  return started && result > 32;
}

const InstallerStepHooks& SystemHooks() {
  // Built on the first call and never freed, so the reference handed out stays valid for the life
  // of the process.
  static const InstallerStepHooks* const kSystem = [] {
    auto* hooks = new InstallerStepHooks;
    hooks->create_task_scheduler = &CreateTaskScheduler;
    hooks->pin_to_taskbar = [](const base::FilePath& helper_folder,
                               const base::FilePath& shortcut) {
      return PinToTaskbar(helper_folder, shortcut, false);
    };
    hooks->unpin_from_taskbar = &UnpinWithShellVerb;
    return hooks;
  }();
  return *kSystem;
}

}  // namespace

InstallerStepHooks::InstallerStepHooks() = default;
InstallerStepHooks::InstallerStepHooks(const InstallerStepHooks&) = default;
InstallerStepHooks& InstallerStepHooks::operator=(const InstallerStepHooks&) = default;
InstallerStepHooks::~InstallerStepHooks() = default;

const InstallerStepHooks& GetInstallerStepHooks() {
  return g_hooks ? *g_hooks : SystemHooks();
}

ScopedInstallerStepHooks::ScopedInstallerStepHooks(InstallerStepHooks hooks)
    : previous_(g_hooks), hooks_(std::move(hooks)) {
  // Read before g_hooks is replaced. For example, a nested scope that sets only pin_to_taskbar
  // keeps the outer scope's create_task_scheduler.
  const InstallerStepHooks& current = GetInstallerStepHooks();
  if (!hooks_.create_task_scheduler)
    hooks_.create_task_scheduler = current.create_task_scheduler;
  if (!hooks_.pin_to_taskbar)
    hooks_.pin_to_taskbar = current.pin_to_taskbar;
  if (!hooks_.unpin_from_taskbar)
    hooks_.unpin_from_taskbar = current.unpin_from_taskbar;
  g_hooks = &hooks_;
}

ScopedInstallerStepHooks::~ScopedInstallerStepHooks() {
  // Restores only the saved pointer, so an inner scope that outlives this one would leave g_hooks
  // pointing at this object's destroyed hooks_.
  g_hooks = previous_;
}
