#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>

#include "base/synchronization/lock.h"
#include "base/test/start_process.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/kit/crash_generation_server.h"
#include "desktop/windows/crash_reporter/kit/exception_handler.h"
#include "desktop/windows/crash_reporter/kit/pipe_io.h"
#include "gtest/gtest.h"

namespace crash_kit {
namespace {

std::wstring UniquePipeName() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VnCrashKitTest" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// What the dump callback saw.
struct Served {
  base::Lock lock;
  int dumps = 0;
  ClientInfo last;
  EXCEPTION_POINTERS* pointers = nullptr;
  DWORD thread_id = 0;
};

void RecordDump(void* context, const ClientInfo& client) {
  Served* served = static_cast<Served*>(context);
  base::AutoLock lock(served->lock);
  ++served->dumps;
  served->last = client;
  // The addresses are the client's: here the client is this process.
  SIZE_T read = 0;
  ::ReadProcessMemory(client.process, reinterpret_cast<void*>(client.exception_pointers_address),
                      &served->pointers, sizeof(served->pointers), &read);
  ::ReadProcessMemory(client.process, reinterpret_cast<void*>(client.thread_id_address),
                      &served->thread_id, sizeof(served->thread_id), &read);
}

// Connects to |pipe_name| as a client would, sends |request| and reads the reply into |reply|, a
// buffer of |reply_size| bytes as the client has it; the size of the reply, 0 when none came.
DWORD Register(const std::wstring& pipe_name, const RegistrationRequest& request, void* reply,
               DWORD reply_size) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The one instance is busy until the server has dropped the previous client.
  for (int attempt = 0; attempt < 20 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && !::WaitNamedPipeW(pipe_name.c_str(), 2000)) ::Sleep(50);
  }
  if (pipe == INVALID_HANDLE_VALUE) return 0;
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  DWORD read = 0;
  const bool ok = TimedPipeWrite(pipe, &request, sizeof(request), 2000) &&
                  TimedPipeRead(pipe, reply, reply_size, &read, 2000);
  ::CloseHandle(pipe);
  return ok ? read : 0;
}

HANDLE AsHandle(uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }

// The registration reply of the first builds, which their clients read into a buffer of its size.
struct FirstBuildsReply {
  uint32_t magic;
  uint32_t server_pid;
  uint64_t dump_request_event;
  uint64_t dump_done_event;
  uint64_t server_process;
};
static_assert(sizeof(FirstBuildsReply) == 32);

TEST(CrashGenerationServerTest, ThePipeIsOnlyEverTheFirstInstance) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer first(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(first.Start());
  // Another server, or anybody who made the pipe first, cannot serve the same name.
  CrashGenerationServer second(name, nullptr, &RecordDump, &served);
  EXPECT_FALSE(second.Start());
  HANDLE squatter = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 2, 512,
                                       512, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, squatter);
  if (squatter != INVALID_HANDLE_VALUE) ::CloseHandle(squatter);
  // (A name that a squatter made first is refused to the server by FILE_FLAG_FIRST_PIPE_INSTANCE;
  // Wine does not enforce the flag, so that half cannot be shown here.)
}

