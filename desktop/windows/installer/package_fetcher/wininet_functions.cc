/*
 * Looks up every WinINet entry point the downloader calls from wininet.dll through
 * GetSystemLibraryFunction, once per process. Get stores the result of LoadAll in a function-local
 * static, so the lookup runs only on the first call, and every later call returns the same table
 * or null.
 */
#include "desktop/windows/installer/package_fetcher/wininet_functions.h"

#include "base/logging.h"
#include "base/win/system_library.h"

namespace {

template <typename Function>
bool Load(const char* name, Function* function) {
  *function = base::win::GetSystemLibraryFunction<Function>(L"wininet.dll", name);
  if (!*function) LOG(ERROR) << "Missing " << name << " in wininet.dll";
  return *function != nullptr;
}

const WininetFunctions* LoadAll() {
  static WininetFunctions functions;
  WininetFunctions& f = functions;
  // The && chain stops at the first missing name. Later fields stay null, only that name is
  // logged, and any single failure makes the whole table unavailable.
  const bool loaded = Load("InternetOpenW", &f.internet_open) &&
                      Load("InternetSetStatusCallbackW", &f.internet_set_status_callback) &&
                      Load("InternetConnectW", &f.internet_connect) &&
                      Load("HttpOpenRequestW", &f.http_open_request) &&
                      Load("HttpSendRequestW", &f.http_send_request) &&
                      Load("HttpQueryInfoW", &f.http_query_info) &&
                      Load("InternetReadFile", &f.internet_read_file) &&
                      Load("InternetSetOptionW", &f.internet_set_option) &&
                      Load("InternetCloseHandle", &f.internet_close_handle) &&
                      Load("InternetCrackUrlW", &f.internet_crack_url) &&
                      Load("InternetErrorDlg", &f.internet_error_dlg);
  return loaded ? &functions : nullptr;
}

}  // namespace

const WininetFunctions* WininetFunctions::Get() {
  static const WininetFunctions* const functions = LoadAll();
  return functions;
}
