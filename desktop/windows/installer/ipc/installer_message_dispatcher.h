#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_DISPATCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_DISPATCHER_H_

#include "base/observer_list.h"
#include "base/pickle.h"
#include "desktop/windows/installer/installer_observer.h"

// Reads an installer message and makes the call it carries on every observer. A message without
// the installer signature, of an unknown type or without all its arguments is dropped with a log
// line (a message whose type cannot be read, silently); nothing reaches the observers then. Bytes
// after the last argument are ignored.
void DispatchInstallerMessage(const base::Pickle& message,
                              base::ObserverList<InstallerObserver>& observers);

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_DISPATCHER_H_
