/*
 * Turns a client's crash keys and facts of this build into the fields that travel with an upload
 * and into the metadata of a long text log. Small tables of excluded names and renames, read by
 * Contains and Renamed, decide each key's fate. CrashReportMetadata is an ordered map that keeps
 * the first value set for a name, so the order of calls decides which source wins:
 * BuildMinidumpMetadata adds the client's keys before AddProductMetadata, so a client "ver" stays
 * as "Version". CrashLogInfo collects pairs in order, and FillCrashLogDefaults fills only the
 * header fields still empty. FILETIME values are converted to Unix milliseconds or seconds.
 */
#include "desktop/windows/crash_reporter/crash_report_metadata.h"

#include <algorithm>
#include <array>

#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/crash_reporter/crash_key_values.h"
#include "desktop/windows/crash_reporter/crash_system_info.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

using Rename = std::pair<std::wstring_view, std::wstring_view>;

// Checked first in AppendCrashLogMetadata, so none of these names ever reaches the pairs or the
// header.
constexpr std::wstring_view kCrashLogMetadataExcludedKeys[] = {
    L"ptime",   L"URL",         L"Email",           L"Origin",  L"crash_guid",
    L"modules", L"BuildID",     L"ReleaseChannel",  L"ProductName",
    L"symbols-package",         L"channel",         L"prod",    L"unspecified-crash-key"};
constexpr Rename kCrashLogMetadataRenames[] = {{L"ptype", L"process_type"}};

// In ordinal order, the order in which they are visited.
constexpr std::wstring_view kReportMetadataKeys[] = {
    L"Email", L"Origin", L"UBN", L"URL", L"channel", L"prod", L"ptime", L"ver"};
// Names without an entry keep their own spelling: "URL", "channel" and "prod" are sent as they
// are.
constexpr Rename kReportMetadataRenames[] = {{L"UBN", L"build_number"},
                                             {L"Email", L"email"},
                                             {L"Origin", L"origin"},
                                             {L"ptime", L"CrashUptime"},
                                             {L"ver", L"Version"}};

constexpr std::wstring_view kUploadExcludedKeys[] = {L"crash_guid", L"modules", L"prod",
                                                     L"unspecified-crash-key"};
// "ptime" is skipped separately in AddUploadParameters.
constexpr Rename kUploadRenames[] = {{L"ptype", L"ProcessType"}, {L"ver", L"Version"}};

constexpr wchar_t kCrashReporterProcessType[] = L"crash_reporter";

template <size_t N>
bool Contains(const std::wstring_view (&table)[N], std::wstring_view name) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

template <size_t N>
std::wstring_view Renamed(const Rename (&table)[N], std::wstring_view name) {
  for (const Rename& rename : table) {
    // The first match wins. A name with no entry comes back unchanged, so the tables list only the
    // names that change.
    if (rename.first == name) return rename.second;
  }
  return name;
}

int64_t FileTimeToUnixMilliseconds(const FILETIME& time) {
  // FILETIME counts 100 ns since 1601-01-01.
  constexpr int64_t kEpochDifference100ns = 116444736000000000LL;
  // The two 32-bit halves are joined into one 64-bit tick count.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // 116444736000000000 is the number of 100 ns ticks from 1601 to 1970. For example,
  // 116444736010000000 ticks give 1,000 ms.
  return (ticks - kEpochDifference100ns) / 10000;
}

int64_t NowUnixMilliseconds() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return FileTimeToUnixMilliseconds(now);
}

std::wstring ProcessImagePath(HANDLE process) {
  if (!process) return std::wstring();
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  // |size| goes in as the buffer's capacity and comes back as the characters written. Longer paths
  // fail and give an empty string.
  if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
  return std::wstring(path, size);
}

void FillCrashLogDefaults(CrashLogInfo* info) {
  // Only empty fields are filled, so a "ver" or "UBN" key added earlier wins over the build's
  // values.
  if (info->version.empty()) info->version = ProductInfo::GetVersion();
  if (info->build_number.empty()) info->build_number = std::to_string(ProductInfo::GetBuildNumber());
  if (info->product_suffix.empty())
    info->product_suffix = BrandingConfig::GetCrashLogProductSuffix();
}

}  // namespace

void CrashReportMetadata::Set(std::wstring_view name, std::wstring_view value) {
  // emplace leaves an existing entry untouched, so a second Set for the same name has no effect.
  fields_.emplace(std::wstring(name), std::wstring(value));
}

