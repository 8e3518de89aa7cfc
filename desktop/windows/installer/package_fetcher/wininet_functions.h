#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_FUNCTIONS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_FUNCTIONS_H_

// Only for the downloader's own sources: <wininet.h> cannot share a translation unit with
// <winhttp.h>.
#include <windows.h>
#include <wininet.h>

// The functions of wininet.dll that the downloader calls. wininet.dll is not one of Windows' known
// DLLs, so it is loaded from the system folder by full path instead of being imported (an installer
// runs from a downloads folder, where a planted copy would be found first).
struct WininetFunctions {
  decltype(&::InternetOpenW) internet_open;
  decltype(&::InternetSetStatusCallbackW) internet_set_status_callback;
  decltype(&::InternetConnectW) internet_connect;
  decltype(&::HttpOpenRequestW) http_open_request;
  decltype(&::HttpSendRequestW) http_send_request;
  decltype(&::HttpQueryInfoW) http_query_info;
  decltype(&::InternetReadFile) internet_read_file;
  decltype(&::InternetSetOptionW) internet_set_option;
  decltype(&::InternetCloseHandle) internet_close_handle;
  decltype(&::InternetCrackUrlW) internet_crack_url;
  decltype(&::InternetErrorDlg) internet_error_dlg;

  // All of them, looked up once; nullptr when the library or a function is missing.
  static const WininetFunctions* Get();
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_WININET_FUNCTIONS_H_
