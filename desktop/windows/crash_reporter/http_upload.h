#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_

#include <map>
#include <optional>
#include <string>

#include "base/win/file_in_folder.h"

// A file that the caller made, and the identity it made it with: only that very file is read.
struct OwnFile {
  std::wstring path;
  base::win::FileIdentity made;
};

// A multipart/form-data POST of form fields and files to the crash server, over WinINet.
//
// Use: the crash-log upload calls HttpUpload(GetCrashUploadUserAgentSuffix(),
// GetCrashLogServerUrl(), metadata.fields(), {{L"file", {zip_path, zip_made}}}, std::nullopt,
// nullptr, nullptr). Field names must be non-empty and of characters 32 to 127 other than '"' (else
// false before any connection); values and the body are sent as UTF-8; every file is read whole
// (false when another file is at its name). True only for a 200 reply whose body arrived whole
// (|response| gets it, converted from UTF-8).
bool HttpUpload(const std::wstring& user_agent_suffix, const std::wstring& address,
                const std::map<std::wstring, std::wstring>& fields,
                const std::map<std::wstring, OwnFile>& files,
                std::optional<int> timeout_ms, std::wstring* response, int* status_code);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_