void CrashReportMetadata::Set(std::wstring_view name, std::string_view value) {
  Set(name, std::wstring_view(base::UTF8ToWide(value)));
}

void CrashReportMetadata::SetInt(std::wstring_view name, int32_t value) {
  Set(name, std::wstring_view(std::to_wstring(value)));
}

void CrashReportMetadata::SetInt64(std::wstring_view name, int64_t value) {
  Set(name, std::wstring_view(std::to_wstring(value)));
}

std::wstring CrashReportMetadata::Get(std::wstring_view name) const {
  const auto it = fields_.find(std::wstring(name));
  return it == fields_.end() ? std::wstring() : it->second;
}

bool CrashReportMetadata::Contains(std::wstring_view name) const {
  return fields_.find(std::wstring(name)) != fields_.end();
}

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
  return FileTimeToUnixMilliseconds(time) / 1000;
}

void AddCrashKeyMetadata(const CrashKeyMap& keys, CrashReportMetadata* metadata) {
  for (std::wstring_view name : kReportMetadataKeys) {
    const std::wstring value = keys.Get(name);
    if (value.empty()) continue;
    // "ptime" holds milliseconds as text, so dropping its last three characters gives whole
    // seconds: "12345" gives "12", and anything shorter than four characters, such as "999", gives
    // "0".
    if (name == L"ptime") {
      metadata->Set(L"CrashUptime", value.size() < 4 ? std::wstring_view(L"0")
                                                     : std::wstring_view(value).substr(
                                                           0, value.size() - 3));
    } else if (name == L"URL") {
      if (keys.Get(L"ptype") != L"browser") metadata->Set(name, value);
    } else {
      metadata->Set(Renamed(kReportMetadataRenames, name), value);
    }
  }
}

void SetCrashIdMetadata(std::wstring_view crash_id, CrashReportMetadata* metadata) {
  if (!crash_id.empty()) metadata->Set(L"stacktraceId", crash_id);
}

void AddUploadParameters(std::wstring_view name, std::wstring_view value,
                         CrashReportMetadata* metadata) {
  // "ptime" is left out here because BuildMinidumpMetadata turns it into StartupTime and
  // CrashTime.
  if (Contains(kUploadExcludedKeys, name) || name == L"ptime") return;
  metadata->Set(Renamed(kUploadRenames, name), value);
}

