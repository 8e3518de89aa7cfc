/*
 * Hands finished crash reports to the uploader. For a text log, it first asks the crash server for
 * a crash id within 3 seconds, then builds the metadata from the crash keys and the id, and posts
 * the log. After a successful post with a reply location, it writes "<guid>=<location>" to the
 * crash-guid file for this crash number. Minidumps skip the id request and are posted at once with
 * the full minidump metadata.
 */
#include "desktop/windows/crash_reporter/crash_report_delivery.h"

#include <cstdio>
#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_file_stream.h"
#include "desktop/windows/crash_reporter/crash_id_request.h"
#include "desktop/windows/crash_reporter/crash_reporter_main.h"
#include "desktop/windows/crash_reporter/crash_report_metadata.h"
#include "desktop/windows/crash_reporter/crash_upload_task.h"

namespace crash_reporter {

namespace {

constexpr int kCrashIdTimeoutMs = 3000;

void WriteCrashGuidFile(unsigned long crash_number, const std::wstring& guid,
                        const std::wstring& location) {
  const base::FilePath path = GetCrashGuidFilePath(crash_number);
  // When no crash-guid path is known, the path is empty and no file is written.
  if (path.empty()) return;
  FILE* file = CreateFreshCrashFile(path, /*binary=*/false);
  if (!file) return;
  // UTF-8 text with no trailing newline.
  std::fprintf(file, "%s=%s", base::WideToUTF8(guid).c_str(), base::WideToUTF8(location).c_str());
  std::fclose(file);
}

}  // namespace

void DeliverTextCrashLog(unsigned long crash_number, const base::FilePath& file,
                         const base::win::FileIdentity& made, const CrashKeyMap& keys,
                         bool keep_logs) {
  std::wstring crash_id;
  std::wstring location;
  const int result =
      RequestCrashId(keys.Get(L"URL"), keys.Get(L"Origin"), &crash_id, &location, kCrashIdTimeoutMs);
  // Only a busy server stops delivery. Any other result still posts the log, and an empty id then
  // adds no "stacktraceId".
  if (result == kCrashServerBusy) {
    if (!keep_logs) base::DeleteFile(file);
    return;
  }
  auto metadata = std::make_unique<CrashReportMetadata>();
  AddCrashKeyMetadata(keys, metadata.get());
  SetCrashIdMetadata(crash_id, metadata.get());
  // The guid file needs the reply's location, so nothing is recorded without it.
  if (!PostCrashLogUpload(file.value(), made, std::move(metadata), !keep_logs) || location.empty())
    return;
  std::wstring guid = keys.Get(L"crash_guid");
  // In crash-log-dir mode a missing guid is written as "0", so the location is still recorded.
  if (guid.empty() && GetCrashDirectories().crash_log_dir_mode) guid = L"0";
  if (!guid.empty()) WriteCrashGuidFile(crash_number, guid, location);
}

void DeliverMinidump(HANDLE client_process, const base::FilePath& file,
                     const base::win::FileIdentity& made, const CrashKeyMap& keys, bool keep_logs) {
  auto metadata = std::make_unique<CrashReportMetadata>();
  BuildMinidumpMetadata(client_process, keys, metadata.get());
  PostMinidumpUpload(file.value(), made, std::move(metadata), !keep_logs);
}

}  // namespace crash_reporter
