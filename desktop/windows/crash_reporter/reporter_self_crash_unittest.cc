/*
 * Tests the crash reporter's self-crash bookkeeping and its relaunch command line. The throttle
 * tests keep a FILETIME tick count as a QWORD under the company key of an overridden
 * HKEY_CURRENT_USER. They set it with Store(), read it with Stored(), and check how
 * GetDaysSinceLastReporterCrashAt and StoreLastReporterCrashTime read and write it. The relaunch
 * tests parse the built command line back with base::CommandLine and check its program and
 * switches.
 */
#include "desktop/windows/crash_reporter/reporter_self_crash.h"

#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// One hour in FILETIME's 100-nanosecond ticks: 3600 seconds times 10,000,000.
constexpr uint64_t kHour = 36000000000ULL;

FILETIME ToFileTime(uint64_t value) {
  // FILETIME holds the low 32 bits first and the high 32 bits second, so the casts split the
  // 64-bit count that way.
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

class ReporterCrashThrottleTest : public testing::Test {
 protected:
  // Every fixture test starts on the overridden hive, which is why Stored() is empty until a test
  // writes.
  void SetUp() override { ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER)); }

  void Store(uint64_t value) {
    base::win::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              key.Create(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS,
              key.WriteValue(kLastReporterCrashValue, &value, sizeof(value), REG_QWORD));
  }
  // Empty when either the key or the value cannot be read; the signed read is turned back into the
  // unsigned tick count.
  std::optional<uint64_t> Stored() {
    base::win::RegKey key;
    int64_t value = 0;
    if (key.Open(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_QUERY_VALUE) !=
            ERROR_SUCCESS ||
        key.ReadInt64(kLastReporterCrashValue, &value) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(value);
  }

  base::test::RegistryOverride registry_;
};

TEST_F(ReporterCrashThrottleTest, DaysSinceTheLastUploadedReporterCrash) {
  const uint64_t now = 134000000000000000ULL;  // in 2025
  // Whole days are counted by truncation: 71 hours gives 2 and 72 gives 3. A stored time later
  // than now yields false, and then the day count is not checked.
  const struct {
    const char* what;
    std::optional<uint64_t> stored;
    bool known;
    uint32_t days;
  } kCases[] = {
      {"48 hours: two whole days, not reported", now - 48 * kHour, true, 2},
      {"71 hours", now - 71 * kHour, true, 2},
      {"72 hours: reported", now - 72 * kHour, true, 3},
      {"the same moment", now, true, 0},
      {"a clock set back before the stored time", now + kHour, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the one stored value, so no case depends on the one before it.
    Store(*c.stored);
    // A value the call must replace whenever it reports a known gap.
    uint32_t days = 12345;
    EXPECT_EQ(c.known, GetDaysSinceLastReporterCrashAt(ToFileTime(now), &days));
    if (c.known) {
      EXPECT_EQ(c.days, days);
    }
  }
}

TEST_F(ReporterCrashThrottleTest, TheFirstReporterCrashEverIsReported) {
  ASSERT_FALSE(Stored());
  uint32_t days = 0;
  // With nothing stored, the call stores 0 and counts from there: 134000000000000000 /
  // 864000000000 (one day in ticks) truncates to 155092 days.
  ASSERT_TRUE(GetDaysSinceLastReporterCrashAt(ToFileTime(134000000000000000ULL), &days));
  EXPECT_EQ(0u, *Stored());
  // Days since 1601.
  EXPECT_EQ(134000000000000000ULL / 864000000000ULL, days);
}

TEST_F(ReporterCrashThrottleTest, StoringTheTime) {
  SYSTEMTIME time = {};
  time.wYear = 2026;
  time.wMonth = 12;
  time.wDay = 15;
  StoreLastReporterCrashTime(time);
  FILETIME expected;
  ASSERT_TRUE(::SystemTimeToFileTime(&time, &expected));
  EXPECT_EQ((static_cast<uint64_t>(expected.dwHighDateTime) << 32) | expected.dwLowDateTime,
            Stored());
  // Not a time at all: nothing is stored.
  SYSTEMTIME invalid = {};
  // Month 13 makes the time invalid; the value stored by the first call is expected to stay.
  invalid.wMonth = 13;
  StoreLastReporterCrashTime(invalid);
  EXPECT_EQ((static_cast<uint64_t>(expected.dwHighDateTime) << 32) | expected.dwLowDateTime,
            Stored());
}

TEST(ReporterRelaunchTest, TheCommandLineIsPreparedOnceAndQuoted) {
  // The first call fixes the line. The second, with minidump false, leaves it as it was, so the
  // minidump switch from the first call is still there.
  PrepareReporterRelaunch(true);
  const std::wstring prepared = GetReporterRelaunchCommandLine();
  ASSERT_FALSE(prepared.empty());
  PrepareReporterRelaunch(false);
  EXPECT_EQ(prepared, GetReporterRelaunchCommandLine());
  const base::CommandLine parsed = base::CommandLine::FromString(prepared);
  wchar_t program[MAX_PATH];
  ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, program, MAX_PATH));
  EXPECT_EQ(program, parsed.GetProgram().value());
  // The exception-info switch carries the block's address as a decimal number, and the parent-id
  // switch carries this process's id.
  EXPECT_EQ(std::to_wstring(reinterpret_cast<uintptr_t>(GetReporterExceptionInfoBlock())),
            parsed.GetSwitchValueNative("crash-reporter-exception-info"));
  EXPECT_EQ(std::to_wstring(::GetCurrentProcessId()),
            parsed.GetSwitchValueNative("crash-reporter-parent-id"));
  EXPECT_TRUE(parsed.HasSwitch("crash-reporter-minidump"));
}

TEST(ReporterRelaunchTest, ProgramPathsWithSpacesAndQuotesStayOneArgument) {
  // Paths with spaces and a non-ASCII character must come back whole as the program.
  const wchar_t* kPrograms[] = {
      L"C:\\Program Files\\Varnu Installer\\installer.exe",
      L"C:\\Users\\J\u00f6rg M\\AppData\\Local\\Temp\\a b\\installer.exe",
      L"C:\\plain\\installer.exe",
  };
  for (const wchar_t* program : kPrograms) {
    SCOPED_TRACE(testing::Message() << program);
    for (bool minidump : {false, true}) {
      const base::CommandLine parsed = base::CommandLine::FromString(
          BuildReporterRelaunchCommandLine(program, 0x12345678, 4321, minidump));
      EXPECT_EQ(program, parsed.GetProgram().value());
      // 0x12345678 is 305419896 in decimal, the form the switch carries.
      EXPECT_EQ(L"305419896", parsed.GetSwitchValueNative("crash-reporter-exception-info"));
      EXPECT_EQ(L"4321", parsed.GetSwitchValueNative("crash-reporter-parent-id"));
      EXPECT_EQ(minidump, parsed.HasSwitch("crash-reporter-minidump"));
      // No positional arguments are left over; a badly quoted path would split into extra ones.
      EXPECT_TRUE(parsed.GetArgs().empty());
    }
  }
}

}  // namespace
}  // namespace crash_reporter
