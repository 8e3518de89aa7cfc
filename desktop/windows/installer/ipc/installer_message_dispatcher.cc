/*
 * Decodes one installer message in the field order CreateInstallerMessage writes and turns it into
 * a call on each InstallerObserver in the list. The signature is checked first, then the type
 * decides which arguments to read. Every argument is read before any observer is called, so a
 * malformed message never reaches the observers in part.
 */
#include "desktop/windows/installer/ipc/installer_message_dispatcher.h"

#include <string>

#include "base/logging.h"
#include "desktop/windows/installer/ipc/installer_message.h"

void DispatchInstallerMessage(const base::Pickle& message,
                              base::ObserverList<InstallerObserver>& observers) {
  base::PickleIterator it(message);
  std::string signature;
  // A payload too short to hold a string fails this read just as a wrong signature does, so
  // foreign writes to the mailslot stop here.
  if (!it.ReadString(&signature) || signature != kInstallerMessageSignature) {
    LOG(WARNING) << "Received a message without installer signature";
    return;
  }
  int type = 0;
  if (!it.ReadInt(&type))
    return;

  // The type is read as a plain int, so any value outside the enum, negative ones included, falls
  // to the default case.
  switch (type) {
    case IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS: {
      bool flag = false;
      if (!it.ReadBool(&flag)) {
        // Two pieces without a space between them: the line as log readers know it.
        LOG(INFO) << "Received invalid IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS" << "message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS(" << flag << ") received";
      for (InstallerObserver& observer : observers)
        observer.OnStartingNewMainProcess(flag);
      return;
    }
    case IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS:
      VLOG(1) << "IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS received";
      for (InstallerObserver& observer : observers)
        observer.OnReturnedToPreviousMainProcess();
      return;
    case IPC_MESSAGE_STARTED:
      for (InstallerObserver& observer : observers)
        observer.OnStarted();
      return;
    case IPC_MESSAGE_TOTAL_STEPS: {
      int total = 0;
      if (!it.ReadInt(&total)) {
        LOG(INFO) << "Received invalid IPC_MESSAGE_TOTAL_STEPS message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_TOTAL_STEPS(" << total << ") received";
      for (InstallerObserver& observer : observers)
        observer.OnTotalSteps(total);
      return;
    }
    case IPC_MESSAGE_STEP:
      VLOG(1) << "IPC_MESSAGE_STEP received";
      for (InstallerObserver& observer : observers)
        observer.OnStep();
      return;
    case IPC_MESSAGE_ERROR: {
      int code = 0;
      std::wstring path;
      std::string text;
      // The three reads stop at the first failure and follow the order CreateInstallerErrorMessage
      // writes them: code, path, text.
      if (!it.ReadInt(&code) || !it.ReadString16(&path) || !it.ReadString(&text)) {
        LOG(INFO) << "Received invalid IPC_MESSAGE_ERROR message";
        return;
      }
      VLOG(1) << "IPC_MESSAGE_ERROR(" << code << "," << path << "," << text << ") received";
      for (InstallerObserver& observer : observers)
        observer.OnError(code, path, text);
      return;
    }
    case IPC_MESSAGE_SUCCESS:
      VLOG(1) << "IPC_MESSAGE_SUCCESS received";
      for (InstallerObserver& observer : observers)
        observer.OnSuccess();
      return;
    default:
      LOG(WARNING) << "Received installer message with invalid type";
      return;
  }
}
