#include <windows.h>

#include <cwchar>
#include <string>

#include "base/synchronization/lock.h"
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

// Connects to |pipe_name| as a client would and sends |request|; whether a reply came.
bool Register(const std::wstring& pipe_name, const RegistrationRequest& request,
              RegistrationReply* reply) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The one instance is busy until the server has dropped the previous client.
  for (int attempt = 0; attempt < 20 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && !::WaitNamedPipeW(pipe_name.c_str(), 2000)) ::Sleep(50);
  }
  if (pipe == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  DWORD read = 0;
  const bool ok = TimedPipeWrite(pipe, &request, sizeof(request), 2000) &&
                  TimedPipeRead(pipe, reply, sizeof(*reply), &read, 2000) && read == sizeof(*reply);
  ::CloseHandle(pipe);
  return ok;
}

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
  RegistrationReply reply = {};

  // Claims to be another process, one that the server could open: the server answers nothing.
  wchar_t exe[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
  std::wstring sleeper = exe;
  sleeper = L"\"" + sleeper.substr(0, sleeper.find_last_of(L'\\') + 1) +
            L"installer_sleeping_program.exe\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION other = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, sleeper.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &other));
  request.pid = other.dwProcessId;
  EXPECT_FALSE(Register(name, request, &reply));
  ::TerminateProcess(other.hProcess, 0);
  ::CloseHandle(other.hThread);
  ::CloseHandle(other.hProcess);
  // A wrong magic is not a registration either.
  request.pid = ::GetCurrentProcessId();
  request.magic = 0;
  EXPECT_FALSE(Register(name, request, &reply));
  // Too many custom entries to read.
  request.magic = kRegistrationMagic;
  request.custom_info_count = kMaxCustomInfoEntries + 1;
  EXPECT_FALSE(Register(name, request, &reply));

  // The truth is served, and the server is still there for it after the lies.
  request.custom_info_count = 0;
  ASSERT_TRUE(Register(name, request, &reply));
  EXPECT_EQ(kReplyMagic, reply.magic);
  EXPECT_EQ(::GetCurrentProcessId(), reply.server_pid);
  HANDLE server_process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.server_process));
  EXPECT_EQ(::GetCurrentProcessId(), ::GetProcessId(server_process));
  for (uint64_t handle : {reply.dump_request_event, reply.dump_done_event, reply.server_process,
                          reply.dump_progress_event})
    ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)));
  base::AutoLock lock(served.lock);
  EXPECT_EQ(0, served.dumps);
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

}  // namespace
}  // namespace crash_kit
