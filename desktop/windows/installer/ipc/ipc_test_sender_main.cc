// Started by the tests as a backend stands in for: sends installer messages over the mailslot named
// by "--mailslot" through an IpcSender, then closes it and exits (0, or 1 when the sender cannot
// start). Each argument is one message: "new_main:<0|1>", "returned", "started", "total:<n>",
// "step", "error:<code>" (path and message from "--error-path" and "--error-message") or "success".

#include <windows.h>

#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"

namespace {

std::unique_ptr<base::Pickle> MakeMessage(const std::string& spec,
                                          const base::CommandLine& command_line) {
  const size_t colon = spec.find(':');
  const std::string kind = spec.substr(0, colon);
  int value = 0;
  if (colon != std::string::npos && !base::StringToInt(spec.substr(colon + 1), &value))
    return nullptr;
  if (kind == "new_main") {
    auto message = CreateInstallerMessage(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS);
    message->WriteBool(value != 0);
    return message;
  }
  if (kind == "returned")
    return CreateInstallerMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS);
  if (kind == "started")
    return CreateInstallerMessage(IPC_MESSAGE_STARTED);
  if (kind == "total") {
    auto message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
    message->WriteInt(value);
    return message;
  }
  if (kind == "step")
    return CreateInstallerMessage(IPC_MESSAGE_STEP);
  if (kind == "error") {
    return CreateInstallerErrorMessage(
        value, command_line.GetSwitchValueNative("error-path"),
        base::WideToUTF8(command_line.GetSwitchValueNative("error-message")));
  }
  if (kind == "success")
    return CreateInstallerMessage(IPC_MESSAGE_SUCCESS);
  return nullptr;
}

}  // namespace

int main() {
  const base::CommandLine command_line = base::CommandLine::FromString(::GetCommandLineW());
  base::SingleThreadTaskExecutor executor;
  IpcSender sender;
  if (!sender.Connect(command_line.GetSwitchValueNative("mailslot")))
    return 1;
  for (const std::wstring& arg : command_line.GetArgs()) {
    std::unique_ptr<base::Pickle> message = MakeMessage(base::WideToUTF8(arg), command_line);
    if (!message)
      return 2;
    sender.Send(std::move(message));
  }
  return 0;
}
