#include "desktop/windows/crash_reporter/kit/exception_handler.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <initializer_list>

#include "desktop/windows/crash_reporter/kit/pipe_io.h"

namespace crash_kit {

namespace {

// The one registered handler. Written on the main thread while nothing can crash yet.
ExceptionHandler* g_handler = nullptr;

// What the server reads from this process when it serves a dump request: filled by the crashing
// thread just before it sets the request event. Static, so that the crash path needs no heap.
struct DumpRequestState {
  DWORD thread_id;
  EXCEPTION_POINTERS* exception_pointers;
  AssertionInfo assertion;
};
DumpRequestState g_request;

bool IsDebugException(DWORD code) {
  return code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP ||
         code == DBG_PRINTEXCEPTION_C || code == 0x4001000A /* DBG_PRINTEXCEPTION_WIDE_C */;
}

// Copies |text| into a fixed field, cut to fit; an absent or empty text leaves the field empty.
void CopyAssertionText(const wchar_t* text, wchar_t (&field)[kAssertionTextLength]) {
  field[0] = L'\0';
  if (!text || !*text) return;
  size_t length = 0;
  while (length < kAssertionTextLength - 1 && text[length]) ++length;
  std::memcpy(field, text, length * sizeof(wchar_t));
  field[length] = L'\0';
}

void AbortSignalHandler(int) { ExceptionHandler::HandleTerminate(); }

}  // namespace

ExceptionHandler* GetCurrentExceptionHandler() { return g_handler; }

ExceptionHandler::ExceptionHandler(const wchar_t* /*dump_folder*/, FilterCallback filter,
                                   MinidumpCallback callback, void* callback_context,
                                   int handler_types, int /*dump_type*/, const wchar_t* pipe_name,
                                   DWORD server_pid, const CustomClientInfo* custom_info)
    : filter_(filter),
      callback_(callback),
      callback_context_(callback_context),
      handler_types_(handler_types),
      custom_info_(custom_info ? *custom_info : CustomClientInfo{nullptr, 0}) {
  if (!pipe_name || !Connect(pipe_name, server_pid)) return;
  // Without a server there is nobody to report to: the process keeps its own handlers.
  g_handler = this;
  if (handler_types_ & HANDLER_EXCEPTION)
    previous_filter_ = ::SetUnhandledExceptionFilter(&ExceptionHandler::HandleException);
  if (handler_types_ & HANDLER_INVALID_PARAMETER) {
    previous_invalid_parameter_handler_ = reinterpret_cast<void*>(
        _set_invalid_parameter_handler(&ExceptionHandler::HandleInvalidParameter));
  }
  if (handler_types_ & HANDLER_PURECALL) {
    // GCC's pure-call path and std::terminate both end in abort() without raising anything.
    previous_terminate_handler_ =
        reinterpret_cast<void*>(std::set_terminate(&ExceptionHandler::HandleTerminate));
    previous_abort_handler_ = std::signal(SIGABRT, &AbortSignalHandler);
  }
  handlers_installed_ = true;
}

ExceptionHandler::~ExceptionHandler() {
  if (handlers_installed_) {
    if (handler_types_ & HANDLER_EXCEPTION) ::SetUnhandledExceptionFilter(previous_filter_);
    if (handler_types_ & HANDLER_INVALID_PARAMETER) {
      _set_invalid_parameter_handler(
          reinterpret_cast<_invalid_parameter_handler>(previous_invalid_parameter_handler_));
    }
    if (handler_types_ & HANDLER_PURECALL) {
      std::set_terminate(reinterpret_cast<std::terminate_handler>(previous_terminate_handler_));
      std::signal(SIGABRT, previous_abort_handler_ == SIG_ERR ? SIG_DFL : previous_abort_handler_);
    }
  }
  if (g_handler == this) g_handler = nullptr;
  for (HANDLE handle : {dump_request_event_, dump_done_event_, server_process_,
                        dump_progress_event_}) {
    if (handle) ::CloseHandle(handle);
  }
}

bool ExceptionHandler::Connect(const wchar_t* pipe_name, DWORD server_pid) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The server serves one client at a time: a busy pipe is waited for, a little.
  for (int attempt = 0; attempt < 3; ++attempt) {
    pipe = ::CreateFileW(pipe_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                         nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    if (::GetLastError() != ERROR_PIPE_BUSY) return false;
    if (!::WaitNamedPipeW(pipe_name, kPipeWaitMs)) return false;
  }
  if (pipe == INVALID_HANDLE_VALUE) return false;

  bool ok = false;
  do {
    // Anybody could have created a pipe of that name: talk only to the reporter we started or
    // were told about.
    ULONG owner = 0;
    if (server_pid != 0 && (!::GetNamedPipeServerProcessId(pipe, &owner) || owner != server_pid))
      break;
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) break;

    RegistrationRequest request = {};
    request.magic = kRegistrationMagic;
    request.pid = ::GetCurrentProcessId();
    request.thread_id_address = reinterpret_cast<uintptr_t>(&g_request.thread_id);
    request.exception_pointers_address =
        reinterpret_cast<uintptr_t>(&g_request.exception_pointers);
    request.assertion_info_address = reinterpret_cast<uintptr_t>(&g_request.assertion);
    request.custom_info_address = reinterpret_cast<uintptr_t>(custom_info_.entries);
    request.custom_info_count = custom_info_.entries ? custom_info_.count : 0;
    request.reply_layout = kNewestReplyLayout;
    if (!TimedPipeWrite(pipe, &request, sizeof(request), kPipeIoTimeoutMs)) break;

    RegistrationReply reply = {};
    DWORD read = 0;
    // A server of an earlier build answers in the base layout (it never read the layout asked for),
    // without the progress event: the dump request then waits as the first builds did.
    if (!TimedPipeRead(pipe, &reply, sizeof(reply), &read, kPipeIoTimeoutMs) ||
        (read != kBaseReplySize && read != kDumpProgressReplySize) ||
        reply.magic != kReplyMagic || (server_pid != 0 && reply.server_pid != server_pid)) {
      break;
    }
    const bool beat = read == kDumpProgressReplySize;
    dump_request_event_ = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.dump_request_event));
    dump_done_event_ = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.dump_done_event));
    server_process_ = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.server_process));
    if (beat) {
      dump_progress_event_ =
          reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reply.dump_progress_event));
    }
    // The handles must be what the server says: its own process among them.
    if (!dump_request_event_ || !dump_done_event_ || !server_process_ ||
        (beat && !dump_progress_event_) || ::GetProcessId(server_process_) != reply.server_pid) {
      break;
    }
    ok = true;
  } while (false);
  ::CloseHandle(pipe);
  if (!ok) {
    // Handles the server may have put into this process are of no use now.
    for (HANDLE* handle :
         {&dump_request_event_, &dump_done_event_, &server_process_, &dump_progress_event_}) {
      if (*handle) ::CloseHandle(*handle);
      *handle = nullptr;
    }
    return false;
  }
  connected_ = true;
  return true;
}

