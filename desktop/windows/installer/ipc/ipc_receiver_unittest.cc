#include "desktop/windows/installer/ipc/ipc_receiver.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/ipc/installer_message.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "gtest/gtest.h"

namespace {

using namespace std::string_literals;
using ipc_test::DispatchingHandler;
using ipc_test::LogCapture;

std::string Bytes(const base::Pickle& pickle) {
  return std::string(pickle.data(), pickle.size());
}

std::string Message(InstallerMessageType type) {
  return Bytes(*CreateInstallerMessage(type));
}

// A pickle with the fields written by |write|.
template <typename Write>
std::string Record(Write write) {
  base::Pickle pickle;
  write(pickle);
  return Bytes(pickle);
}

class IpcReceiverTest : public testing::Test {
 protected:
  base::SingleThreadTaskExecutor executor_;
  DispatchingHandler handler_;
};

// Datagrams that any local process could write into the installer's mailslot. Each is followed by a
// valid STEP, so that its delivery is known to be over when the STEP arrives.
TEST_F(IpcReceiverTest, MalformedDatagramsReachNoObserver) {
  constexpr char kNoSignature[] = "Received a message without installer signature";
  constexpr char kInvalidType[] = "Received installer message with invalid type";
  const std::string step = Message(IPC_MESSAGE_STEP);
  const std::string error_head = Message(IPC_MESSAGE_ERROR);
  struct Case {
    const char* name;
    std::string datagram;
    logging::LogSeverity severity;
    // Empty: no log line of the dispatcher at all.
    std::string line;
  } const kCases[] = {
      {"shorter than a header", "x", logging::LOGGING_WARNING, kNoSignature},
      {"header claims more than was received",
       [&] {
         std::string bytes = step;
         bytes[0] += 4;
         return bytes;
       }(),
       logging::LOGGING_WARNING, kNoSignature},
      {"signature with one character changed",
       Record([](base::Pickle& p) {
         p.WriteString(":Installer messagE:");
         p.WriteInt(IPC_MESSAGE_STEP);
       }),
       logging::LOGGING_WARNING, kNoSignature},
      {"signature length beyond the payload",
       Record([](base::Pickle& p) { p.WriteInt(1000); }), logging::LOGGING_WARNING, kNoSignature},
      {"negative signature length", Record([](base::Pickle& p) { p.WriteInt(-19); }),
       logging::LOGGING_WARNING, kNoSignature},
      {"no type", Record([](base::Pickle& p) { p.WriteString(kInstallerMessageSignature); }),
       logging::LOGGING_INFO, ""},
      {"type 7", Record([](base::Pickle& p) {
         p.WriteString(kInstallerMessageSignature);
         p.WriteInt(7);
       }),
       logging::LOGGING_WARNING, kInvalidType},
      {"negative type", Record([](base::Pickle& p) {
         p.WriteString(kInstallerMessageSignature);
         p.WriteInt(-1);
       }),
       logging::LOGGING_WARNING, kInvalidType},
      {"STARTING_NEW_MAIN_PROCESS without its bool",
       Message(IPC_MESSAGE_STARTING_NEW_MAIN_PROCESS), logging::LOGGING_INFO,
       "Received invalid IPC_MESSAGE_STARTING_NEW_MAIN_PROCESSmessage"},
      {"TOTAL_STEPS without its int", Message(IPC_MESSAGE_TOTAL_STEPS), logging::LOGGING_INFO,
       "Received invalid IPC_MESSAGE_TOTAL_STEPS message"},
      {"ERROR without arguments", error_head, logging::LOGGING_INFO,
       "Received invalid IPC_MESSAGE_ERROR message"},
      {"ERROR whose message is cut off",
       [&] {
         // The message's count says 10 bytes; 4 follow.
         std::string bytes = error_head + "\xBF\x90\0\0"s + "\x01\0\0\0C\0\0\0"s +
                             "\x0A\0\0\0"s + "Coul"s;
         bytes[0] = static_cast<char>(bytes.size() - 4);
         return bytes;
       }(),
       logging::LOGGING_INFO, "Received invalid IPC_MESSAGE_ERROR message"},
      {"ERROR whose path count is negative",
       [&] {
         std::string bytes = error_head + "\xBF\x90\0\0"s + "\xFF\xFF\xFF\xFF"s + "\0\0\0\0"s;
         bytes[0] = static_cast<char>(bytes.size() - 4);
         return bytes;
       }(),
       logging::LOGGING_INFO, "Received invalid IPC_MESSAGE_ERROR message"},
      {"ERROR whose path count is odd bytes, not units",
       [&] {
         std::string bytes = error_head + "\xBF\x90\0\0"s + "\x03\0\0\0C\0:\0"s;
         bytes[0] = static_cast<char>(bytes.size() - 4);
         return bytes;
       }(),
       logging::LOGGING_INFO, "Received invalid IPC_MESSAGE_ERROR message"},
  };

  const std::wstring name = ipc_test::UniqueMailslotName(L"malformed");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    handler_.observer.calls.clear();
    const size_t before = handler_.received;
    ASSERT_TRUE(ipc_test::WriteRaw(name, c.datagram));
    ASSERT_TRUE(ipc_test::WriteRaw(name, step));
    ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, before + 2));
    EXPECT_EQ(std::vector<std::string>{"OnStep"}, handler_.observer.calls);
    if (!c.line.empty()) {
      EXPECT_EQ(1u, log.Count(c.severity, c.line)) << log.All();
    }
    for (const char* line : {kNoSignature, kInvalidType, "Received invalid"}) {
      if (c.line.find(line) == std::string::npos) {
        EXPECT_FALSE(log.Has(logging::LOGGING_WARNING, line) || log.Has(logging::LOGGING_INFO, line))
            << log.All();
      }
    }
  }
}

