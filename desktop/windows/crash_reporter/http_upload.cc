/*
 * Sends one crash upload over WinINet. It converts the wide fields to UTF-8 and checks their
 * names, then opens a session, a connection and a POST request for the split server address. Next
 * it reads each attached file by its identity, builds the multipart body with a fresh boundary,
 * sets time-outs and sends. Only a 200 reply whose body arrives whole and within a size cap is
 * accepted. Each failure returns false at once, and ScopedInternetHandle closes whatever was
 * already opened.
 */
#include "desktop/windows/crash_reporter/http_upload.h"

#include <cstdio>
#include <vector>

#include "base/files/file_path.h"
#include "base/win/file_in_folder.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_server_urls.h"
#include "desktop/windows/crash_reporter/crash_wininet.h"
#include "desktop/windows/crash_reporter/http_multipart_body.h"

namespace {

constexpr int kStatusOk = 200;
// Without a time-out of the caller's: a server that stops answering must not hold the reporter.
constexpr DWORD kConnectTimeoutMs = 30 * 1000;
constexpr DWORD kSendReceiveTimeoutMs = 60 * 1000;
// The reply is a crash id or a short text.
constexpr size_t kMaxResponseSize = 64 * 1024;

// Reads 4096-byte pieces until a read of zero bytes marks the end. When the server gave a
// Content-Length, the body must match it exactly; without one, any length up to kMaxResponseSize
// is accepted.
bool ReadResponse(const CrashWininet& wininet, HINTERNET request, std::string* body) {
  DWORD content_length = 0;
  DWORD size = sizeof(content_length);
  const bool have_length =
      wininet.http_query_info(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                              &content_length, &size, nullptr) != 0;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!wininet.internet_read_file(request, buffer, sizeof(buffer), &read)) return false;
    if (read == 0) break;
    // The size is checked before appending, so |body| never grows past 64 KiB; for example, 63 KiB
    // already held plus a 4096-byte piece is refused.
    if (body->size() + read > kMaxResponseSize) {
      LOG(WARNING) << "Upload: reply larger than " << kMaxResponseSize << " bytes";
      return false;
    }
    body->append(buffer, read);
  }
  // A body shorter than the Content-Length means the reply was cut off.
  return !have_length || body->size() == content_length;
}

}  // namespace

bool HttpUpload(const std::wstring& user_agent_suffix, const std::wstring& address,
                const std::map<std::wstring, std::wstring>& fields,
                const std::map<std::wstring, OwnFile>& files,
                std::optional<int> timeout_ms, std::wstring* response, int* status_code) {
  MultipartFields form_fields;
  for (const auto& [name, value] : fields) {
    form_fields.emplace_back(base::WideToUTF8(name), base::WideToUTF8(value));
    // Names are checked after conversion, so a wide name whose UTF-8 has bytes above 127 is
    // refused before any connection is made.
    if (!IsValidFormFieldName(form_fields.back().first)) {
      LOG(ERROR) << "Upload: invalid form field name";
      return false;
    }
  }
  const CrashWininet* wininet = CrashWininet::Get();
  CrashServerAddress split;
  if (!wininet || !SplitCrashServerAddress(address, &split)) {
    LOG(ERROR) << "Upload: unusable address";
    return false;
  }
  ScopedInternetHandle internet(wininet->internet_open(CrashUploadUserAgent(user_agent_suffix).c_str(),
                                                       INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                                       nullptr, 0));
  if (!internet) return false;
  ScopedInternetHandle connection(wininet->internet_connect(internet.get(), split.host.c_str(),
                                                            split.port, nullptr, nullptr,
                                                            INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return false;
  // Cookies are neither sent nor stored, and a secure address adds INTERNET_FLAG_SECURE so the
  // request goes over TLS.
  DWORD flags = INTERNET_FLAG_NO_COOKIES;
  if (split.secure) flags |= INTERNET_FLAG_SECURE;
  ScopedInternetHandle request(wininet->http_open_request(
      connection.get(), L"POST", split.path.c_str(), nullptr, nullptr, nullptr, flags, 0));
  if (!request) return false;

  const std::string boundary = NewMultipartBoundary();
  // This is the same boundary string that is passed to BuildMultipartBody below; if they differed,
  // the server could not find the parts.
  const std::wstring content_type =
      L"Content-Type: " + base::UTF8ToWide(MultipartContentType(boundary)) + L"\r\n";
  if (!wininet->http_add_request_headers(request.get(), content_type.c_str(),
                                         static_cast<DWORD>(content_type.size()),
                                         HTTP_ADDREQ_FLAG_ADD)) {
    return false;
  }

  std::vector<MultipartFile> parts;
  for (const auto& [part_name, file] : files) {
    MultipartFile part;
    // The reporter's own file, in a folder the user can change: never what a link, another name or
    // a move put at its name.
    if (!base::win::ReadOwnFile(base::FilePath(file.path), file.made, &part.contents)) {
      LOG(ERROR) << "Upload: cannot read " << base::WideToUTF8(file.path);
      return false;
    }
    part.part_name = base::WideToUTF8(part_name);
    // The part's file name is the whole path as given, converted to UTF-8.
    part.file_name = base::WideToUTF8(file.path);
    parts.push_back(std::move(part));
  }
  std::string body;
  // Field names were already checked, so this can fail here only for an empty part name or an
  // empty path.
  if (!BuildMultipartBody(boundary, form_fields, parts, &body)) return false;

  {
    // A caller's time-out applies to connecting, sending and receiving alike. Without one,
    // connecting gets 30 s and sending and receiving 60 s each. A failure to set any of them is
    // printed but does not stop the upload.
    DWORD timeout = timeout_ms ? static_cast<DWORD>(*timeout_ms) : kSendReceiveTimeoutMs;
    DWORD connect_timeout = timeout_ms ? timeout : kConnectTimeoutMs;
    if (!wininet->internet_set_option(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT,
                                      &connect_timeout, sizeof(connect_timeout))) {
      fputs("Could not unset connect timeout, continuing...\n", stderr);
    }
    if (!wininet->internet_set_option(request.get(), INTERNET_OPTION_SEND_TIMEOUT, &timeout,
                                      sizeof(timeout))) {
      fputs("Could not unset send timeout, continuing...\n", stderr);
    }
    if (!wininet->internet_set_option(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout,
                                      sizeof(timeout))) {
      fputs("Could not unset receive timeout, continuing...\n", stderr);
    }
  }

  if (!wininet->http_send_request(request.get(), nullptr, 0, body.data(),
                                  static_cast<DWORD>(body.size()))) {
    PLOG(WARNING) << "Upload not sent";
    return false;
  }
  const int status = QueryStatusCode(*wininet, request.get());
  // A status of 0 is not stored, so |status_code| then keeps the caller's value.
  if (status_code && status != 0) *status_code = status;
  if (status != kStatusOk) {
    LOG(WARNING) << "Upload: status " << status;
    return false;
  }
  std::string reply;
  if (!ReadResponse(*wininet, request.get(), &reply)) return false;
  // |response| is set only after the whole reply has been read and checked.
  if (response) *response = base::UTF8ToWide(reply);
  return true;
}
