/*
 * Tests the registry's starting block, its registered-name set, values arriving through base's
 * crash-key functions, and entry reuse when names are set again.
 */
#include "desktop/windows/crash_reporter/crash_key_registry.h"

#include <cwchar>
#include <map>
#include <string>

#include "base/debug/crash_logging.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/crash_reporter/crash_key_tables.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// The block's entries as name -> value, the free ones left out.
std::map<std::wstring, std::wstring> Entries(const CrashKeyRegistry& registry) {
  // Entries named "unspecified-crash-key" count as free and are left out, so the map holds only
  // entries that were named.
  std::map<std::wstring, std::wstring> entries;
  for (const auto& entry : registry.entries()) {
    if (std::wcscmp(entry.name, L"unspecified-crash-key") != 0) entries[entry.name] = entry.value;
  }
  return entries;
}

TEST(CrashKeyRegistryTest, TheBlockStartsWithTheProcessEntries) {
  CrashKeyRegistry registry(L"installer");
  const auto entries = Entries(registry);
  EXPECT_EQ(L"installer", entries.at(L"ptype"));
  EXPECT_EQ(L"Win32", entries.at(L"plat"));
  EXPECT_EQ(std::to_wstring(::GetCurrentProcessId()), entries.at(L"pid"));
  EXPECT_EQ(L"", entries.at(L"profile-type"));
  EXPECT_EQ(0u, entries.count(L"special"));
  // Then the free entries.
  EXPECT_EQ(entries.size() + 256, registry.entries().size());
}

TEST(CrashKeyRegistryTest, RegisteredNamesAreTheInstallerTablesWithChunks) {
  CrashKeyRegistry registry(L"installer");
  const auto& names = registry.registered_names();
  // Each chunked name is the highest chunk its size allows: 4 for 252 characters, 16 for 1008.
  for (const char* name : {"ab_tests-1", "ab_tests-4", "URL-16", "modules-16", "BuildID", "ptype",
                           "subresource_url-16", "ppapi_path-4"}) {
    EXPECT_EQ(1u, names.count(name)) << name;
  }
  // Rejects the bare base of a chunked key, one chunk past the limit, and two names from the
  // fourth table.
  for (const char* name : {"ab_tests", "ab_tests-5", "URL-17", "num-experiments", "variations-1"})
    EXPECT_EQ(0u, names.count(name)) << name;
}

TEST(CrashKeyRegistryTest, ValuesThroughTheCrashKeyHooks) {
  CrashKeyRegistry registry(L"installer");
  // The hooks of the process forward to the process's registry; here they go to this one.
  static CrashKeyRegistry* target = nullptr;
  target = &registry;
  base::debug::SetCrashKeyReportingFunctions(
      [](std::string_view name, std::string_view value) { target->SetKey(name, value); },
      [](std::string_view name) { target->ClearKey(name); });
  const auto keys = GetCrashKeyList();
  // base gets all four tables, so it still accepts "num-experiments", but the registry drops it.
  base::debug::InitCrashKeys(keys.data(), keys.size(), kChunkMaxLength);

  // 200 characters fill chunks 1 to 4 (63+63+63+11). The following 100-character value uses only
  // chunks 1 and 2, and the test expects chunks 3 and 4 to come out empty.
  base::debug::SetCrashKeyValue("ab_tests", std::string(200, 'a'));
  base::debug::SetCrashKeyValue("ab_tests", std::string(63, 'b') + std::string(37, 'c'));
  // 70 characters are stored as 63, one entry's room.
  base::debug::SetCrashKeyValue("BuildID", std::string(70, 'd'));
  const auto before = Entries(registry);
  // A browser key and an unknown one change nothing.
  base::debug::SetCrashKeyValue("num-experiments", "3");
  base::debug::SetCrashKeyValue("no-such-key", "x");
  // Comparing the whole map proves that neither call touched any entry.
  EXPECT_EQ(before, Entries(registry));

  EXPECT_EQ(std::wstring(63, L'b'), before.at(L"ab_tests-1"));
  EXPECT_EQ(std::wstring(37, L'c'), before.at(L"ab_tests-2"));
  EXPECT_EQ(L"", before.at(L"ab_tests-3"));
  EXPECT_EQ(L"", before.at(L"ab_tests-4"));
  // Cut to one entry's room.
  EXPECT_EQ(std::wstring(63, L'd'), before.at(L"BuildID"));

  base::debug::ClearCrashKey("BuildID");
  EXPECT_EQ(L"", Entries(registry).at(L"BuildID"));
  // Restores base's global crash-logging state so later tests do not reach this registry through
  // |target|.
  base::debug::ResetCrashLoggingForTesting();
}

TEST(CrashKeyRegistryTest, EveryRegisteredNameFindsRoom) {
  CrashKeyRegistry registry(L"installer");
  // By the table sizes there are 180 registered names (107, 40 and 33 per table). The loop checks
  // that each one gets an entry holding its own name.
  for (const std::string& name : registry.registered_names()) registry.SetKey(name, name);
  const auto entries = Entries(registry);
  for (const std::string& name : registry.registered_names()) {
    // The names are ASCII, so widening byte by byte matches EntryText.
    const std::wstring wide(name.begin(), name.end());
    ASSERT_EQ(1u, entries.count(wide)) << name;
    EXPECT_EQ(wide, entries.at(wide));
  }
  // Setting them again reuses their entries.
  const size_t used = entries.size();
  // The second pass finds every name by matching, so no more free entries are claimed and the
  // count stays the same.
  for (const std::string& name : registry.registered_names()) registry.SetKey(name, "again");
  EXPECT_EQ(used, Entries(registry).size());
}

// With no registry in this test binary, the hooks must return without effect; the test passes by
// not crashing.
TEST(CrashClientTest, HooksWithoutARegistryDoNothing) {
  ASSERT_EQ(nullptr, GetCrashKeyRegistry());
  SetCrashKeyInRegistry("BuildID", "x");
  ClearCrashKeyInRegistry("BuildID");
}

}  // namespace
}  // namespace crash_reporter