void AddTimeMetadata(HANDLE process, std::optional<int64_t> uptime_ms,
                     CrashReportMetadata* metadata) {
  int64_t start_ms = 0;
  int64_t crash_ms = 0;
  FILETIME creation, exit, kernel, user;
  if (process && ::GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
    start_ms = FileTimeToUnixMilliseconds(creation);
    // The start time comes from the process, and the crash time is start plus uptime when the
    // uptime is known, otherwise now.
    crash_ms = uptime_ms ? start_ms + *uptime_ms : NowUnixMilliseconds();
  } else {
    crash_ms = NowUnixMilliseconds();
    // Without process times, the start is counted back from now. For example, now at 10,500 ms
    // with an uptime of 2,500 gives StartupTime 8 and CrashTime 10.
    start_ms = uptime_ms ? crash_ms - *uptime_ms : crash_ms;
  }
  metadata->SetInt64(L"StartupTime", start_ms / 1000);
  metadata->SetInt64(L"CrashTime", crash_ms / 1000);

  const std::wstring image = ProcessImagePath(process);
  if (image.empty()) return;
  // Wide sharing lets the image of a running process be opened for reading. InstallTime is the
  // creation time of that file.
  base::win::ScopedHandle file(::CreateFileW(image.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME file_creation;
  if (file.is_valid() && ::GetFileTime(file.get(), &file_creation, nullptr, nullptr))
    metadata->SetInt64(L"InstallTime", FileTimeToUnixSeconds(file_creation));
}

void AddProductMetadata(HANDLE process, CrashReportMetadata* metadata) {
  metadata->Set(L"ProductName", std::string_view(BrandingConfig::GetCrashUploadProductName()));
  metadata->Set(L"Version", std::string_view(ProductInfo::GetVersion()));
  metadata->SetInt(L"UBN", ProductInfo::GetBuildNumber());
  // A "symbols-package", "BuildID" or "ReleaseChannel" already set from client keys is kept. The
  // Set calls above likewise keep earlier values.
  if (!metadata->Contains(L"symbols-package")) {
    const std::wstring image = ProcessImagePath(process);
    if (!image.empty()) metadata->Set(L"symbols-package", std::string_view(GetSymbolsPackage(image)));
  }
  if (!metadata->Contains(L"BuildID")) metadata->Set(L"BuildID", std::string_view(GetBuildId()));
  if (!metadata->Contains(L"ReleaseChannel"))
    metadata->Set(L"ReleaseChannel", std::string_view(GetReleaseChannel()));
}

void BuildMinidumpMetadata(HANDLE process, const CrashKeyMap& keys,
                           CrashReportMetadata* metadata) {
  // The client's keys go in first, so their fields take precedence over the same names added
  // later.
  for (const auto& [name, value] : keys) AddUploadParameters(name, value, metadata);
  std::optional<int64_t> uptime_ms;
  const std::wstring ptime = keys.Get(L"ptime");
  int64_t parsed = 0;
  // An unparsable "ptime" leaves the uptime unknown, so the times fall back to process creation
  // and now.
  if (!ptime.empty() && base::StringToInt64(ptime, &parsed)) uptime_ms = parsed;
  AddTimeMetadata(process, uptime_ms, metadata);
  AddProductMetadata(process, metadata);
}

void AddReporterEmailMetadata(CrashReportMetadata* metadata) {
  const std::wstring email = EnvironmentFlags::GetString(GetCrashEnvVarName(kCrashEmailVarSuffix));
  if (!email.empty()) metadata->Set(L"email", email);
}

void BuildReporterMinidumpMetadata(DWORD crashed_reporter_pid, CrashReportMetadata* metadata) {
  const std::wstring email = EnvironmentFlags::GetString(GetCrashEnvVarName(kCrashEmailVarSuffix));
  // "Email" with a capital E here, unlike the "email" of AddReporterEmailMetadata.
  if (!email.empty()) metadata->Set(L"Email", email);
  metadata->Set(L"ProcessType", kCrashReporterProcessType);
  base::win::ScopedHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, crashed_reporter_pid));
  AddTimeMetadata(process.get(), std::nullopt, metadata);
  AddProductMetadata(process.get(), metadata);
}

void AppendCrashLogMetadata(std::wstring_view name, std::wstring_view value, CrashLogInfo* info) {
  if (Contains(kCrashLogMetadataExcludedKeys, name)) return;
  // "ver" and "UBN" are not in the excluded table, so they reach this point and go to the header
  // and not to the pairs. A later key of the same name overwrites the earlier value.
  if (name == L"ver") {
    info->version = base::WideToUTF8(value);
  } else if (name == L"UBN") {
    info->build_number = base::WideToUTF8(value);
  } else if (!value.empty() && name.find(L'-') == std::wstring_view::npos) {
    info->metadata.emplace_back(base::WideToUTF8(Renamed(kCrashLogMetadataRenames, name)),
                                base::WideToUTF8(value));
  }
}

void AddSystemMetadata(const CrashKeyMap& keys, CrashLogInfo* info) {
  // The client's keys come first, and FillCrashLogDefaults runs last, so header values from "ver"
  // and "UBN" outlast the defaults.
  for (const auto& [name, value] : keys) AppendCrashLogMetadata(name, value, info);
  const CrashSystemInfo& system = CrashSystemInfo::Get();
  info->metadata.emplace_back("os_version", system.os_version);
  info->metadata.emplace_back("os_service_pack_version", system.os_service_pack_version);
  info->metadata.emplace_back("cpu_architecture", system.cpu_architecture);
  info->metadata.emplace_back("cpu_level", system.cpu_level);
  info->metadata.emplace_back("cpu_revision", system.cpu_revision);
  FillCrashLogDefaults(info);
}

void AddMemoryMetadata(uint64_t working_set_size, uint64_t peak_working_set_size,
                       uint64_t private_usage, CrashLogInfo* info) {
  info->metadata.emplace_back("mem_working_set_size", std::to_string(working_set_size));
  info->metadata.emplace_back("mem_peak_working_set_size", std::to_string(peak_working_set_size));
  info->metadata.emplace_back("mem_private_usage", std::to_string(private_usage));
}

void AddProcessTypeMetadata(CrashLogInfo* info) {
  info->metadata.emplace_back("process_type", "crash_reporter");
  // Fills only the header fields that are still empty.
  FillCrashLogDefaults(info);
}
