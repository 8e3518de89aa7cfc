/*
 * Table-driven tests of BuildCrashKeyMap, plus direct checks of IsValidCustomInfoEntry, Get and
 * null input. Each MapCase lists entries in input order and the expected pairs in map iteration
 * order, so every comparison also checks ordering.
 */
#include "desktop/windows/crash_reporter/crash_key_map.h"

#include <cwchar>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Copies at most 64 characters into a zeroed entry. A shorter text stays terminated, while a
// 64-character text fills the array with no terminator, which is how k64 becomes invalid.
CustomInfoEntry Entry(std::wstring_view name, std::wstring_view value) {
  CustomInfoEntry entry = {};
  name.copy(entry.name, std::min(name.size(), CustomInfoEntry::kNameLength));
  value.copy(entry.value, std::min(value.size(), CustomInfoEntry::kValueLength));
  return entry;
}

// |what| only documents the case; test names come from the index.
struct MapCase {
  const char* what;
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  std::vector<std::pair<std::wstring, std::wstring>> expected;
};

class CrashKeyMapTest : public testing::TestWithParam<MapCase> {};

TEST_P(CrashKeyMapTest, Builds) {
  std::vector<CustomInfoEntry> entries;
  for (const auto& [name, value] : GetParam().entries) entries.push_back(Entry(name, value));
  const CrashKeyMap keys = BuildCrashKeyMap(entries.data(), entries.size());
  // Copying begin() to end() yields map order. In the last case, 'E' (0x45) and 'U' (0x55) sort
  // before 'c' (0x63).
  std::vector<std::pair<std::wstring, std::wstring>> actual(keys.begin(), keys.end());
  EXPECT_EQ(GetParam().expected, actual);
}

// k63 is the longest name that can still be terminated; k64 leaves no room for the terminator.
const std::wstring k63(63, L'n');
const std::wstring k64(64, L'n');

// The name generator uses the index because test names may hold only letters, digits and
// underscores, and |what| has spaces.
INSTANTIATE_TEST_SUITE_P(
    Entries, CrashKeyMapTest,
    testing::Values(
        MapCase{"chunks joined in number order, whatever their entry order",
                {{L"ab_tests-2", L"world"}, {L"ab_tests-1", L"hello "}},
                {{L"ab_tests", L"hello world"}}},
        MapCase{"chunk numbers compared as numbers",
                {{L"k-10", L"c"}, {L"k-9", L"b"}, {L"k-1", L"a"}},
                {{L"k", L"abc"}}},
        MapCase{"a name with letters after the number is a plain key",
                {{L"foo-1x", L"v"}, {L"foo-", L"w"}},
                {{L"foo-", L"w"}, {L"foo-1x", L"v"}}},
        MapCase{"a chunk number above 32 bits is a plain key",
                {{L"big-4294967296", L"x"}, {L"max-4294967295", L"y"}},
                {{L"big-4294967296", L"x"}, {L"max", L"y"}}},
        MapCase{"a name with a space, a 64-character name or an empty name is skipped",
                {{L"has space", L"x"}, {k64, L"x"}, {L"", L"x"}, {k63, L"kept"}},
                {{k63, L"kept"}}},
        MapCase{"a character above 255 or in 128..255 makes the entry invalid",
                {{L"caf\u00e9", L"x"}, {L"\u4e2d", L"x"}, {L"ok", L"\u4e2d"}},
                {{L"ok", L"\u4e2d"}}},
        MapCase{"a plain key before its chunks wins",
                {{L"URL", L"plain"}, {L"URL-1", L"chunk"}},
                {{L"URL", L"plain"}}},
        MapCase{"chunks before a plain key of the same name win",
                {{L"URL-1", L"chunk"}, {L"URL", L"plain"}},
                {{L"URL", L"chunk"}}},
        MapCase{"the first of two plain keys stays",
                {{L"ptype", L"installer"}, {L"ptype", L"browser"}},
                {{L"ptype", L"installer"}}},
        MapCase{"ordinal order: upper case before lower case",
                {{L"ver", L"1"}, {L"URL", L"u"}, {L"Email", L"e"}, {L"channel", L"c"}},
                {{L"Email", L"e"}, {L"URL", L"u"}, {L"channel", L"c"}, {L"ver", L"1"}}}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::to_string(info.index); });

// 64 'v' characters and no terminator is invalid. Putting the terminator in the last slot leaves a
// valid 63-character value.
TEST(CrashKeyMap, EntryValueMustBeTerminatedWithinItsCharacters) {
  CustomInfoEntry entry = Entry(L"name", L"");
  std::fill(std::begin(entry.value), std::end(entry.value), L'v');
  EXPECT_FALSE(IsValidCustomInfoEntry(entry));
  entry.value[63] = L'\0';
  EXPECT_TRUE(IsValidCustomInfoEntry(entry));
}

TEST(CrashKeyMap, NameWithoutTerminatorIsInvalid) {
  CustomInfoEntry entry = Entry(L"", L"v");
  std::fill(std::begin(entry.name), std::end(entry.name), L'n');
  EXPECT_FALSE(IsValidCustomInfoEntry(entry));
  // The unterminated name also keeps BuildCrashKeyMap from producing anything.
  EXPECT_TRUE(BuildCrashKeyMap(&entry, 1).empty());
}

TEST(CrashKeyMap, LookupOfAMissingNameIsEmpty) {
  const CustomInfoEntry entry = Entry(L"ptype", L"installer");
  const CrashKeyMap keys = BuildCrashKeyMap(&entry, 1);
  EXPECT_EQ(L"installer", keys.Get(L"ptype"));
  EXPECT_EQ(L"", keys.Get(L"ver"));
  // A null array with a non-zero count yields an empty map, not a read.
  EXPECT_TRUE(BuildCrashKeyMap(nullptr, 3).empty());
}

}  // namespace