TEST(CrashGenerationServerTest, AClientMaySpeakOnlyForItself) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(server.Start());

  DWORD thread_id = 0;
  EXCEPTION_POINTERS* pointers = nullptr;
  RegistrationRequest request = {};
  request.magic = kRegistrationMagic;
  request.thread_id_address = reinterpret_cast<uintptr_t>(&thread_id);
  request.exception_pointers_address = reinterpret_cast<uintptr_t>(&pointers);
  request.reply_layout = kNewestReplyLayout;
  RegistrationReply reply = {};

  // Claims to be another process, one that the server could open: the server answers nothing.
  wchar_t exe[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
  std::wstring sleeper = exe;
  sleeper = L"\"" + sleeper.substr(0, sleeper.find_last_of(L'\\') + 1) +
            L"installer_sleeping_program.exe\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION other = {};
  ASSERT_TRUE(base::test::StartProcessW(nullptr, sleeper.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &other));
  request.pid = other.dwProcessId;
  EXPECT_EQ(0u, Register(name, request, &reply, sizeof(reply)));
  ::TerminateProcess(other.hProcess, 0);
  ::CloseHandle(other.hThread);
  ::CloseHandle(other.hProcess);
  // A wrong magic is not a registration either.
  request.pid = ::GetCurrentProcessId();
  request.magic = 0;
  EXPECT_EQ(0u, Register(name, request, &reply, sizeof(reply)));
  // Too many custom entries to read.
  request.magic = kRegistrationMagic;
  request.custom_info_count = kMaxCustomInfoEntries + 1;
  EXPECT_EQ(0u, Register(name, request, &reply, sizeof(reply)));

  // The truth is served, and the server is still there for it after the lies.
  request.custom_info_count = 0;
  ASSERT_EQ(sizeof(reply), Register(name, request, &reply, sizeof(reply)));
  EXPECT_EQ(kReplyMagic, reply.magic);
  EXPECT_EQ(::GetCurrentProcessId(), reply.server_pid);
  EXPECT_EQ(::GetCurrentProcessId(), ::GetProcessId(AsHandle(reply.server_process)));
  for (uint64_t handle : {reply.dump_request_event, reply.dump_done_event, reply.server_process,
                          reply.dump_progress_event})
    ::CloseHandle(AsHandle(handle));
  base::AutoLock lock(served.lock);
  EXPECT_EQ(0, served.dumps);
}

// Clients of several builds register with the same server: each gets the reply in the newest
// layout that both know, in the buffer it reads, and is served by the handles in it.
TEST(CrashGenerationServerTest, EachClientGetsTheReplyLayoutItReads) {
  const struct {
    const char* client;
    uint32_t reply_layout;
    DWORD reply_buffer;
    DWORD expected_reply;
  } kCases[] = {
      // Its field was reserved and zero; a longer reply fails its read (ERROR_MORE_DATA).
      {"of the first builds", 0, sizeof(FirstBuildsReply), kBaseReplySize},
      {"of this build", kNewestReplyLayout, sizeof(RegistrationReply), kDumpProgressReplySize},
      {"of a later build", kNewestReplyLayout + 1, 2 * sizeof(RegistrationReply),
       kDumpProgressReplySize},
  };
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(server.Start());
  int dumps = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("a client ") + c.client);
    RegistrationRequest request = {};
    request.magic = kRegistrationMagic;
    request.pid = ::GetCurrentProcessId();
    request.reply_layout = c.reply_layout;
    RegistrationReply reply[2] = {};
    ASSERT_EQ(c.expected_reply, Register(name, request, reply, c.reply_buffer));
    EXPECT_EQ(kReplyMagic, reply[0].magic);
    EXPECT_EQ(::GetCurrentProcessId(), reply[0].server_pid);
    const HANDLE request_event = AsHandle(reply[0].dump_request_event);
    const HANDLE done_event = AsHandle(reply[0].dump_done_event);
    const HANDLE server_process = AsHandle(reply[0].server_process);
    const HANDLE progress_event = AsHandle(reply[0].dump_progress_event);
    EXPECT_EQ(::GetCurrentProcessId(), ::GetProcessId(server_process));
    EXPECT_EQ(c.expected_reply == kDumpProgressReplySize, progress_event != nullptr);

    ASSERT_TRUE(::SetEvent(request_event));
    const HANDLE waits[] = {done_event, server_process};
    // A hang guard.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 30000));
    // The beat starts with the request.
    if (progress_event) {
      EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(progress_event, 0));
    }
    for (HANDLE handle : {request_event, done_event, server_process, progress_event}) {
      if (handle) ::CloseHandle(handle);
    }
    base::AutoLock lock(served.lock);
    EXPECT_EQ(++dumps, served.dumps);
  }
}

