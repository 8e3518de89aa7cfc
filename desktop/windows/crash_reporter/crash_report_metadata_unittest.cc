/*
 * Tests how crash metadata is built from a client's crash keys, the reporter's own process and the
 * environment, for three uses: the upload fields of a crash log, the fields of a minidump and the
 * header of a long text crash log. Helpers build a CrashKeyMap from name/value pairs and read
 * metadata back as an ordered list, so each expectation checks the whole field set, including its
 * name-sorted order. Time fields are read back as integer seconds and compared with the process's
 * creation time or the system clock, with small tolerances. CrashSystemInfo::Compose is fed
 * hand-filled system structures so its formatting does not depend on the machine.
 */
#include "desktop/windows/crash_reporter/crash_report_metadata.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "desktop/windows/crash_reporter/crash_system_info.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

using Fields = std::vector<std::pair<std::wstring, std::wstring>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Inserts each pair in the given order; no case here repeats a name.
CrashKeyMap Keys(const Fields& fields) {
  CrashKeyMap keys;
  for (const auto& [name, value] : fields) keys.Insert(name, value);
  return keys;
}

// Copies the fields in their iteration order, so comparisons cover both the names and their order,
// which the tests expect to be sorted by name.
Fields AllFields(const CrashReportMetadata& metadata) {
  return Fields(metadata.fields().begin(), metadata.fields().end());
}

// Starts at -1 so that a missing field (read as an empty string) or a non-numeric one fails the
// expectation, tagged with the field name, and returns a value no time check expects.
int64_t Seconds(const CrashReportMetadata& metadata, const wchar_t* name) {
  int64_t value = -1;
  EXPECT_TRUE(base::StringToInt64(metadata.Get(name), &value)) << name;
  return value;
}

// Sets an environment variable for one scope and removes it on destruction rather than restoring
// an earlier value.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as string literals do.
  const wchar_t* name_;
};

