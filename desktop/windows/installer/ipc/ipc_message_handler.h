#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_IPC_MESSAGE_HANDLER_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_IPC_MESSAGE_HANDLER_H_

#include "base/pickle.h"

// Takes the messages that arrive over a mailslot.
class IpcMessageHandler {
 public:
  virtual ~IpcMessageHandler() = default;

  // |message| is what a process wrote, unchecked: it may be foreign or malformed.
  virtual void OnMessageReceived(const base::Pickle& message) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_IPC_MESSAGE_HANDLER_H_