// A client that sends 0 as its layout is taken for one of the first builds, whatever buffer it
// reads into: it gets exactly their 32 bytes. So a client of the builds between the reply's growth
// to 40 bytes and its versioning, which sent 0 and accepted nothing but 40 bytes, registers nothing
// with this server; answering it in 40 bytes would break the first builds instead.
TEST(CrashGenerationServerTest, AClientWithoutALayoutGetsTheFirstBuildsReplyWhateverItReads) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(server.Start());
  for (DWORD buffer : {DWORD{sizeof(RegistrationReply)}, DWORD{2 * sizeof(RegistrationReply)}}) {
    SCOPED_TRACE(testing::Message() << "a client that reads up to " << buffer << " bytes");
    RegistrationRequest request = {};
    request.magic = kRegistrationMagic;
    request.pid = ::GetCurrentProcessId();
    request.reply_layout = 0;
    RegistrationReply reply[2] = {};
    const DWORD read = Register(name, request, reply, buffer);
    EXPECT_EQ(kBaseReplySize, read)
        << "a client that sends 0 must get the first builds' reply, not the one of layout 1";
    EXPECT_EQ(kReplyMagic, reply[0].magic);
    EXPECT_EQ(0u, reply[0].dump_progress_event);
    for (uint64_t handle : {reply[0].dump_request_event, reply[0].dump_done_event,
                            reply[0].server_process, reply[0].dump_progress_event}) {
      if (handle) ::CloseHandle(AsHandle(handle));
    }
  }
}

TEST(ExceptionHandlerTest, ConnectsOnlyToTheExpectedServer) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(server.Start());
  {
    // The pipe's server is this process, not the one the client was told of.
    ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                             name.c_str(), ::GetCurrentProcessId() + 4, nullptr);
    EXPECT_FALSE(handler.IsOutOfProcess());
    EXPECT_EQ(nullptr, GetCurrentExceptionHandler());
  }
  {
    ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                             (name + L"x").c_str(), 0, nullptr);
    EXPECT_FALSE(handler.IsOutOfProcess());
  }
}

TEST(ExceptionHandlerTest, ADumpRequestCarriesTheCrashAndTheCustomInformation) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &RecordDump, &served);
  ASSERT_TRUE(server.Start());

  CustomInfoEntry entries[2] = {};
  wcscpy_s(entries[0].name, L"ptype");
  wcscpy_s(entries[0].value, L"installer");
  wcscpy_s(entries[1].name, L"ver");
  wcscpy_s(entries[1].value, L"1.2.3.4");
  const CustomClientInfo info = {entries, 2};
  ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                           name.c_str(), ::GetCurrentProcessId(), &info);
  ASSERT_TRUE(handler.IsOutOfProcess());
  EXPECT_EQ(&handler, GetCurrentExceptionHandler());

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  alignas(16) CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  // Served before the call returns.
  ASSERT_TRUE(handler.WriteMinidumpForException(&pointers));
  base::AutoLock lock(served.lock);
  EXPECT_EQ(1, served.dumps);
  EXPECT_EQ(::GetCurrentProcessId(), served.last.pid);
  EXPECT_EQ(&pointers, served.pointers);
  EXPECT_EQ(::GetCurrentThreadId(), served.thread_id);
  ASSERT_EQ(3u, served.last.custom_info.size());
  EXPECT_STREQ(L"ptype", served.last.custom_info[0].name);
  EXPECT_STREQ(L"installer", served.last.custom_info[0].value);
  EXPECT_STREQ(L"1.2.3.4", served.last.custom_info[1].value);
  // The server adds the client's uptime.
  EXPECT_STREQ(L"ptime", served.last.custom_info[2].name);
  EXPECT_NE(L'\0', served.last.custom_info[2].value[0]);
}

// A dump callback that does not return until the test lets it.
struct StuckServer {
  base::win::ScopedHandle entered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  base::win::ScopedHandle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

void StayInTheDump(void* context, const ClientInfo&) {
  StuckServer* stuck = static_cast<StuckServer*>(context);
  ::SetEvent(stuck->entered.get());
  ::WaitForSingleObject(stuck->release.get(), 10000);
}

// Runs |handler|'s dump request on another thread, so that a request that never ends cannot hold
// the test itself.
struct DumpCall {
  ExceptionHandler* handler;
  EXCEPTION_POINTERS* pointers;
  bool result = false;

  base::win::ScopedHandle Start() {
    return base::win::ScopedHandle(::CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
          DumpCall* call = static_cast<DumpCall*>(context);
          call->result = call->handler->WriteMinidumpForException(call->pointers);
          return 0;
        },
        this, 0, nullptr));
  }
};

// A dump callback that takes its time: more than twice as long as the client below waits for a
// server that says nothing.
constexpr unsigned kClientSilenceMs = 4 * kDumpProgressIntervalMs;
void TakeLong(void* context, const ClientInfo&) {
  ::Sleep(5 * kClientSilenceMs / 2);
  static_cast<Served*>(context)->dumps++;
}