bool ExceptionHandler::RequestDump(DWORD thread_id, EXCEPTION_POINTERS* pointers,
                                   const AssertionInfo* assertion) {
  if (!connected_) return false;
  g_request.thread_id = thread_id;
  g_request.exception_pointers = pointers;
  if (assertion) {
    g_request.assertion = *assertion;
  } else {
    std::memset(&g_request.assertion, 0, sizeof(g_request.assertion));
    g_request.assertion.kind = kAssertionException;
  }
  if (!::SetEvent(dump_request_event_)) return false;
  // A slow dump (a loaded machine, a large process) is waited for as long as the server works on it:
  // this process must still be there, as it crashed, while the server reads it. A server without the
  // beat is waited for until it has served the request or gone, or for one silence.
  const HANDLE waits[] = {dump_done_event_, server_process_, dump_progress_event_};
  const DWORD wait_count = dump_progress_event_ ? 3 : 2;
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const ULONGLONG waited = ::GetTickCount64() - start;
    if (waited >= dump_request_limit_ms_) return false;
    const ULONGLONG left = dump_request_limit_ms_ - waited;
    const DWORD wait = ::WaitForMultipleObjects(
        wait_count, waits, FALSE,
        static_cast<DWORD>(left < dump_silence_timeout_ms_ ? left : dump_silence_timeout_ms_));
    if (wait == WAIT_OBJECT_0) return true;
    // The server has gone, has said nothing for too long, or the wait failed.
    if (wait != WAIT_OBJECT_0 + 2) return false;
  }
}