TEST_F(IpcReceiverTest, BytesAfterTheLastArgumentAreIgnored) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"trailing");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));
  std::unique_ptr<base::Pickle> total = CreateInstallerMessage(IPC_MESSAGE_TOTAL_STEPS);
  total->WriteInt(5);
  total->WriteString("more");
  // And bytes after the payload that the header names.
  ASSERT_TRUE(ipc_test::WriteRaw(name, Bytes(*total) + "junk"));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 1));
  EXPECT_EQ(std::vector<std::string>{"OnTotalSteps(5)"}, handler_.observer.calls);
}

// Two installers for one folder must not share its messages: the second cannot connect.
TEST_F(IpcReceiverTest, ConnectFailsWhenTheMailslotExists) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"taken");
  IpcReceiver first(&handler_);
  ASSERT_TRUE(first.Connect(name));
  {
    LogCapture log;
    DispatchingHandler other_handler;
    IpcReceiver second(&other_handler);
    EXPECT_FALSE(second.Connect(name));
    EXPECT_TRUE(log.Has(logging::LOGGING_INFO,
                        "Failed creating \\\\.\\mailslot\\" + base::WideToUTF8(name)))
        << log.All();
    // Closing the second puts nothing into the first one's mailslot.
  }
  ASSERT_TRUE(ipc_test::WriteRaw(name, Message(IPC_MESSAGE_SUCCESS)));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 1));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(1u, handler_.received);
  EXPECT_EQ(std::vector<std::string>{"OnSuccess"}, handler_.observer.calls);
}