// A dump that takes longer than the client waits for a silent server is waited for: the server says
// all along that it works on it.
TEST(ExceptionHandlerTest, ASlowDumpIsWaitedForWhileTheServerWorksOnIt) {
  const std::wstring name = UniquePipeName();
  Served served;
  CrashGenerationServer server(name, nullptr, &TakeLong, &served);
  ASSERT_TRUE(server.Start());
  ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                           name.c_str(), ::GetCurrentProcessId(), nullptr);
  ASSERT_TRUE(handler.IsOutOfProcess());
  handler.set_dump_request_timeout_ms(kClientSilenceMs);

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  alignas(16) CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  DumpCall call = {&handler, &pointers};
  base::win::ScopedHandle thread = call.Start();
  ASSERT_TRUE(thread.is_valid());
  // A hang guard.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 60000));
  EXPECT_TRUE(call.result);
  EXPECT_EQ(1, served.dumps);
}

TEST(ExceptionHandlerTest, ADumpRequestToAServerThatNeverFinishesEndsAtItsLimit) {
  const std::wstring name = UniquePipeName();
  StuckServer stuck;
  CrashGenerationServer server(name, nullptr, &StayInTheDump, &stuck);
  ASSERT_TRUE(server.Start());
  ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                           name.c_str(), ::GetCurrentProcessId(), nullptr);
  ASSERT_TRUE(handler.IsOutOfProcess());
  handler.set_dump_request_limit_ms(1000);

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  alignas(16) CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  DumpCall call = {&handler, &pointers};
  call.result = true;
  base::win::ScopedHandle thread = call.Start();
  ASSERT_TRUE(thread.is_valid());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(stuck.entered.get(), 5000));
  const DWORD ended = ::WaitForSingleObject(thread.get(), 5000);
  ::SetEvent(stuck.release.get());
  EXPECT_EQ(WAIT_OBJECT_0, ended);
  ::WaitForSingleObject(thread.get(), 15000);
  EXPECT_FALSE(call.result);
}

// A crash pipe server of the first builds, speaking their bytes over a real pipe: it reads the
// 48-byte registration, answers with the 32-byte reply and never beats; it serves the one dump
// request (sets the done event) unless it is told to stay in it. Told to, it answers with
// |reply_size| bytes of today's reply instead, its progress event zero.
class FirstBuildsServer {
 public:
  FirstBuildsServer(std::wstring name, bool serves, DWORD reply_size = sizeof(FirstBuildsReply))
      : name_(std::move(name)), serves_(serves), reply_size_(reply_size) {}
  ~FirstBuildsServer() {
    ::SetEvent(stop_.get());
    if (thread_.is_valid()) ::WaitForSingleObject(thread_.get(), 30000);
  }

