#ifndef DESKTOP_WINDOWS_INSTALLER_PROCESS_LAUNCH_LOCK_H_
#define DESKTOP_WINDOWS_INSTALLER_PROCESS_LAUNCH_LOCK_H_

#include "base/synchronization/lock.h"

// Held while a handle of this process is inheritable and a child that inherits handles is started,
// so that no other child, started meanwhile, inherits it too. Created on first use; the current
// AtExitManager destroys it.
base::Lock& GetProcessLaunchLock();

#endif  // DESKTOP_WINDOWS_INSTALLER_PROCESS_LAUNCH_LOCK_H_
