/*
 * Runs one blocking send on a worker thread that shares a heap object with the caller. Start
 * creates the object with two references, pins this module and starts the thread. The thread
 * stores the result, signals done_, drops its reference and unloads the module as it exits. The
 * caller waits on done() before reading sent() and error(), and the second Release deletes the
 * object.
 */
#include "legacy_installer/request_sender.h"

namespace brenlo {

RequestSender::RequestSender(InternetFunctions* internet, HINTERNET request,
                             const std::wstring& headers)
    : internet_(internet),
      request_(request),
      headers_(headers),
      done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RequestSender::~RequestSender() {
  if (done_) ::CloseHandle(done_);
}

// static
RequestSender* RequestSender::Start(InternetFunctions* internet, HINTERNET request,
                                    const std::wstring& headers) {
  auto* sender = new RequestSender(internet, request, headers);
  // This module stays loaded until the thread has left its code.
  if (!sender->done_ ||
      !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<const wchar_t*>(&ThreadMain), &sender->module_)) {
    // No thread exists yet, so the object is deleted directly instead of through Release.
    delete sender;
    return nullptr;
  }
  HANDLE thread = ::CreateThread(nullptr, 256 * 1024, &ThreadMain, sender,
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    ::FreeLibrary(sender->module_);
    delete sender;
    return nullptr;
  }
  ::CloseHandle(thread);
  return sender;
}

void RequestSender::Release() {
  // The caller and the thread each call this once, and the interlocked count makes only the second
  // call delete the object.
  if (::InterlockedDecrement(&references_) == 0) delete this;
}

// static
DWORD WINAPI RequestSender::ThreadMain(void* parameter) {
  auto* sender = static_cast<RequestSender*>(parameter);
  // Copied before Release, since the object may already be deleted when the module is freed.
  const HMODULE module = sender->module_;
  const BOOL sent = sender->internet_->http_send_request(
      sender->request_, sender->headers_.empty() ? nullptr : sender->headers_.c_str(),
      static_cast<DWORD>(sender->headers_.size()), nullptr, 0);
  // The results are stored before SetEvent, so a caller woken by done sees them.
  sender->error_ = sent ? ERROR_SUCCESS : ::GetLastError();
  sender->sent_ = sent != FALSE;
  ::SetEvent(sender->done_);
  sender->Release();
  ::FreeLibraryAndExitThread(module, 0);
  // Not reached, because FreeLibraryAndExitThread does not return.
  return 0;
}

}  // namespace brenlo
