#ifndef LEGACY_INSTALLER_REQUEST_SENDER_H_
#define LEGACY_INSTALLER_REQUEST_SENDER_H_

#include <windows.h>

#include <wininet.h>

#include <string>

#include "legacy_installer/internet_functions.h"

namespace brenlo {

// One HttpSendRequestW (no body) that runs on a thread of its own, so that the caller can go on
// answering its window, and give the request up, while the reply's head is awaited. A synchronous
// send returns only once the whole head has come (after any redirect's body), however long a
// server that keeps sending takes. The caller gives a request up by closing its handle, which
// makes Windows' WinINet end the send (ERROR_INTERNET_OPERATION_CANCELLED); a WinINet that goes on
// with it holds only this thread, which ends with the send or with the process.
class RequestSender {
 public:
  // Null when no thread can be started: the caller then sends the request itself.
  static RequestSender* Start(InternetFunctions* internet, HINTERNET request,
                              const std::wstring& headers);

  // Signalled once the send has returned.
  HANDLE done() const { return done_; }
  // Once done: what HttpSendRequestW returned and its last error.
  bool sent() const { return sent_; }
  DWORD error() const { return error_; }

  // The caller's last use; the thread may still be sending.
  void Release();

 private:
  RequestSender(InternetFunctions* internet, HINTERNET request, const std::wstring& headers);
  ~RequestSender();
  RequestSender(const RequestSender&) = delete;
  RequestSender& operator=(const RequestSender&) = delete;

  static DWORD WINAPI ThreadMain(void* parameter);

  InternetFunctions* const internet_;
  const HINTERNET request_;
  const std::wstring headers_;
  HANDLE done_;
  bool sent_ = false;
  DWORD error_ = 0;
  // The caller's and the thread's.
  volatile LONG references_ = 2;
  HMODULE module_ = nullptr;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_REQUEST_SENDER_H_