// Set only inserts: the second Set of "a" keeps "first". Integers are written in decimal,
// including one beyond 32 bits, and a narrow string_view is converted to a wide value, as the
// expected field shows.
TEST(CrashReportMetadata, SettersInsertOnly) {
  CrashReportMetadata metadata;
  metadata.Set(L"a", L"first");
  metadata.Set(L"a", std::string_view("second"));
  metadata.SetInt(L"n", -5);
  metadata.SetInt64(L"big", 5000000000LL);
  metadata.Set(L"u", std::string_view("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ((Fields{{L"a", L"first"}, {L"big", L"5000000000"}, {L"n", L"-5"}, {L"u", L"\u00e9t\u00e9"}}),
            AllFields(metadata));
  EXPECT_EQ(L"", metadata.Get(L"missing"));
}

// The expected list holds the exact fields in name order; crash_id goes to SetCrashIdMetadata.
struct CrashLogUploadCase {
  const char* what;
  Fields keys;
  const wchar_t* crash_id;
  Fields expected;
};

class CrashLogUploadFieldsTest : public testing::TestWithParam<CrashLogUploadCase> {};

// Crash keys go in first and the crash id after; an empty crash id adds no stacktraceId, as the
// cases with L"" show.
TEST_P(CrashLogUploadFieldsTest, Fields) {
  CrashReportMetadata metadata;
  AddCrashKeyMetadata(Keys(GetParam().keys), &metadata);
  SetCrashIdMetadata(GetParam().crash_id, &metadata);
  EXPECT_EQ(GetParam().expected, AllFields(metadata));
}

// The first case shows the mapping: Email, Origin and UBN become email, origin and build_number,
// ver becomes Version, and the crash id becomes stacktraceId. ptime in milliseconds becomes
// CrashUptime in whole seconds (5400 gives 5, 999 gives 0, 61999 gives 61). plat, ptype and
// BuildID are dropped. URL is kept for an installer client only.
INSTANTIATE_TEST_SUITE_P(
    Keys, CrashLogUploadFieldsTest,
    testing::Values(
        CrashLogUploadCase{"an installer client: renamed, URL kept, other keys left out",
                           {{L"Email", L"a@b.test"},
                            {L"Origin", L"VnAuto"},
                            {L"UBN", L"77"},
                            {L"URL", L"https://x.test/"},
                            {L"channel", L"Stable"},
                            {L"prod", L"Varnu"},
                            {L"ptime", L"5400"},
                            {L"ver", L"120.0.1.2"},
                            {L"ptype", L"installer"},
                            {L"plat", L"Win32"},
                            {L"BuildID", L"20240101000001"}},
                           L"abc123",
                           {{L"CrashUptime", L"5"},
                            {L"URL", L"https://x.test/"},
                            {L"Version", L"120.0.1.2"},
                            {L"build_number", L"77"},
                            {L"channel", L"Stable"},
                            {L"email", L"a@b.test"},
                            {L"origin", L"VnAuto"},
                            {L"prod", L"Varnu"},
                            {L"stacktraceId", L"abc123"}}},
        CrashLogUploadCase{"a browser client's URL is not sent",
                           {{L"URL", L"https://private.test/"}, {L"ptype", L"browser"}},
                           L"",
                           {}},
        CrashLogUploadCase{"an uptime under one second is 0",
                           {{L"ptime", L"999"}},
                           L"",
                           {{L"CrashUptime", L"0"}}},
        CrashLogUploadCase{"uptimes are cut to whole seconds",
                           {{L"ptime", L"61999"}},
                           L"",
                           {{L"CrashUptime", L"61"}}},
        CrashLogUploadCase{"empty values are skipped",
                           {{L"ptime", L""}, {L"Email", L""}, {L"ver", L"1.2"}},
                           L"",
                           {{L"Version", L"1.2"}}}),
    [](const testing::TestParamInfo<CrashLogUploadCase>& info) {
      // Cases are named by index because |what| holds spaces and punctuation that gtest parameter
      // names cannot contain.
      return std::to_string(info.index);
    });

// Keys that only feed derived fields (prod, ptype, ver, ptime) and crash_guid, modules and the
// unspecified-crash-key entry are dropped, while custom-key and BuildID pass through unchanged.
TEST(CrashReportMetadata, MinidumpFieldsOfAClient) {
  const CrashKeyMap keys = Keys({{L"ptype", L"installer"},
                                 {L"ver", L"9.8.7.6"},
                                 {L"prod", L"Varnu"},
                                 {L"crash_guid", L"g"},
                                 {L"modules", L"m"},
                                 {L"unspecified-crash-key", L""},
                                 {L"ptime", L"60000"},
                                 {L"custom-key", L"kept"},
                                 {L"BuildID", L"client-build"}});
  CrashReportMetadata metadata;
  BuildMinidumpMetadata(::GetCurrentProcess(), keys, &metadata);

  // None of these names survive as such; ptype and ver reappear as ProcessType and Version, and
  // ptime only through the time fields.
  for (const wchar_t* name : {L"prod", L"crash_guid", L"modules", L"unspecified-crash-key",
                              L"ptime", L"ptype", L"ver"}) {
    EXPECT_FALSE(metadata.Contains(name)) << name;
  }
  EXPECT_EQ(L"installer", metadata.Get(L"ProcessType"));
  // The client's own version wins over the reporter's.
  EXPECT_EQ(L"9.8.7.6", metadata.Get(L"Version"));
  EXPECT_EQ(L"kept", metadata.Get(L"custom-key"));
  EXPECT_EQ(L"client-build", metadata.Get(L"BuildID"));
  // ProductName is derived from the keys, not copied from prod.
  EXPECT_EQ(L"Varnu_Installer", metadata.Get(L"ProductName"));
  // UBN comes from the reporter's own build number, even though the client sent none.
  EXPECT_EQ(std::to_wstring(ProductInfo::GetBuildNumber()), metadata.Get(L"UBN"));
  // This field is present here but absent in UnparsableUptimeMeansNoUptime, which has no process
  // and no usable uptime.
  EXPECT_EQ(L"browser-syms", metadata.Get(L"symbols-package"));
  EXPECT_FALSE(metadata.Get(L"ReleaseChannel").empty());

  // Times from the process's own creation time, the crash after the client's uptime.
  FILETIME creation, exit, kernel, user;
  // StartupTime is this process's creation time in Unix seconds. CrashTime is that plus the 60000
  // ms uptime, so 60 s later, and the 59 to 61 window absorbs the rounding of both values to whole
  // seconds.
  ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user));
  const int64_t start = Seconds(metadata, L"StartupTime");
  EXPECT_EQ(FileTimeToUnixSeconds(creation), start);
  EXPECT_LE(Seconds(metadata, L"CrashTime") - start, 61);
  EXPECT_GE(Seconds(metadata, L"CrashTime") - start, 59);
  EXPECT_GT(Seconds(metadata, L"InstallTime"), 0);
}