  bool Start() {
    pipe_.Set(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 512,
                                 512, 0, nullptr));
    if (!pipe_.is_valid() || !stop_.is_valid() || !dump_requested_.is_valid()) return false;
    thread_.Set(::CreateThread(
        nullptr, 0,
        [](void* self) -> DWORD {
          static_cast<FirstBuildsServer*>(self)->Serve();
          return 0;
        },
        this, 0, nullptr));
    return thread_.is_valid();
  }

  // Set when the client has asked for its dump.
  HANDLE dump_requested() const { return dump_requested_.get(); }

 private:
  void Serve() {
    base::win::ScopedHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connected.get();
    if (!::ConnectNamedPipe(pipe_.get(), &overlapped) && ::GetLastError() == ERROR_IO_PENDING) {
      const HANDLE waits[] = {stop_.get(), connected.get()};
      if (::WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0 + 1) {
        ::CancelIo(pipe_.get());
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.get(), &overlapped, &ignored, TRUE);
        return;
      }
    }
    RegistrationRequest request = {};
    DWORD read = 0;
    if (!TimedPipeRead(pipe_.get(), &request, sizeof(request), &read, 5000) ||
        read != sizeof(request) || request.magic != kRegistrationMagic) {
      return;
    }
    base::win::ScopedHandle client(::OpenProcess(PROCESS_DUP_HANDLE, FALSE, request.pid));
    base::win::ScopedHandle request_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    base::win::ScopedHandle done_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const auto duplicate = [&](HANDLE handle, DWORD access) -> uint64_t {
      HANDLE copy = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), handle, client.get(), &copy, access, FALSE, 0);
      return reinterpret_cast<uintptr_t>(copy);
    };
    RegistrationReply reply[2] = {{kReplyMagic, ::GetCurrentProcessId(),
                                   duplicate(request_event.get(), EVENT_MODIFY_STATE),
                                   duplicate(done_event.get(), SYNCHRONIZE),
                                   duplicate(::GetCurrentProcess(),
                                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION),
                                   0}};
    if (!TimedPipeWrite(pipe_.get(), reply, reply_size_, 5000)) return;
    char ignored[1];
    TimedPipeRead(pipe_.get(), ignored, sizeof(ignored), &read, 5000);
    ::DisconnectNamedPipe(pipe_.get());

    const HANDLE waits[] = {stop_.get(), request_event.get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0 + 1) return;
    ::SetEvent(dump_requested_.get());
    if (serves_) ::SetEvent(done_event.get());
    ::WaitForSingleObject(stop_.get(), 30000);
  }

  const std::wstring name_;
  const bool serves_;
  const DWORD reply_size_;
  base::win::ScopedHandle pipe_;
  base::win::ScopedHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  base::win::ScopedHandle dump_requested_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  base::win::ScopedHandle thread_;
};

// Today's client registers with a reporter of the first builds and is served by it.
TEST(ExceptionHandlerTest, RegistersWithAServerOfTheFirstBuildsAndIsServed) {
  const std::wstring name = UniquePipeName();
  FirstBuildsServer server(name, true);
  ASSERT_TRUE(server.Start());
  ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                           name.c_str(), ::GetCurrentProcessId(), nullptr);
  ASSERT_TRUE(handler.IsOutOfProcess());

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  alignas(16) CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  DumpCall call = {&handler, &pointers};
  base::win::ScopedHandle thread = call.Start();
  ASSERT_TRUE(thread.is_valid());
  // A hang guard.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 30000));
  EXPECT_TRUE(call.result);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(server.dump_requested(), 0));
}

// A reply of no layout, or of today's without its progress event, registers nothing: the client
// stays without a reporter rather than wait on handles that a server of no known build sent.
TEST(ExceptionHandlerTest, AReplyOfNoKnownLayoutRegistersNothing) {
  const struct {
    const char* reply;
    DWORD size;
  } kCases[] = {
      {"shorter than the first builds'", kBaseReplySize - 4},
      {"between the two layouts", kBaseReplySize + 4},
      {"of today's size without the progress event", kDumpProgressReplySize},
      {"longer than today's", kDumpProgressReplySize + 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("a reply ") + c.reply);
    const std::wstring name = UniquePipeName();
    FirstBuildsServer server(name, true, c.size);
    ASSERT_TRUE(server.Start());
    ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                             name.c_str(), ::GetCurrentProcessId(), nullptr);
    EXPECT_FALSE(handler.IsOutOfProcess());
  }
}

// A server without the beat says nothing while it works: the client waits for it as the first
// builds did, one silence, not until the limit of a server that keeps beating.
TEST(ExceptionHandlerTest, WithoutTheBeatTheDumpRequestWaitsOneSilence) {
  const std::wstring name = UniquePipeName();
  FirstBuildsServer server(name, false);
  ASSERT_TRUE(server.Start());
  ExceptionHandler handler(L"", nullptr, nullptr, nullptr, ExceptionHandler::HANDLER_NONE, 0,
                           name.c_str(), ::GetCurrentProcessId(), nullptr);
  ASSERT_TRUE(handler.IsOutOfProcess());
  handler.set_dump_request_timeout_ms(500);

  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  alignas(16) CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  DumpCall call = {&handler, &pointers};
  call.result = true;
  base::win::ScopedHandle thread = call.Start();
  ASSERT_TRUE(thread.is_valid());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(server.dump_requested(), 10000));
  // The limit is ten minutes; the silence ends the wait long before this guard.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 30000));
  EXPECT_FALSE(call.result);
}

}  // namespace
}  // namespace crash_kit
