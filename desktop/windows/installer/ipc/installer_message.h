#ifndef DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_
#define DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/pickle.h"

// An installer message: one mailslot message from a backend process to the UI process, a pickle
// whose payload is the signature string, the type int and the type's arguments:
//   STARTING_NEW_MAIN_PROCESS  bool
//   TOTAL_STEPS                int total
//   ERROR                      int code, string16 path, string message
//   the others                 none

inline constexpr char kInstallerMessageSignature[] = ":Installer message:";

enum InstallerMessageType {
  IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS = 0,
  IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS = 1,
  IPC_MESSAGE_STARTED = 2,
  IPC_MESSAGE_TOTAL_STEPS = 3,
  IPC_MESSAGE_STEP = 4,
  IPC_MESSAGE_ERROR = 5,
  IPC_MESSAGE_SUCCESS = 6,
};

// A new message holding the signature and |type|; the caller appends the arguments.
std::unique_ptr<base::Pickle> CreateInstallerMessage(InstallerMessageType type);

// An IPC_MESSAGE_ERROR that fits the mailslot (kMaxInstallerMessageSize): |message| is cut, at a
// UTF-8 character boundary, as far as needed; the code and the path are never cut. Null (logged)
// when the path alone does not fit.
std::unique_ptr<base::Pickle> CreateInstallerErrorMessage(int code, std::wstring_view path,
                                                          std::string_view message);

#endif  // DESKTOP_WINDOWS_INSTALLER_IPC_INSTALLER_MESSAGE_H_
