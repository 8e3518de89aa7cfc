#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_GENERATION_SERVER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_GENERATION_SERVER_H_

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/kit/crash_kit_protocol.h"

namespace crash_kit {

// A registered client, as a dump callback sees it. The addresses are the client's.
struct ClientInfo {
  HANDLE process = nullptr;  // PROCESS_QUERY_INFORMATION, PROCESS_VM_READ, SYNCHRONIZE
  DWORD pid = 0;
  uintptr_t thread_id_address = 0;
  uintptr_t exception_pointers_address = 0;
  uintptr_t assertion_info_address = 0;
  // The client's custom-information entries as read when it asked for the dump, followed by the
  // server's own entry "ptime" (the client's uptime in milliseconds).
  std::vector<CustomInfoEntry> custom_info;
};

// The server side of the kit: owns the crash pipe (created as its first and only instance),
// registers clients whose pipe peer is the process they claim to be, and calls the dump callback on a
// pool thread when a client asks for a dump, then releases the client.
class CrashGenerationServer {
 public:
  using DumpCallback = void (*)(void* context, const ClientInfo& client);

  CrashGenerationServer(std::wstring pipe_name, SECURITY_ATTRIBUTES* pipe_security,
                        DumpCallback dump_callback, void* dump_context);
  CrashGenerationServer(const CrashGenerationServer&) = delete;
  CrashGenerationServer& operator=(const CrashGenerationServer&) = delete;
  // Stops listening and waits for dump callbacks that are running.
  ~CrashGenerationServer();

  // False when the pipe exists already (another process holds the name) or cannot be made.
  bool Start();

 private:
  struct Client;

  static DWORD WINAPI ListenThread(void* self);
  void Listen();
  // The registration exchange with a connected client; false drops it.
  bool RegisterClient(HANDLE pipe);
  static void CALLBACK OnDumpRequest(void* client, BOOLEAN timed_out);
  static void CALLBACK OnClientExited(void* client, BOOLEAN timed_out);
  void ServeDumpRequest(Client* client);
  // Unregisters |client|'s waits and frees it, once, whoever comes first.
  void DropClient(Client* client, bool from_exit_callback);

  const std::wstring pipe_name_;
  SECURITY_ATTRIBUTES* const pipe_security_;
  const DumpCallback dump_callback_;
  void* const dump_context_;

  base::win::ScopedHandle pipe_;
  base::win::ScopedHandle stop_event_;
  base::win::ScopedHandle listen_thread_;

  base::Lock clients_lock_;
  std::list<std::unique_ptr<Client>> clients_;
  // Exit callbacks that have taken a client off the list and are still freeing it; the destructor
  // waits until there are none (|idle_event_| is set while the count is 0).
  int clients_being_dropped_ = 0;
  base::win::ScopedHandle idle_event_;
};

}  // namespace crash_kit

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_GENERATION_SERVER_H_