bool ExceptionHandler::WriteMinidumpForException(EXCEPTION_POINTERS* pointers) {
  return RequestDump(::GetCurrentThreadId(), pointers, nullptr);
}

LONG WINAPI ExceptionHandler::HandleException(EXCEPTION_POINTERS* pointers) {
  ExceptionHandler* handler = g_handler;
  if (!handler) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
  if (IsDebugException(code) && !handler->handle_debug_exceptions_) {
    return handler->previous_filter_ ? handler->previous_filter_(pointers)
                                     : EXCEPTION_CONTINUE_SEARCH;
  }
  if (handler->filter_ && !handler->filter_(handler->callback_context_, pointers, nullptr))
    return EXCEPTION_CONTINUE_SEARCH;
  const bool succeeded = handler->RequestDump(::GetCurrentThreadId(), pointers, nullptr);
  if (handler->callback_ && handler->callback_(L"", L"", handler->callback_context_, pointers,
                                               nullptr, succeeded)) {
    return EXCEPTION_EXECUTE_HANDLER;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void ExceptionHandler::HandleSyntheticCrash(DWORD code, AssertionKind kind,
                                            const wchar_t* expression, const wchar_t* function,
                                            const wchar_t* file, unsigned int line) {
  // On the stack: the crash path uses no heap.
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  alignas(16) CONTEXT context = {};
  ::RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers = {&record, &context};
  AssertionInfo assertion = {};
  CopyAssertionText(expression, assertion.expression);
  CopyAssertionText(function, assertion.function);
  CopyAssertionText(file, assertion.file);
  assertion.line = line;
  assertion.kind = kind;

  ExceptionHandler* handler = g_handler;
  if (handler && (!handler->filter_ ||
                  handler->filter_(handler->callback_context_, &pointers, &assertion))) {
    const bool succeeded = handler->RequestDump(::GetCurrentThreadId(), &pointers, &assertion);
    if (handler->callback_) {
      handler->callback_(L"", L"", handler->callback_context_, &pointers, &assertion, succeeded);
    }
  }
  // Ends like an unhandled exception of that code would.
  ::TerminateProcess(::GetCurrentProcess(), code);
  ::ExitProcess(code);
}

void ExceptionHandler::HandleInvalidParameter(const wchar_t* expression, const wchar_t* function,
                                              const wchar_t* file, unsigned int line, uintptr_t) {
  HandleSyntheticCrash(kInvalidParameterCode, kAssertionInvalidParameter, expression, function,
                       file, line);
}

void ExceptionHandler::HandlePureCall() {
  HandleSyntheticCrash(kPureCallCode, kAssertionPureCall, nullptr, nullptr, nullptr, 0);
}

void ExceptionHandler::HandleTerminate() {
  HandleSyntheticCrash(kTerminateCode, kAssertionException, nullptr, nullptr, nullptr, 0);
}

}  // namespace crash_kit

// GCC calls this for a call of a pure virtual function; its own version ends in std::terminate, which
// could not be told apart from any other terminate.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  crash_kit::ExceptionHandler* handler = crash_kit::GetCurrentExceptionHandler();
  if (handler) crash_kit::ExceptionHandler::HandlePureCall();
  std::terminate();
}
