/*
 * Looks up the WinINet entry points on first use and hands every later caller the same table, or
 * null from then on when the library or any entry is missing.
 */
#include "legacy_installer/internet_functions.h"

#include "legacy_installer/system_library.h"

namespace brenlo {

namespace {

bool Load(InternetFunctions* f) {
  HMODULE module = LoadSystemLibrary(L"wininet.dll");
  // Stops at the first name that is not found; the table may then be partly filled, but it is
  // never handed out.
  return module && LookUp(module, "InternetOpenW", &f->internet_open) &&
         LookUp(module, "InternetSetStatusCallbackW", &f->internet_set_status_callback) &&
         LookUp(module, "InternetSetOptionW", &f->internet_set_option) &&
         LookUp(module, "InternetConnectW", &f->internet_connect) &&
         LookUp(module, "HttpOpenRequestW", &f->http_open_request) &&
         LookUp(module, "HttpSendRequestW", &f->http_send_request) &&
         LookUp(module, "HttpQueryInfoW", &f->http_query_info) &&
         LookUp(module, "InternetReadFile", &f->internet_read_file) &&
         LookUp(module, "InternetCloseHandle", &f->internet_close_handle) &&
         LookUp(module, "InternetErrorDlg", &f->internet_error_dlg) &&
         LookUp(module, "InternetCrackUrlW", &f->internet_crack_url);
}

}  // namespace

InternetFunctions* GetInternetFunctions() {
  static InternetFunctions functions;
  static int state = 0;  // 0 not tried, 1 loaded, 2 missing
  // A failed load is remembered too, so later calls return null without loading again.
  if (state == 0) state = Load(&functions) ? 1 : 2;
  return state == 1 ? &functions : nullptr;
}

}  // namespace brenlo
