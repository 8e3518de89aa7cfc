#include "desktop/windows/installer/ipc/ipc_sender.h"

#include <memory>
#include <string>
#include <vector>

#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "desktop/windows/installer/ipc/ipc_receiver.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "gtest/gtest.h"

namespace {

using ipc_test::DispatchingHandler;
using ipc_test::LogCapture;

std::string Bytes(const base::Pickle& pickle) {
  return std::string(pickle.data(), pickle.size());
}

std::unique_ptr<base::Pickle> TotalSteps(int total) {
  std::unique_ptr<base::Pickle> message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  message->WriteInt(total);
  return message;
}

// A TOTAL_STEPS message padded with a trailing string to |size| bytes (a multiple of 4).
std::unique_ptr<base::Pickle> MessageOfSize(size_t size) {
  std::unique_ptr<base::Pickle> message = TotalSteps(1);
  message->WriteString(std::string(size - message->size() - 4, 'x'));
  EXPECT_EQ(size, message->size());
  return message;
}

class IpcSenderTest : public testing::Test {
 protected:
  base::SingleThreadTaskExecutor executor_;
};

// Without a mailslot the sender says so once and drops what it is given, also when the mailslot
// appears later.
TEST_F(IpcSenderTest, SenderWithoutMailslotLogsOnceAndDiscards) {
  LogCapture log;
  const std::wstring name = ipc_test::UniqueMailslotName(L"missing");
  const std::string failed = "Failed opening \\\\.\\mailslot\\" + base::WideToUTF8(name);
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name));
  sender.Send(TotalSteps(1));
  sender.Send(TotalSteps(2));
  // The opening is done on the sender's thread; wait for its outcome before making the mailslot.
  const base::TimeTicks deadline = base::TimeTicks::Now() + base::TimeDelta::FromSeconds(30);
  while (!log.Has(logging::LOGGING_INFO, failed) && base::TimeTicks::Now() < deadline)
    ::Sleep(1);
  ASSERT_TRUE(log.Has(logging::LOGGING_INFO, failed)) << log.All();

  DispatchingHandler handler;
  IpcReceiver receiver(&handler);
  ASSERT_TRUE(receiver.Connect(name));
  sender.Send(TotalSteps(3));
  sender.Send(TotalSteps(4));
  sender.Close();
  // A sender that opened the mailslot afterwards is heard.
  IpcSender late_sender;
  ASSERT_TRUE(late_sender.Connect(name));
  late_sender.Send(TotalSteps(5));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler, 1));
  late_sender.Close();
  base::RunLoop().RunUntilIdle();

  EXPECT_EQ(std::vector<std::string>{"OnTotalSteps(5)"}, handler.observer.calls);
  EXPECT_EQ(1u, log.Count(logging::LOGGING_INFO, failed)) << log.All();
  EXPECT_FALSE(log.Has(logging::LOGGING_INFO, "Cannot write to mailslot"));
}

// The mailslot takes at most kMaxInstallerMessageSize bytes a message. A larger one is refused at
// the sender, so it is never written, and the messages behind it still go out.
TEST_F(IpcSenderTest, OversizedMessageIsRefusedAndTheNextOneArrives) {
  LogCapture log;
  const std::wstring name = ipc_test::UniqueMailslotName(L"oversized");
  ipc_test::RawMailslot mailslot(name);
  ASSERT_TRUE(mailslot.is_valid());
  const std::string largest = Bytes(*MessageOfSize(kMaxInstallerMessageSize));
  {
    IpcSender sender;
    ASSERT_TRUE(sender.Connect(name));
    sender.Send(MessageOfSize(kMaxInstallerMessageSize + 4));
    sender.Send(MessageOfSize(kMaxInstallerMessageSize));
    sender.Send(MessageOfSize(3000));
    sender.Send(CreateInstallerMessage(IPC_MESSAGE_SUCCESS));
  }
  EXPECT_EQ((std::vector<std::string>{largest, Bytes(*CreateInstallerMessage(IPC_MESSAGE_SUCCESS))}),
            mailslot.ReadAll());
  EXPECT_EQ(2u, log.Count(logging::LOGGING_ERROR, "Refusing to send a message of ")) << log.All();
}

// An error whose English text is too long for the mailslot arrives cut, with its path whole.
TEST_F(IpcSenderTest, LongErrorArrivesCutToFit) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"long_error");
  DispatchingHandler handler;
  IpcReceiver receiver(&handler);
  ASSERT_TRUE(receiver.Connect(name));
  const std::wstring path = L"C:\\" + std::wstring(300, L'\u00e9');
  const std::string text(5000, 'e');
  IpcSender sender;
  ASSERT_TRUE(sender.Connect(name));
  sender.Send(CreateInstallerErrorMessage(37060, path, text));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler, 1));
  // Header, signature, type, code, the two counts, and the path padded to a multiple of 4.
  const size_t fixed = 4 + 24 + 4 + 4 + 4 + 4 + (path.size() * 2 + 3) / 4 * 4;
  EXPECT_EQ(std::vector<std::string>{"OnError(37060," + base::WideToUTF8(path) + "," +
                                     text.substr(0, kMaxInstallerMessageSize - fixed) + ")"},
            handler.observer.calls);
}

}  // namespace