// Without a process handle, StartupTime is derived backwards from now: with 60000 ms, CrashTime
// minus StartupTime is exactly 60. Without an uptime both equal now, within 2 s of the test's
// clock. No InstallTime is written without a process.
TEST(CrashReportMetadata, TimesWithoutAProcess) {
  CrashReportMetadata with_uptime;
  AddTimeMetadata(nullptr, 60000, &with_uptime);
  EXPECT_EQ(60, Seconds(with_uptime, L"CrashTime") - Seconds(with_uptime, L"StartupTime"));
  EXPECT_FALSE(with_uptime.Contains(L"InstallTime"));

  CrashReportMetadata without_uptime;
  AddTimeMetadata(nullptr, std::nullopt, &without_uptime);
  EXPECT_EQ(Seconds(without_uptime, L"CrashTime"), Seconds(without_uptime, L"StartupTime"));
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  EXPECT_LE(FileTimeToUnixSeconds(now) - Seconds(without_uptime, L"CrashTime"), 2);
}

// A ptime that is not a number counts as no uptime, so both times coincide.
TEST(CrashReportMetadata, UnparsableUptimeMeansNoUptime) {
  CrashReportMetadata metadata;
  BuildMinidumpMetadata(nullptr, Keys({{L"ptime", L"soon"}}), &metadata);
  EXPECT_EQ(Seconds(metadata, L"CrashTime"), Seconds(metadata, L"StartupTime"));
  EXPECT_FALSE(metadata.Contains(L"symbols-package"));
}

// The variable supplies the email. The crashed reporter's own minidump names it Email, while
// AddReporterEmailMetadata names it email for the crash log. The reporter reports the
// crash_reporter process type under the same product name as the installer.
TEST(CrashReportMetadata, CrashedReporterFields) {
  ScopedVariable email(L"VARNU_CRASH_EMAIL", L"me@example.test");
  CrashReportMetadata reporter;
  BuildReporterMinidumpMetadata(::GetCurrentProcessId(), &reporter);
  EXPECT_EQ(L"me@example.test", reporter.Get(L"Email"));
  EXPECT_FALSE(reporter.Contains(L"email"));
  EXPECT_EQ(L"crash_reporter", reporter.Get(L"ProcessType"));
  EXPECT_EQ(std::wstring(L"Varnu_Installer"), reporter.Get(L"ProductName"));
  EXPECT_TRUE(reporter.Contains(L"StartupTime"));

  CrashReportMetadata log;
  AddReporterEmailMetadata(&log);
  EXPECT_EQ((Fields{{L"email", L"me@example.test"}}), AllFields(log));
}

// Without the variable, neither spelling of the field is added by either function.
TEST(CrashReportMetadata, NoEmailWithoutTheVariable) {
  CrashReportMetadata metadata;
  AddReporterEmailMetadata(&metadata);
  BuildReporterMinidumpMetadata(::GetCurrentProcessId(), &metadata);
  EXPECT_FALSE(metadata.Contains(L"email"));
  EXPECT_FALSE(metadata.Contains(L"Email"));
}

