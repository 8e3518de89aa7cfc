/*
 * Loads the WinINet functions that crash uploads use and adds two helpers built on them: one
 * splits a crash server address into connection parts, and one reads a response status code.
 * CrashWininet::Get resolves every function on first call and caches the result; callers must
 * check it for nullptr before use. ScopedInternetHandle closes handles through the same cached
 * table.
 */
#include "desktop/windows/crash_reporter/crash_wininet.h"

#include "base/logging.h"
#include "base/win/system_library.h"

namespace {

constexpr size_t kMaxSchemeLength = 16;
constexpr size_t kMaxHostLength = 256;
constexpr size_t kMaxPathLength = 256;

// Logs the name of the function that is missing and reports whether this lookup succeeded.
template <typename Function>
bool Load(const char* name, Function* function) {
  *function = base::win::GetSystemLibraryFunction<Function>(L"wininet.dll", name);
  if (!*function) LOG(ERROR) << "Missing " << name << " in wininet.dll";
  return *function != nullptr;
}

const CrashWininet* LoadAll() {
  static CrashWininet functions;
  CrashWininet& f = functions;
  // The && stops at the first missing function, so the remaining pointers are never looked up and
  // the whole table is rejected.
  const bool loaded = Load("InternetOpenW", &f.internet_open) &&
                      Load("InternetConnectW", &f.internet_connect) &&
                      Load("HttpOpenRequestW", &f.http_open_request) &&
                      Load("HttpAddRequestHeadersW", &f.http_add_request_headers) &&
                      Load("HttpSendRequestW", &f.http_send_request) &&
                      Load("HttpQueryInfoW", &f.http_query_info) &&
                      Load("InternetReadFile", &f.internet_read_file) &&
                      Load("InternetSetOptionW", &f.internet_set_option) &&
                      Load("InternetCloseHandle", &f.internet_close_handle) &&
                      Load("InternetCrackUrlW", &f.internet_crack_url);
  return loaded ? &functions : nullptr;
}

}  // namespace

// static
const CrashWininet* CrashWininet::Get() {
  // A function-local static, so the lookup runs once even if it fails; a missing function is never
  // retried.
  static const CrashWininet* const functions = LoadAll();
  return functions;
}

ScopedInternetHandle::~ScopedInternetHandle() {
  if (handle_) CrashWininet::Get()->internet_close_handle(handle_);
}

bool SplitCrashServerAddress(const std::wstring& address, CrashServerAddress* split) {
  const CrashWininet* wininet = CrashWininet::Get();
  if (!wininet || address.empty()) return false;
  // Each buffer has one extra character for the terminator that InternetCrackUrlW writes; a longer
  // part makes the call fail.
  std::wstring scheme(kMaxSchemeLength + 1, L'\0');
  std::wstring host(kMaxHostLength + 1, L'\0');
  std::wstring path(kMaxPathLength + 1, L'\0');
  std::wstring extra(kMaxPathLength + 1, L'\0');
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  components.lpszScheme = scheme.data();
  components.dwSchemeLength = static_cast<DWORD>(scheme.size());
  components.lpszHostName = host.data();
  components.dwHostNameLength = static_cast<DWORD>(host.size());
  components.lpszUrlPath = path.data();
  components.dwUrlPathLength = static_cast<DWORD>(path.size());
  components.lpszExtraInfo = extra.data();
  components.dwExtraInfoLength = static_cast<DWORD>(extra.size());
  if (!wininet->internet_crack_url(address.c_str(), 0, 0, &components)) return false;
  // On success each length excludes the terminator, so these cuts drop the padding.
  scheme.resize(components.dwSchemeLength);
  std::wstring full_path = path.substr(0, components.dwUrlPathLength) +
                           extra.substr(0, components.dwExtraInfoLength);
  if (full_path.size() > kMaxPathLength) return false;
  // Exact, case-sensitive comparison; "HTTPS" is rejected.
  if (scheme == L"https") {
    split->secure = true;
  } else if (scheme == L"http") {
    split->secure = false;
  } else {
    return false;
  }
  split->host = host.substr(0, components.dwHostNameLength);
  split->port = components.nPort;
  split->path = full_path.empty() ? L"/" : full_path;
  return true;
}

int QueryStatusCode(const CrashWininet& wininet, HINTERNET request) {
  wchar_t status[4] = {};
  // The size is in bytes, 8 here, so a status longer than 3 digits does not fit and the query
  // fails.
  DWORD size = sizeof(status);
  if (!wininet.http_query_info(request, HTTP_QUERY_STATUS_CODE, status, &size, nullptr)) return 0;
  int code = 0;
  // Digits accumulate left to right: "200" goes 2, 20, 200. Any other character, or empty text,
  // gives 0.
  for (const wchar_t* c = status; *c; ++c) {
    if (*c < L'0' || *c > L'9') return 0;
    code = code * 10 + (*c - L'0');
  }
  return code;
}
