#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ID_REQUEST_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ID_REQUEST_H_

#include <string>
#include <string_view>

// The crash id that the crash server hands out before a text crash log is uploaded.
//
// Use, in the reporter after writing a crash log:
//   std::wstring id, location;
//   switch (RequestCrashId(keys.Get(L"URL"), keys.Get(L"Origin"), &id, &location, 3000)) ...
// kCrashServerBusy (503): drop the report. Otherwise post the upload, with "stacktraceId" = id when
// one came (SetCrashIdMetadata), and write the location into the crash-guid file when it is not
// empty. Needs ConfigureCrashServerUrls() first.
enum CrashIdResult : int {
  kCrashIdReceived = 0,
  kCrashServerBusy = 1,
  kCrashIdFailed = 2,
};

// A GET of the crash server's address without redirects or cookies, with the headers
// "X-Varnu-Crash-URL" and "X-Origin" when those values are not empty. A 303 whose Location holds
// "?id=<id>&" gives the id and the whole Location. With |timeout_ms| above 0, connecting, sending and
// waiting for the reply each give up after that long.
int RequestCrashId(std::wstring_view url_key, std::wstring_view origin, std::wstring* crash_id,
                   std::wstring* location, int timeout_ms);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_ID_REQUEST_H_