// ver and UBN go to version and build_number. pid, plat and ptype (as process_type) go to metadata
// in that order, followed by the system and memory figures. Email, URL, profile-type and the empty
// value are left out. The largest 64-bit unsigned value shows that memory sizes are printed in
// full.
TEST(CrashLogInfo, MetadataOfALongLog) {
  const CrashKeyMap keys = Keys({{L"ver", L"5.4.3.2"},
                                 {L"UBN", L"321"},
                                 {L"ptype", L"installer"},
                                 {L"profile-type", L"x"},
                                 {L"plat", L"Win32"},
                                 {L"Email", L"a@b.test"},
                                 {L"URL", L"u"},
                                 {L"empty", L""},
                                 {L"pid", L"42"}});
  CrashLogInfo info;
  AddSystemMetadata(keys, &info);
  AddMemoryMetadata(1, 2, 18446744073709551615ULL, &info);
  EXPECT_EQ("5.4.3.2", info.version);
  EXPECT_EQ("321", info.build_number);
  const CrashSystemInfo& system = CrashSystemInfo::Get();
  EXPECT_EQ((Pairs{{"pid", "42"},
                   {"plat", "Win32"},
                   {"process_type", "installer"},
                   {"os_version", system.os_version},
                   {"os_service_pack_version", system.os_service_pack_version},
                   {"cpu_architecture", system.cpu_architecture},
                   {"cpu_level", system.cpu_level},
                   {"cpu_revision", system.cpu_revision},
                   {"mem_working_set_size", "1"},
                   {"mem_peak_working_set_size", "2"},
                   {"mem_private_usage", "18446744073709551615"}}),
            info.metadata);
}

// Without ver or UBN, the header falls back to the reporter's own version and build number.
// AddProcessTypeMetadata only appends process_type=crash_reporter and leaves version as it was.
TEST(CrashLogInfo, DefaultsOfTheHeader) {
  CrashLogInfo info;
  AddSystemMetadata(CrashKeyMap(), &info);
  EXPECT_EQ(ProductInfo::GetVersion(), info.version);
  EXPECT_EQ(std::to_string(ProductInfo::GetBuildNumber()), info.build_number);

  CrashLogInfo reporter;
  reporter.version = "kept";
  AddProcessTypeMetadata(&reporter);
  EXPECT_EQ("kept", reporter.version);
  EXPECT_EQ((Pairs{{"process_type", "crash_reporter"}}), reporter.metadata);
}

// The OS version is written as major.minor.build and the CPU fields in hex.
// PROCESSOR_ARCHITECTURE_AMD64 is 9, so the architecture reads 0x9.
TEST(CrashSystemInfo, Compose) {
  SYSTEM_INFO system = {};
  system.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  system.wProcessorLevel = 6;
  system.wProcessorRevision = 0x3a09;
  OSVERSIONINFOEXW version = {};
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 1;
  version.dwBuildNumber = 7601;
  version.wServicePackMajor = 1;

  CrashSystemInfo info = CrashSystemInfo::Compose(&version, system);
  EXPECT_EQ("6.1.7601", info.os_version);
  EXPECT_EQ("1.0", info.os_service_pack_version);
  EXPECT_EQ("0x9", info.cpu_architecture);
  EXPECT_EQ("0x6", info.cpu_level);
  EXPECT_EQ("0x3a09", info.cpu_revision);

  version.wServicePackMajor = 0;
  version.wServicePackMinor = 2;
  // A service pack with major 0 gives an empty string even though its minor is 2.
  EXPECT_EQ("", CrashSystemInfo::Compose(&version, system).os_service_pack_version);
  // A null version leaves os_version empty, while the CPU fields still come from SYSTEM_INFO.
  info = CrashSystemInfo::Compose(nullptr, system);
  EXPECT_EQ("", info.os_version);
  EXPECT_EQ("0x9", info.cpu_architecture);
}

}  // namespace
