// Installer messages from an IpcSender (in this process or another one) through a real mailslot to
// an IpcReceiver and on to the observers.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/start_process.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"
#include "desktop/windows/installer/ipc/ipc_sender.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "gtest/gtest.h"

namespace {

using ipc_test::DispatchingHandler;
using ipc_test::LogCapture;

// A path that is not ASCII, nor in one code page: Latin, Cyrillic and a character outside the BMP.
const wchar_t kErrorPath[] = L"C:\\Users\\Zo\u00eb\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\U0001F600";
// The non-ASCII bytes in this text check that it arrives unchanged through the pickle. In the
// other-process test it also passes through UTF8ToWide and the command line.
constexpr char kErrorText[] = "Could not copy \xC3\xA9t\xC3\xA9.dll";

// Every message type once, as the backend sends them.
std::vector<std::unique_ptr<base::Pickle>> AllMessageTypes() {
  std::vector<std::unique_ptr<base::Pickle>> messages;
  // The order must match ExpectedCalls entry by entry, because the calls are compared as a whole
  // vector.
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_STARTED));
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS));
  // This true is recorded as "OnStartingNewMainProcess(1)".
  messages.back()->WriteBool(true);
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS));
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS));
  messages.back()->WriteInt(133);
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_STEP));
  messages.push_back(CreateInstallerErrorMessage(37055, kErrorPath, kErrorText));
  messages.push_back(CreateInstallerMessage(IPC_MESSAGE_SUCCESS));
  return messages;
}

// The same, as arguments of the test sender program.
std::vector<std::string> AllMessageTypesScript() {
  // The other-process test expects the same ExpectedCalls, so these arguments must produce the
  // same seven messages in the same order. The error's path and text travel as switches instead.
  return {"started", "new_main:1", "returned", "total:133", "step", "error:37055", "success"};
}

// Built once. The wide path is converted to UTF-8 so that it compares equal to what the observer
// records.
const std::vector<std::string>& ExpectedCalls() {
  static const std::vector<std::string> calls = {
      "OnStarted",
      "OnStartingNewMainProcess(1)",
      "OnReturnedToPreviousMainProcess",
      "OnTotalSteps(133)",
      "OnStep",
      "OnError(37055," + base::WideToUTF8(kErrorPath) + "," + kErrorText + ")",
      "OnSuccess",
  };
  return calls;
}

class IpcTest : public testing::Test {
 protected:
  // Level 1 makes the "received" lines verbose messages that the round-trip test can count.
  // TearDown restores the old level for later tests.
  void SetUp() override {
    previous_vlog_level_ = logging::GetVlogLevel();
    logging::SetVlogLevel(1);
  }
  void TearDown() override { logging::SetVlogLevel(previous_vlog_level_); }

  // The receiver delivers each message through a task on the thread that created it, so this
  // thread needs a task loop.
  base::SingleThreadTaskExecutor executor_;
  DispatchingHandler handler_;
  int previous_vlog_level_ = 0;
};

TEST_F(IpcTest, AllMessageTypesRoundTripFromThisProcess) {
  LogCapture log;
  const std::wstring name = ipc_test::UniqueMailslotName(L"round_trip");
  IpcReceiver receiver(&handler_);
  // The receiver creates the mailslot and the sender opens an existing one, so Connect must happen
  // in this order.
  ASSERT_TRUE(receiver.Connect(name));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name));
  // Each message is moved out of the temporary vector, which lives until the loop ends.
  for (std::unique_ptr<base::Pickle>& message : AllMessageTypes())
    sender.Send(std::move(message));

  // 7 is one per message type. On a timeout, the captured log shows how far the messages got.
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 7)) << log.All();
  EXPECT_EQ(ExpectedCalls(), handler_.observer.calls);
  // Delivered on the thread that created the receiver.
  for (DWORD thread : handler_.observer.threads)
    EXPECT_EQ(::GetCurrentThreadId(), thread);
  const char* const kReceivedLines[] = {
      "IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS(1) received",
      "IPC_MESSAGE_RETURNED_TO_PREVIOUS_MAIN_PROCESS received",
      "IPC_MESSAGE_TOTAL_STEPS(133) received",
      "IPC_MESSAGE_STEP received",
      "IPC_MESSAGE_SUCCESS received",
  };
  // Each line is counted exactly once, so a duplicate delivery fails the test as surely as a
  // missing one.
  for (const char* line : kReceivedLines)
    EXPECT_EQ(1u, log.Count(logging::LOGGING_VERBOSE, line)) << line << "\n" << log.All();
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE,
                      "IPC_MESSAGE_ERROR(37055," + base::WideToUTF8(kErrorPath) + "," +
                          kErrorText + ") received"))
      << log.All();
  // These three INFO lines show the sender preparing, the mailslot being created under the
  // "\\.\mailslot\" prefix, and the writer opening it.
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Preparing to send IPC on " + base::WideToUTF8(name)));
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO,
                      "Creating mailslot \\\\.\\mailslot\\" + base::WideToUTF8(name)));
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO,
                      "Opening mailslot \\\\.\\mailslot\\" + base::WideToUTF8(name)));
}

TEST_F(IpcTest, AllMessageTypesRoundTripFromAnotherProcess) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"process");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));

  base::FilePath exe_dir;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  // The sender program is expected in the same folder as the test executable.
  base::CommandLine command_line(exe_dir.Append(L"installer_ipc_test_sender.exe"));
  command_line.AppendSwitchNative("mailslot", name);
  command_line.AppendSwitchNative("error-path", kErrorPath);
  command_line.AppendSwitchNative("error-message", base::UTF8ToWide(kErrorText));
  for (const std::string& arg : AllMessageTypesScript())
    command_line.AppendArg(arg);
  base::Process sender = base::test::StartProcess(command_line, base::LaunchOptions());
  ASSERT_TRUE(sender.IsValid());
  int exit_code = -1;
  // The test waits up to 60 seconds. Exit code 0 is required before the test looks at what
  // arrived.
  ASSERT_TRUE(sender.WaitForExitWithTimeout(std::chrono::seconds(60), &exit_code));
  // The sender has exited right after its last send: what it queued went out before.
  EXPECT_EQ(0, exit_code);

  // The mailslot holds the messages after the sender is gone, and this thread's loop only runs
  // now, so all seven are read here.
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 7));
  EXPECT_EQ(ExpectedCalls(), handler_.observer.calls);
}

TEST_F(IpcTest, MessagesArriveInTheOrderSent) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"order");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name));
  // Every message has the same type, so only its payload (0 to 199) shows the order. A single swap
  // breaks the vector comparison.
  constexpr int kCount = 200;
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    std::unique_ptr<base::Pickle> message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
    message->WriteInt(i);
    sender.Send(std::move(message));
    expected.push_back("OnTotalSteps(" + std::to_string(i) + ")");
  }
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, kCount));
  EXPECT_EQ(expected, handler_.observer.calls);
}

}  // namespace
