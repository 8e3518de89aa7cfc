#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_

#include <map>
#include <optional>
#include <string>

// A multipart/form-data POST of form fields and files to the crash server, over WinINet.
//
// Use: the crash-log upload calls HttpUpload(GetCrashUploadUserAgentSuffix(),
// GetCrashLogServerUrl(), metadata.fields(), {{L"file", zip_path}}, std::nullopt, nullptr,
// nullptr). Field names must be non-empty and of characters 32 to 127 other than '"' (else false
// before any connection); values and the body are sent as UTF-8; every file is read whole. True only
// for a 200 reply whose body arrived whole (|response| gets it, converted from UTF-8).
bool HttpUpload(const std::wstring& user_agent_suffix, const std::wstring& address,
                const std::map<std::wstring, std::wstring>& fields,
                const std::map<std::wstring, std::wstring>& files,
                std::optional<int> timeout_ms, std::wstring* response, int* status_code);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_HTTP_UPLOAD_H_