// Opens the mailslot |name| for writing as another local process may: sharing reading only, as
// little as a mailslot client can.
base::win::ScopedHandle OpenWithoutSharingWriting(const std::wstring& name) {
  return base::win::ScopedHandle(::CreateFileW((L"\\\\.\\mailslot\\" + name).c_str(),
                                               GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A process that opens the mailslot without sharing writing keeps no writer out (the backend, the
// runner's own records).
TEST_F(IpcReceiverTest, AClientThatDoesNotShareWritingKeepsNoWriterOut) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"unshared");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));
  const base::win::ScopedHandle other = OpenWithoutSharingWriting(name);
  ASSERT_TRUE(ipc_test::WriteRaw(name, Message(IPC_MESSAGE_STEP)));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 1));
  EXPECT_EQ(std::vector<std::string>{"OnStep"}, handler_.observer.calls);
}

// What the I/O thread has read but the creating thread has not handled yet when the receiver
// closes stays undelivered, also after the receiver connects again.
TEST_F(IpcReceiverTest, MessagesNotDeliveredBeforeCloseAreDropped) {
  const std::wstring name = ipc_test::UniqueMailslotName(L"undelivered");
  IpcReceiver receiver(&handler_);
  ASSERT_TRUE(receiver.Connect(name));
  // As the reader hands a message over; its delivery waits for this thread's loop.
  receiver.OnMessageReceived(*CreateInstallerMessage(IPC_MESSAGE_SUCCESS));
  receiver.Close();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(0u, handler_.received);

  ASSERT_TRUE(receiver.Connect(name));
  ASSERT_TRUE(ipc_test::WriteRaw(name, Message(IPC_MESSAGE_STEP)));
  ASSERT_TRUE(ipc_test::RunUntilReceived(handler_, 1));
  EXPECT_EQ(std::vector<std::string>{"OnStep"}, handler_.observer.calls);
}

// A receiver lives on a thread of its own here, so that a Close that hangs fails the test instead
// of blocking it: the test then wakes the reader itself.
struct ReceiverOnThread {
  void Run(const std::wstring& name, size_t messages_before_close) {
    IpcReceiver receiver(&handler);
    connected = receiver.Connect(name);
    connected_event.Signal();
    if (connected && messages_before_close)
      ipc_test::RunUntilReceived(handler, messages_before_close);
    close_now.Wait();
    const base::TimeTicks start = base::TimeTicks::Now();
    receiver.Close();
    close_time = base::TimeTicks::Now() - start;
    base::RunLoop().RunUntilIdle();
    closed.Signal();
  }

  DispatchingHandler handler;
  bool connected = false;
  base::WaitableEvent connected_event;
  // Set by the test once the mailslot is as the case wants it.
  base::WaitableEvent close_now;
  base::WaitableEvent closed;
  base::TimeDelta close_time;
};

TEST(IpcReceiverCloseTest, CloseReturnsPromptly) {
  struct Case {
    const char* name;
    size_t messages_before_close;
    // Another process has opened the mailslot without sharing writing.
    bool other_client;
  } const kCases[] = {
      {"idle", 0, false},
      {"after messages", 3, false},
      {"opened by a client that does not share writing", 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring name = ipc_test::UniqueMailslotName(L"close");
    base::Thread thread("receiver");
    ASSERT_TRUE(thread.Start());
    ReceiverOnThread state;
    thread.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(&ReceiverOnThread::Run, base::Unretained(&state), name,
                                  c.messages_before_close));
    ASSERT_TRUE(state.connected_event.TimedWait(base::TimeDelta::FromSeconds(30)));
    ASSERT_TRUE(state.connected);
    for (size_t i = 0; i < c.messages_before_close; ++i)
      ASSERT_TRUE(ipc_test::WriteRaw(name, Message(IPC_MESSAGE_STEP)));
    base::win::ScopedHandle other;
    if (c.other_client)
      other = OpenWithoutSharingWriting(name);
    state.close_now.Signal();

    // A hang guard, far above the time a close takes.
    const bool closed = state.closed.TimedWait(base::TimeDelta::FromSeconds(10));
    if (!closed) {
      // Free the blocked read so that the thread can end.
      other.Close();
      ipc_test::WriteRaw(name, "x");
      state.closed.Wait();
    }
    thread.Stop();
    EXPECT_TRUE(closed) << "Close did not return";
    EXPECT_LT(state.close_time, base::TimeDelta::FromSeconds(1));
    // Nothing that the close wrote reached the handler.
    EXPECT_EQ(c.messages_before_close, state.handler.received);
  }
}

