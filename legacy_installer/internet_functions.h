#ifndef LEGACY_INSTALLER_INTERNET_FUNCTIONS_H_
#define LEGACY_INSTALLER_INTERNET_FUNCTIONS_H_

#include <windows.h>

#include <wininet.h>

namespace brenlo {

// The WinINet functions the downloader calls, looked up at run time in the system folder's
// wininet.dll (it is no known DLL from Vista on). Tests may replace single entries.
struct InternetFunctions {
  decltype(&::InternetOpenW) internet_open;
  decltype(&::InternetSetStatusCallbackW) internet_set_status_callback;
  decltype(&::InternetSetOptionW) internet_set_option;
  decltype(&::InternetConnectW) internet_connect;
  decltype(&::HttpOpenRequestW) http_open_request;
  decltype(&::HttpSendRequestW) http_send_request;
  decltype(&::HttpQueryInfoW) http_query_info;
  decltype(&::InternetReadFile) internet_read_file;
  decltype(&::InternetCloseHandle) internet_close_handle;
  decltype(&::InternetErrorDlg) internet_error_dlg;
  decltype(&::InternetCrackUrlW) internet_crack_url;
};

// Null when wininet.dll or one of the functions is missing. Loaded once, on the calling thread.
InternetFunctions* GetInternetFunctions();

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_INTERNET_FUNCTIONS_H_
