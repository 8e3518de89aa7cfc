#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_KIT_EXCEPTION_HANDLER_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_KIT_EXCEPTION_HANDLER_H_

#include <windows.h>

#include "desktop/windows/crash_reporter/kit/crash_kit_protocol.h"

namespace crash_kit {

// The crash client's side of the kit: connects to a crash-generation server's pipe, registers this
// process, and on a crash asks the server for a dump and waits until it has been served: as long as
// the server is alive and keeps saying that it works on the request (bounded all the same); a server
// of an earlier build, which says nothing while it works, is waited for one silence at most.
// One per process. Everything the crash path touches is set up in the constructor: the path itself
// takes no lock and uses no heap.
class ExceptionHandler {
 public:
  // Called first on the crashing thread; false lets the crash go on without a dump request.
  using FilterCallback = bool (*)(void* context, EXCEPTION_POINTERS* pointers,
                                  AssertionInfo* assertion);
  // Called after the dump request; true ends the process (the exception is "handled").
  using MinidumpCallback = bool (*)(const wchar_t* dump_folder, const wchar_t* dump_id,
                                    void* context, EXCEPTION_POINTERS* pointers,
                                    AssertionInfo* assertion, bool succeeded);

  enum HandlerType : int {
    HANDLER_NONE = 0,
    HANDLER_EXCEPTION = 1 << 0,
    HANDLER_INVALID_PARAMETER = 1 << 1,
    HANDLER_PURECALL = 1 << 2,
    HANDLER_ALL = HANDLER_EXCEPTION | HANDLER_INVALID_PARAMETER | HANDLER_PURECALL,
  };

  // Connects to |pipe_name| while being constructed; |server_pid| is the process that must own the
  // pipe's server end (0 accepts any). |dump_folder| and |dump_type| belong to in-process dumps,
  // which this kit does not write.
  ExceptionHandler(const wchar_t* dump_folder, FilterCallback filter, MinidumpCallback callback,
                   void* callback_context, int handler_types, int dump_type,
                   const wchar_t* pipe_name, DWORD server_pid,
                   const CustomClientInfo* custom_info);
  ExceptionHandler(const ExceptionHandler&) = delete;
  ExceptionHandler& operator=(const ExceptionHandler&) = delete;
  // Puts back the handlers it replaced and closes its handles.
  ~ExceptionHandler();

  // Whether the registration with the server succeeded.
  bool IsOutOfProcess() const { return connected_; }

  // Breakpoint, single-step and debug-output exceptions are passed on unless this is set.
  void set_handle_debug_exceptions(bool handle) { handle_debug_exceptions_ = handle; }

  // Asks the server for a dump of the current thread at |pointers| and waits for it.
  bool WriteMinidumpForException(EXCEPTION_POINTERS* pointers);

  // How long a dump request waits for a server that is alive but says nothing of its work on it.
  void set_dump_request_timeout_ms(unsigned timeout_ms) { dump_silence_timeout_ms_ = timeout_ms; }
  // How long a dump request waits at most, however the server works on it.
  void set_dump_request_limit_ms(unsigned limit_ms) { dump_request_limit_ms_ = limit_ms; }

  // The crash handlers, reachable for the kit's tests and for hooks the process owns.
  static LONG WINAPI HandleException(EXCEPTION_POINTERS* pointers);
  static void HandleInvalidParameter(const wchar_t* expression, const wchar_t* function,
                                     const wchar_t* file, unsigned int line, uintptr_t reserved);
  static void HandlePureCall();
  static void HandleTerminate();

  // Exception codes of the crashes that are not structured exceptions.
  static constexpr DWORD kInvalidParameterCode = 0xC000000D;   // STATUS_INVALID_PARAMETER
  static constexpr DWORD kPureCallCode = 0xC0000025;           // STATUS_NONCONTINUABLE_EXCEPTION
  static constexpr DWORD kTerminateCode = 0x40000015;          // STATUS_FATAL_APP_EXIT

 private:
  bool Connect(const wchar_t* pipe_name, DWORD server_pid);
  bool RequestDump(DWORD thread_id, EXCEPTION_POINTERS* pointers, const AssertionInfo* assertion);
  // A crash that raised nothing: builds the exception record and context here, reports them like an
  // exception, then ends the process with |code|.
  [[noreturn]] static void HandleSyntheticCrash(DWORD code, AssertionKind kind,
                                                const wchar_t* expression, const wchar_t* function,
                                                const wchar_t* file, unsigned int line);

  FilterCallback filter_;
  MinidumpCallback callback_;
  void* callback_context_;
  int handler_types_;
  CustomClientInfo custom_info_;
  bool connected_ = false;
  bool handle_debug_exceptions_ = false;
  unsigned dump_silence_timeout_ms_ = kDumpSilenceTimeoutMs;
  unsigned dump_request_limit_ms_ = kDumpRequestLimitMs;
  HANDLE dump_request_event_ = nullptr;
  HANDLE dump_done_event_ = nullptr;
  HANDLE server_process_ = nullptr;
  HANDLE dump_progress_event_ = nullptr;

  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_ = nullptr;
  void* previous_invalid_parameter_handler_ = nullptr;
  void* previous_terminate_handler_ = nullptr;
  void (*previous_abort_handler_)(int) = nullptr;
  bool handlers_installed_ = false;
};

// The handler whose registration the crash handlers use; null when there is none.
ExceptionHandler* GetCurrentExceptionHandler();

}  // namespace crash_kit

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_KIT_EXCEPTION_HANDLER_H_