// Writes into a mailslot as fast as it can, from several threads, until it is stopped: datagrams of
// one byte, the smallest there are, so that a full mailslot has room for no other. Its writes are
// overlapped: one that pends (a mailslot that holds all it can, and that nobody reads any more)
// cannot hold it.
class Flood {
 public:
  explicit Flood(const std::wstring& name)
      : path_(L"\\\\.\\mailslot\\" + name), message_(1, 'x') {}
  ~Flood() { Stop(); }

  void Start() {
    for (std::thread& thread : threads_)
      thread = std::thread([this] { Run(); });
  }
  // Set once the mailslot holds all it can (a write pended), or a writer could not go on.
  base::WaitableEvent& full() { return full_; }
  void Stop() {
    stop_.Signal();
    for (std::thread& thread : threads_) {
      if (thread.joinable())
        thread.join();
    }
  }
  bool failed() const { return failed_; }

 private:
  void Run() {
    base::win::ScopedHandle mailslot(::CreateFileW(
        path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    base::WaitableEvent written;
    while (mailslot.is_valid() && !stop_.IsSignaled()) {
      OVERLAPPED overlapped = {};
      overlapped.hEvent = written.handle();
      written.Reset();
      if (::WriteFile(mailslot.get(), message_.data(), static_cast<DWORD>(message_.size()),
                      nullptr, &overlapped)) {
        continue;
      }
      if (::GetLastError() != ERROR_IO_PENDING)
        break;
      full_.Signal();
      const HANDLE waits[] = {written.handle(), stop_.handle()};
      if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        ::CancelIo(mailslot.get());
      DWORD bytes = 0;
      ::GetOverlappedResult(mailslot.get(), &overlapped, &bytes, TRUE);
    }
    if (!stop_.IsSignaled()) {
      failed_ = true;
      full_.Signal();
    }
  }

  const std::wstring path_;
  const std::string message_;
  std::thread threads_[4];
  std::atomic<bool> failed_{false};
  base::WaitableEvent full_;
  base::WaitableEvent stop_;
};

// Another writer keeps writing while the receiver closes, as fast as the mailslot takes it: the
// close still comes to its end, whatever the mailslot holds. Whether a close that could block meets
// a full mailslot with its reader gone depends on who wins a race (the reader may still make room
// for it), so the close is tried several times.
TEST(IpcReceiverCloseTest, CloseReturnsWhileMessagesKeepArriving) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::wstring name = ipc_test::UniqueMailslotName(L"flood");
    // Left behind, with its thread, only when the close hangs (the test has failed then).
    auto* state = new ReceiverOnThread;
    std::thread receiver_thread([state, name] {
      base::SingleThreadTaskExecutor executor;
      state->Run(name, 0);
    });
    ASSERT_TRUE(state->connected_event.TimedWait(base::TimeDelta::FromSeconds(30)));
    ASSERT_TRUE(state->connected);
    Flood flood(name);
    flood.Start();
    // The writers outpace the reader: the mailslot is full (a hang guard).
    EXPECT_TRUE(flood.full().TimedWait(base::TimeDelta::FromSeconds(30)));
    EXPECT_FALSE(flood.failed());
    state->close_now.Signal();

    // A hang guard, far above the time a close takes.
    const bool closed = state->closed.TimedWait(base::TimeDelta::FromSeconds(30));
    flood.Stop();
    EXPECT_TRUE(closed) << "Close did not return";
    if (!closed) {
      receiver_thread.detach();
      return;
    }
    receiver_thread.join();
    delete state;
  }
}

}  // namespace
