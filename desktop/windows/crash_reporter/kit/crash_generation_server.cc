#include "desktop/windows/crash_reporter/kit/crash_generation_server.h"

#include <initializer_list>
#include <utility>

#include "desktop/windows/crash_reporter/kit/pipe_io.h"

namespace crash_kit {

namespace {

constexpr DWORD kPipeBufferSize = 512;
constexpr DWORD kClientProcessAccess =
    PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE;
constexpr wchar_t kUptimeEntryName[] = L"ptime";

// Puts a copy of |handle| into |process| with |access|; 0 on failure.
uint64_t DuplicateInto(HANDLE process, HANDLE handle, DWORD access) {
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, process, &duplicate, access, FALSE, 0))
    return 0;
  return reinterpret_cast<uintptr_t>(duplicate);
}

// Closes a handle that was duplicated into |process| and that the client will never learn of.
void CloseInProcess(HANDLE process, uint64_t handle) {
  if (!handle) return;
  ::DuplicateHandle(process, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)), nullptr,
                    nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

uint64_t FileTimeToUint64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// While it lives, sets |event| at once and then every kDumpProgressIntervalMs, from a thread of its
// own: the client of a dump request that takes long hears that it is being served. Does nothing
// without an event (a client that does not read the beat).
class ProgressBeat {
 public:
  explicit ProgressBeat(HANDLE event) : event_(event) {
    if (!event_) return;
    stop_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ::SetEvent(event_);
    if (stop_.is_valid())
      thread_.Set(::CreateThread(nullptr, 0, &ProgressBeat::Run, this, 0, nullptr));
  }
  ProgressBeat(const ProgressBeat&) = delete;
  ProgressBeat& operator=(const ProgressBeat&) = delete;
  ~ProgressBeat() {
    if (!thread_.is_valid()) return;
    ::SetEvent(stop_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
  }

 private:
  static DWORD WINAPI Run(void* self) {
    ProgressBeat* beat = static_cast<ProgressBeat*>(self);
    while (::WaitForSingleObject(beat->stop_.get(), kDumpProgressIntervalMs) == WAIT_TIMEOUT)
      ::SetEvent(beat->event_);
    return 0;
  }

  const HANDLE event_;
  base::win::ScopedHandle stop_;
  base::win::ScopedHandle thread_;
};

struct CrashGenerationServer::Client {
  CrashGenerationServer* server = nullptr;
  base::win::ScopedHandle process;
  base::win::ScopedHandle dump_request_event;
  base::win::ScopedHandle dump_done_event;
  base::win::ScopedHandle dump_progress_event;
  DWORD pid = 0;
  RegistrationRequest registration = {};
  HANDLE request_wait = nullptr;
  HANDLE exit_wait = nullptr;
};

CrashGenerationServer::CrashGenerationServer(std::wstring pipe_name,
                                             SECURITY_ATTRIBUTES* pipe_security,
                                             DumpCallback dump_callback, void* dump_context)
    : pipe_name_(std::move(pipe_name)),
      pipe_security_(pipe_security),
      dump_callback_(dump_callback),
      dump_context_(dump_context) {}

CrashGenerationServer::~CrashGenerationServer() {
  if (listen_thread_.is_valid()) {
    ::SetEvent(stop_event_.get());
    ::WaitForSingleObject(listen_thread_.get(), INFINITE);
  }
  for (;;) {
    Client* client = nullptr;
    {
      base::AutoLock lock(clients_lock_);
      if (clients_.empty()) break;
      client = clients_.front().get();
    }
    DropClient(client, false);
  }
  if (idle_event_.is_valid()) ::WaitForSingleObject(idle_event_.get(), INFINITE);
  // The exit callback that set the event still held the lock then.
  base::AutoLock lock(clients_lock_);
}

bool CrashGenerationServer::Start() {
  stop_event_.Set(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  idle_event_.Set(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
  if (!stop_event_.is_valid() || !idle_event_.is_valid()) return false;
  // The first and only instance: a process that made the pipe before us, or wants to serve beside
  // us, gets nothing from our clients.
  pipe_.Set(::CreateNamedPipeW(
      pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kPipeBufferSize, kPipeBufferSize, 0, pipe_security_));
  if (!pipe_.is_valid()) return false;
  listen_thread_.Set(::CreateThread(nullptr, 0, &CrashGenerationServer::ListenThread, this, 0,
                                    nullptr));
  if (!listen_thread_.is_valid()) {
    pipe_.Close();
    return false;
  }
  return true;
}

DWORD WINAPI CrashGenerationServer::ListenThread(void* self) {
  static_cast<CrashGenerationServer*>(self)->Listen();
  return 0;
}

void CrashGenerationServer::Listen() {
  base::win::ScopedHandle connect_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connect_event.is_valid()) return;
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connect_event.get();
    ::ResetEvent(connect_event.get());
    bool connected = ::ConnectNamedPipe(pipe_.get(), &overlapped) != FALSE;
    if (!connected) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        const HANDLE waits[] = {stop_event_.get(), connect_event.get()};
        const DWORD wait = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (wait != WAIT_OBJECT_0 + 1) {
          ::CancelIo(pipe_.get());
          DWORD ignored = 0;
          ::GetOverlappedResult(pipe_.get(), &overlapped, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        connected = ::GetOverlappedResult(pipe_.get(), &overlapped, &ignored, FALSE) != FALSE;
      } else if (error == ERROR_NO_DATA) {
        // A client that came and went before we looked.
        ::DisconnectNamedPipe(pipe_.get());
        continue;
      } else {
        return;
      }
    }
    if (::WaitForSingleObject(stop_event_.get(), 0) == WAIT_OBJECT_0) return;
    if (connected && RegisterClient(pipe_.get())) {
      // The client closes its end once it has the reply; disconnecting earlier would throw the
      // reply away. A client that keeps the pipe open is not waited for long.
      char ignored[1];
      DWORD read = 0;
      TimedPipeRead(pipe_.get(), ignored, sizeof(ignored), &read, kPipeIoTimeoutMs);
    }
    ::DisconnectNamedPipe(pipe_.get());
  }
}

bool CrashGenerationServer::RegisterClient(HANDLE pipe) {
  RegistrationRequest request = {};
  DWORD read = 0;
  if (!TimedPipeRead(pipe, &request, sizeof(request), &read, kPipeIoTimeoutMs) ||
      read != sizeof(request) || request.magic != kRegistrationMagic) {
    return false;
  }
  // A client may only speak for itself: the dump would otherwise be of whatever process it names.
  ULONG peer_pid = 0;
  if (!::GetNamedPipeClientProcessId(pipe, &peer_pid) || peer_pid != request.pid) return false;
  if (request.custom_info_count > kMaxCustomInfoEntries) return false;

  auto client = std::make_unique<Client>();
  client->server = this;
  client->pid = request.pid;
  client->registration = request;
  client->process.Set(::OpenProcess(kClientProcessAccess, FALSE, request.pid));
  client->dump_request_event.Set(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  client->dump_done_event.Set(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // A client of an earlier layout reads a shorter reply, and gets only what it knows.
  const bool beat = request.reply_layout >= kReplyLayoutDumpProgress;
  if (beat) client->dump_progress_event.Set(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!client->process.is_valid() || !client->dump_request_event.is_valid() ||
      !client->dump_done_event.is_valid() || (beat && !client->dump_progress_event.is_valid())) {
    return false;
  }

  RegistrationReply reply = {};
  reply.magic = kReplyMagic;
  reply.server_pid = ::GetCurrentProcessId();
  reply.dump_request_event =
      DuplicateInto(client->process.get(), client->dump_request_event.get(), EVENT_MODIFY_STATE);
  reply.dump_done_event =
      DuplicateInto(client->process.get(), client->dump_done_event.get(), SYNCHRONIZE);
  reply.server_process = DuplicateInto(client->process.get(), ::GetCurrentProcess(),
                                      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION);
  if (beat) {
    reply.dump_progress_event =
        DuplicateInto(client->process.get(), client->dump_progress_event.get(), SYNCHRONIZE);
  }
  const auto close_in_client = [&] {
    for (uint64_t handle : {reply.dump_request_event, reply.dump_done_event, reply.server_process,
                            reply.dump_progress_event})
      CloseInProcess(client->process.get(), handle);
  };
  if (!reply.dump_request_event || !reply.dump_done_event || !reply.server_process ||
      (beat && !reply.dump_progress_event)) {
    close_in_client();
    return false;
  }

  // Served from the moment the client has its reply.
  Client* raw = client.get();
  if (!::RegisterWaitForSingleObject(&raw->request_wait, raw->dump_request_event.get(),
                                     &CrashGenerationServer::OnDumpRequest, raw, INFINITE,
                                     WT_EXECUTELONGFUNCTION)) {
    close_in_client();
    return false;
  }
  if (!::RegisterWaitForSingleObject(&raw->exit_wait, raw->process.get(),
                                     &CrashGenerationServer::OnClientExited, raw, INFINITE,
                                     WT_EXECUTEONLYONCE)) {
    ::UnregisterWaitEx(raw->request_wait, INVALID_HANDLE_VALUE);
    close_in_client();
    return false;
  }
  {
    base::AutoLock lock(clients_lock_);
    clients_.push_back(std::move(client));
  }
  if (!TimedPipeWrite(pipe, &reply, beat ? kDumpProgressReplySize : kBaseReplySize,
                      kPipeIoTimeoutMs)) {
    close_in_client();
    DropClient(raw, false);
    return false;
  }
  return true;
}

void CALLBACK CrashGenerationServer::OnDumpRequest(void* context, BOOLEAN) {
  Client* client = static_cast<Client*>(context);
  client->server->ServeDumpRequest(client);
}

void CALLBACK CrashGenerationServer::OnClientExited(void* context, BOOLEAN) {
  Client* client = static_cast<Client*>(context);
  client->server->DropClient(client, true);
}

void CrashGenerationServer::ServeDumpRequest(Client* client) {
  const ProgressBeat beat(client->dump_progress_event.get());
  ClientInfo info;
  info.process = client->process.get();
  info.pid = client->pid;
  info.thread_id_address = static_cast<uintptr_t>(client->registration.thread_id_address);
  info.exception_pointers_address =
      static_cast<uintptr_t>(client->registration.exception_pointers_address);
  info.assertion_info_address = static_cast<uintptr_t>(client->registration.assertion_info_address);

  const uint32_t count = client->registration.custom_info_count;
  if (count > 0 && client->registration.custom_info_address) {
    info.custom_info.resize(count);
    SIZE_T read = 0;
    if (!::ReadProcessMemory(
            client->process.get(),
            reinterpret_cast<const void*>(
                static_cast<uintptr_t>(client->registration.custom_info_address)),
            info.custom_info.data(), count * sizeof(CustomInfoEntry), &read)) {
      read = 0;
    }
    // Only whole entries that were read count.
    info.custom_info.resize(read / sizeof(CustomInfoEntry));
  }

  FILETIME creation, exit_time, kernel, user;
  if (::GetProcessTimes(client->process.get(), &creation, &exit_time, &kernel, &user)) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t start = FileTimeToUint64(creation);
    const uint64_t current = FileTimeToUint64(now);
    const uint64_t uptime_ms = current > start ? (current - start) / 10000 : 0;
    CustomInfoEntry entry = {};
    wcscpy_s(entry.name, kUptimeEntryName);
    swprintf_s(entry.value, L"%llu", static_cast<unsigned long long>(uptime_ms));
    info.custom_info.push_back(entry);
  }

  if (dump_callback_) dump_callback_(dump_context_, info);
  // Before the beat stops: the client must not take a last silence for the end of the server.
  ::SetEvent(client->dump_done_event.get());
}

void CrashGenerationServer::DropClient(Client* client, bool from_exit_callback) {
  std::unique_ptr<Client> owned;
  {
    base::AutoLock lock(clients_lock_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->get() == client) {
        owned = std::move(*it);
        clients_.erase(it);
        break;
      }
    }
    if (!owned) return;
    if (from_exit_callback && clients_being_dropped_++ == 0) ::ResetEvent(idle_event_.get());
  }
  // Waits for a dump request that is being served.
  ::UnregisterWaitEx(owned->request_wait, INVALID_HANDLE_VALUE);
  // From inside its own callback the exit wait can only be unregistered without waiting.
  ::UnregisterWaitEx(owned->exit_wait, from_exit_callback ? nullptr : INVALID_HANDLE_VALUE);
  owned.reset();
  if (from_exit_callback) {
    base::AutoLock lock(clients_lock_);
    if (--clients_being_dropped_ == 0) ::SetEvent(idle_event_.get());
  }
}

}  // namespace crash_kit
