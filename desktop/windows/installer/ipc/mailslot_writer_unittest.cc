/*
 * Checks that deleting a MailslotWriter still sends every queued message, in order. A raw mailslot
 * plays the reader and is drained only after the writer's thread has stopped. The writer lives on
 * a thread with an I/O message pump, because OpenMailslotWriter registers its handle with that
 * thread's I/O loop. The test compares the bytes read with freshly built messages and checks the
 * destructor's count of unsent messages.
 */
#include "desktop/windows/installer/ipc/mailslot_writer.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "gtest/gtest.h"

namespace {

// These are the pickle's raw bytes, which is the form ReadAll returns, so written and read
// messages can be compared directly.
std::string Bytes(const base::Pickle& pickle) {
  return std::string(pickle.data(), pickle.size());
}

std::unique_ptr<base::Pickle> TotalSteps(int total) {
  std::unique_ptr<base::Pickle> message = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  message->WriteInt(total);
  return message;
}

// A writer deleted while messages wait in its queue (a backend that ends right after its last
// messages) still writes them all, in order.
TEST(MailslotWriterTest, DeletingTheWriterWritesWhatIsQueued) {
  ipc_test::LogCapture log;
  const std::wstring name = ipc_test::UniqueMailslotName(L"writer");
  ipc_test::RawMailslot mailslot(name);
  ASSERT_TRUE(mailslot.is_valid());
  base::Thread io_thread("io");
  base::Thread::Options options;
  // Without an IO pump, base::CurrentIOThread would not exist on this thread for the writer to
  // register with.
  options.message_pump_type = base::MessagePumpType::IO;
  ASSERT_TRUE(io_thread.StartWithOptions(options));
  bool opened = false;
  base::WaitableEvent done;
  // One task: no completion is handed out between the writes and the deletion.
  io_thread.task_runner()->PostTask(FROM_HERE, base::BindOnce(
                                                   [](const std::wstring& name, bool* opened,
                                                      base::WaitableEvent* done) {
                                                     std::unique_ptr<MailslotWriter> writer =
                                                         OpenMailslotWriter(name);
                                                     *opened = writer != nullptr;
                                                     if (writer) {
                                                       for (int i = 1; i <= 3; ++i)
                                                         writer->Enqueue(TotalSteps(i));
                                                     }
                                                     // Deleting the writer makes its destructor wait for
                                                     // each write to complete, and each completion starts
                                                     // the next write. All three are out before Signal.
                                                     writer.reset();
                                                     done->Signal();
                                                   },
                                                   name, &opened, &done));
  done.Wait();
  // Stopping the thread before reading means nothing is still being written while ReadAll runs.
  io_thread.Stop();
  ASSERT_TRUE(opened);
  EXPECT_EQ((std::vector<std::string>{Bytes(*TotalSteps(1)), Bytes(*TotalSteps(2)),
                                      Bytes(*TotalSteps(3))}),
            mailslot.ReadAll());
  // "0" shows that the destructor emptied the queue rather than dropping messages.
  EXPECT_TRUE(log.Has(logging::LOGGING_INFO, "Messages unsent: 0")) << log.All();
}

}  // namespace
