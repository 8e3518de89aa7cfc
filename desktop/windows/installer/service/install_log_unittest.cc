/*
 * Tests that RecordRegistryValue turns one registry write into an entry of the key list it is
 * given. Each call passes a key path, the list, a value name, raw data with its Windows type and
 * byte size, and a clean level. The tests check the type name and the text form of the data for
 * each type, that some types leave the list untouched, and how calls for the same key path merge.
 */
#include "desktop/windows/installer/service/install_log.h"

#include <windows.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(RecordRegistryValueTest, DataTextByType) {
  // A DWORD becomes eight hex digits: 2 gives "00000002".
  const DWORD kTwo = 2;
  // 171 is 0xab: binary data becomes two lower-case hex digits per byte joined by commas, so these
  // three bytes give "01,ab,00", and a size of 0 gives "".
  const unsigned char kBytes[] = {1, 171, 0};
  const wchar_t kText[] = L"\"C:\\Varnu\\Launcher.exe\" -- \"%1\"";
  const wchar_t kCyrillic[] = L"\x041f\x0440\x0438";
  // The size covers both halves and the final zero, yet the text stops at the first zero, giving
  // "ab".
  const wchar_t kEmbeddedZero[] = L"ab\0cd";
  const struct {
    const char* label;
    const void* data;
    int32_t type;
    // A byte count, not a character count: 3 * sizeof(wchar_t) limits the string to its first
    // three characters, even with no terminator among them.
    uint32_t size;
    const char* type_name;
    const char* data_text;
  } kCases[] = {
      {"dword", &kTwo, REG_DWORD, sizeof(kTwo), "REG_DWORD", "00000002"},
      {"binary", kBytes, REG_BINARY, sizeof(kBytes), "REG_BINARY", "01,ab,00"},
      {"empty binary", kBytes, REG_BINARY, 0, "REG_BINARY", ""},
      {"string", kText, REG_SZ, sizeof(kText), "REG_SZ", "\"C:\\Varnu\\Launcher.exe\" -- \"%1\""},
      {"expandable non-ASCII string", kCyrillic, REG_EXPAND_SZ, sizeof(kCyrillic),
       "REG_EXPAND_SZ", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"empty string of size 0", nullptr, REG_SZ, 0, "REG_SZ", ""},
      {"string up to its terminating zero", kEmbeddedZero, REG_SZ, sizeof(kEmbeddedZero), "REG_SZ",
       "ab"},
      {"string without a terminator", kText, REG_SZ, 3 * sizeof(wchar_t), "REG_SZ", "\"C:"},
      {"none", nullptr, REG_NONE, 0, "REG_NONE", ""},
      {"qword: named, no text form", &kTwo, REG_QWORD, sizeof(kTwo), "REG_QWORD", ""},
  };
  // Every case records into a fresh list, so exactly one key with exactly one value is expected;
  // the last argument, 1, comes back as clean_level.
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    std::vector<InstallLogRegistryKey> keys;
    RecordRegistryValue(L"Software\\Classes\\.vnx", &keys, L"EditFlags", test_case.data,
                        test_case.type, test_case.size, 1);
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ("Software\\Classes\\.vnx", keys[0].path);
    EXPECT_EQ(1, keys[0].clean_level);
    ASSERT_EQ(1u, keys[0].values.size());
    EXPECT_EQ(test_case.type_name, keys[0].values[0].type_name);
    EXPECT_EQ("EditFlags", keys[0].values[0].name);
    EXPECT_EQ(test_case.data_text, keys[0].values[0].data);
  }
}

TEST(RecordRegistryValueTest, DeletionsAndUnknownTypesAreNotRecorded) {
  std::vector<InstallLogRegistryKey> keys;
  // Negative types and type 12, past REG_QWORD (the highest named type, 11), record nothing, not
  // even an empty key for the path.
  RecordRegistryValue(L"Software\\Classes\\.vnx", &keys, L"Progid", nullptr, -1, 0, 0);
  RecordRegistryValue(L"Software\\Classes\\.vnx", &keys, L"Odd", nullptr, 12, 0, 0);
  RecordRegistryValue(L"Software\\Classes\\.vnx", &keys, L"Odd", nullptr, -2, 0, 0);
  EXPECT_TRUE(keys.empty());
}

TEST(RecordRegistryValueTest, KeysMergeIgnoringAsciiCaseAndKeepTheHighestLevel) {
  const DWORD kOne = 1;
  std::vector<InstallLogRegistryKey> keys;
  RecordRegistryValue(L"Software\\Classes\\VarnuStable", &keys, L"A", &kOne, REG_DWORD, 4, 1);
  // A different path is appended after the existing keys, so keys stay in the order they were
  // first recorded.
  RecordRegistryValue(L"Software\\Clients\\Other", &keys, L"", &kOne, REG_DWORD, 4, 0);
  // The same path in another ASCII case merges into the first key, which keeps its first spelling
  // and takes the higher clean level, 2.
  RecordRegistryValue(L"SOFTWARE\\classes\\varnustable", &keys, L"B", &kOne, REG_DWORD, 4, 2);
  // A later, lower level (0) does not lower the key's level again.
  RecordRegistryValue(L"Software\\Classes\\VarnuStable", &keys, L"A", &kOne, REG_DWORD, 4, 0);

  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ("Software\\Classes\\VarnuStable", keys[0].path);
  EXPECT_EQ(2, keys[0].clean_level);
  ASSERT_EQ(3u, keys[0].values.size());
  EXPECT_EQ("A", keys[0].values[0].name);
  EXPECT_EQ("B", keys[0].values[1].name);
  // The same name twice is listed twice.
  EXPECT_EQ("A", keys[0].values[2].name);
  EXPECT_EQ("Software\\Clients\\Other", keys[1].path);
  EXPECT_EQ(0, keys[1].clean_level);
  ASSERT_EQ(1u, keys[1].values.size());
  EXPECT_EQ("", keys[1].values[0].name);
}

}  // namespace
