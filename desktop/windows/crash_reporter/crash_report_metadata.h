#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_METADATA_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_METADATA_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/windows/crash_reporter/crash_key_map.h"

// What travels with a crash report besides the report itself, built from the crashed client's crash
// keys (crash_key_map.h) and facts of the reporter.
//
// Use, in the reporter:
// - text crash log upload: CrashReportMetadata m; AddCrashKeyMetadata(keys, &m);
//   SetCrashIdMetadata(crash_id, &m); then PostCrashLogUpload(file, std::move(m), ...);
// - minidump upload: BuildMinidumpMetadata(client_process, keys, &m); PostMinidumpUpload(...);
// - crashed reporter: AddReporterEmailMetadata / BuildReporterMinidumpMetadata(pid, &m);
// - long text crash log header and metadata section: CrashLogInfo info; AddSystemMetadata(keys, &info);
//   AddMemoryMetadata(working_set, peak_working_set, private_usage, &info); for a crashed reporter
//   AddProcessTypeMetadata(&info).

// The form fields of one upload: wide names to wide values in ordinal order. Every setter inserts
// only, so the first value given for a name stays.
class CrashReportMetadata {
 public:
  using Map = std::map<std::wstring, std::wstring>;

  void Set(std::wstring_view name, std::wstring_view value);
  // |value| is UTF-8.
  void Set(std::wstring_view name, std::string_view value);
  void SetInt(std::wstring_view name, int32_t value);
  void SetInt64(std::wstring_view name, int64_t value);

  // An empty text for a missing name.
  std::wstring Get(std::wstring_view name) const;
  bool Contains(std::wstring_view name) const;
  const Map& fields() const { return fields_; }

 private:
  Map fields_;
};

// The header fields and the metadata pairs of a long text crash log, all UTF-8.
struct CrashLogInfo {
  std::string product_suffix;
  std::string version;
  std::string build_number;
  // In the order added.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// Fields of an uploaded text crash log from the client's keys: "Email" as "email", "Origin" as
// "origin", "UBN" as "build_number", "URL" (not for a browser client), "channel", "prod", "ptime" as
// "CrashUptime" in whole seconds, "ver" as "Version".
void AddCrashKeyMetadata(const CrashKeyMap& keys, CrashReportMetadata* metadata);
// "stacktraceId" = |crash_id| when it is not empty.
void SetCrashIdMetadata(std::wstring_view crash_id, CrashReportMetadata* metadata);

// One client key as a minidump upload field: skips "crash_guid", "modules", "prod",
// "unspecified-crash-key" and "ptime"; renames "ptype" to "ProcessType" and "ver" to "Version".
void AddUploadParameters(std::wstring_view name, std::wstring_view value,
                         CrashReportMetadata* metadata);
// "StartupTime" and "CrashTime" (seconds since 1970), and "InstallTime" from the creation time of the
// process's image file. |process| may be null or lack query rights.
void AddTimeMetadata(HANDLE process, std::optional<int64_t> uptime_ms,
                     CrashReportMetadata* metadata);
// "ProductName", "Version", "UBN", "symbols-package", "BuildID", "ReleaseChannel" of this build,
// where missing.
void AddProductMetadata(HANDLE process, CrashReportMetadata* metadata);
// Every field of an uploaded minidump of a client.
void BuildMinidumpMetadata(HANDLE process, const CrashKeyMap& keys,
                           CrashReportMetadata* metadata);

// "email" = the crash e-mail variable, when it is not empty.
void AddReporterEmailMetadata(CrashReportMetadata* metadata);
// Every field of an uploaded minidump of a crashed reporter ("Email" with a capital E).
void BuildReporterMinidumpMetadata(DWORD crashed_reporter_pid, CrashReportMetadata* metadata);

// One client key into a long crash log's metadata: "ver" and "UBN" set the header's version and
// build number; excluded names, empty values and names holding '-' are skipped; "ptype" is listed as
// "process_type".
void AppendCrashLogMetadata(std::wstring_view name, std::wstring_view value, CrashLogInfo* info);
// Every client key, then the system's version and processor, then the header defaults.
void AddSystemMetadata(const CrashKeyMap& keys, CrashLogInfo* info);
void AddMemoryMetadata(uint64_t working_set_size, uint64_t peak_working_set_size,
                       uint64_t private_usage, CrashLogInfo* info);
// For the log of a crashed reporter: "process_type" = "crash_reporter", then the header defaults.
void AddProcessTypeMetadata(CrashLogInfo* info);

// Seconds since 1970-01-01 UTC of a FILETIME, truncated.
int64_t FileTimeToUnixSeconds(const FILETIME& time);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_REPORT_METADATA_H_
