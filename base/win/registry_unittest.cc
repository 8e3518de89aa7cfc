/*
 * Exercises RegKey and RegistryKeyIterator against the live registry, under a test key in
 * HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Each test starts and ends with Wipe, which removes the
 * test tree from both roots in both views, so leftovers from an aborted run do not change results.
 * The view test writes under HKEY_LOCAL_MACHINE, so it needs the right to write there.
 */
#include "base/win/registry.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base::win {
namespace {

constexpr wchar_t kTestRoot[] = L"Software\\VarnuKitTest\\Registry";

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { Wipe(); }
  void TearDown() override { Wipe(); }

  static void Wipe() {
    // Both views are wiped because the view test writes to the 32-bit view only. Results are
    // ignored, since the tree usually does not exist.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // KEY_ALL_ACCESS takes the constructor's create path, and the view given here is inherited
        // by DeleteKey.
        RegKey parent(root, L"Software", KEY_ALL_ACCESS | view);
        parent.DeleteKey(L"VarnuKitTest");
      }
    }
  }
};

TEST_F(RegistryTest, ValuesKeepTheirTypes) {
  RegKey key(HKEY_CURRENT_USER, kTestRoot, KEY_ALL_ACCESS);
  ASSERT_TRUE(key.Valid());
  // The path holds characters outside ASCII, to check that UTF-16 text round-trips unchanged.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"text", L"C:\\Program Files\\\x0412\x0430\x0440\x043D\x0443"));
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"number", DWORD{0xFFFFFFFF}));
  const int64_t big = -1234567890123;
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"big", &big, sizeof(big), REG_QWORD));
  // sizeof counts the implicit terminator as well, so 10 characters (20 bytes) are stored;
  // ReadValues stops at the first empty string.
  const wchar_t multi[] = L"one\0two\0\0";
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"multi", multi, sizeof(multi), REG_MULTI_SZ));
  const wchar_t unterminated[] = {L'a', L'b'};
  // Stored with no terminator, so ReadValue must return exactly "ab" without reading past the
  // data.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"unterminated", unterminated, sizeof(unterminated), REG_SZ));
  // A null name writes the key's default value, which is read back below with a null name.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(nullptr, L"default"));

  std::wstring text;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"text", &text));
  EXPECT_EQ(L"C:\\Program Files\\\x0412\x0430\x0440\x043D\x0443", text);
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(L"unterminated", &text));
  EXPECT_EQ(L"ab", text);
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValue(nullptr, &text));
  EXPECT_EQ(L"default", text);
  DWORD number = 0;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValueDW(L"number", &number));
  EXPECT_EQ(0xFFFFFFFFu, number);
  int64_t read_big = 0;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadInt64(L"big", &read_big));
  EXPECT_EQ(big, read_big);
  std::vector<std::wstring> list;
  EXPECT_EQ(ERROR_SUCCESS, key.ReadValues(L"multi", &list));
  EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), list);

  // A value of another type is not read as this one.
  EXPECT_NE(ERROR_SUCCESS, key.ReadValue(L"number", &text));
  EXPECT_NE(ERROR_SUCCESS, key.ReadValueDW(L"text", &number));
  EXPECT_NE(ERROR_SUCCESS, key.ReadInt64(L"number", &read_big));
  // A missing value passes the Windows error through ReadRawValue unchanged, rather than
  // ERROR_CANTREAD.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.ReadValue(L"missing", &text));

  // Six: text, number, big, multi, unterminated and the default value.
  EXPECT_EQ(6u, key.GetValueCount());
  EXPECT_TRUE(key.HasValue(L"big"));
  EXPECT_EQ(ERROR_SUCCESS, key.DeleteValue(L"big"));
  EXPECT_FALSE(key.HasValue(L"big"));
}

TEST_F(RegistryTest, RawValuesRoundTrip) {
  RegKey key(HKEY_CURRENT_USER, kTestRoot, KEY_ALL_ACCESS);
  const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0};
  // The trailing zero byte checks that binary data is not cut at a zero.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"blob", bytes.data(), 5, REG_BINARY));
  // A zero-length value must read back as an empty vector rather than fail.
  ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"empty", nullptr, 0, REG_BINARY));
  DWORD type = 0;
  std::vector<uint8_t> read;
  ASSERT_EQ(ERROR_SUCCESS, key.ReadRawValue(L"blob", &type, &read));
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
  EXPECT_EQ(bytes, read);
  ASSERT_EQ(ERROR_SUCCESS, key.ReadRawValue(L"empty", &type, &read));
  EXPECT_TRUE(read.empty());
}

TEST_F(RegistryTest, KeyDeletion) {
  {
    // The create path makes the missing intermediate keys a, b and c in one call; the scope closes
    // both handles before the deletions below.
    RegKey key(HKEY_CURRENT_USER, (std::wstring(kTestRoot) + L"\\a\\b\\c").c_str(), KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"v", 1));
    RegKey sibling(HKEY_CURRENT_USER, (std::wstring(kTestRoot) + L"\\a\\d").c_str(), KEY_ALL_ACCESS);
    ASSERT_TRUE(sibling.Valid());
  }
  RegKey root(HKEY_CURRENT_USER, kTestRoot, KEY_ALL_ACCESS);
  // Only direct children are listed, so a and its whole subtree appear as the single name "a".
  EXPECT_EQ((std::vector<std::wstring>{L"a"}),
            RegistryKeyIterator(HKEY_CURRENT_USER, kTestRoot).names());
  // a still holds subkeys b and d, so the empty-only delete refuses and leaves it.
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, root.DeleteEmptyKey(L"a"));
  EXPECT_EQ(ERROR_SUCCESS, root.DeleteKey(L"a"));
  EXPECT_TRUE(RegistryKeyIterator(HKEY_CURRENT_USER, kTestRoot).names().empty());
  // A second delete fails at the open step because a is gone.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, root.DeleteKey(L"a"));

  RegKey empty(HKEY_CURRENT_USER, (std::wstring(kTestRoot) + L"\\empty").c_str(), KEY_ALL_ACCESS);
  // Closed first so that no handle from this test stays open on the key while it is deleted.
  empty.Close();
  EXPECT_EQ(ERROR_SUCCESS, root.DeleteEmptyKey(L"empty"));
}

TEST_F(RegistryTest, ThirtyTwoAndSixtyFourBitViewsAreApart) {
  // Creates the test tree in the 32-bit view of HKEY_LOCAL_MACHINE.
  RegKey key32(HKEY_LOCAL_MACHINE, kTestRoot, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  ASSERT_TRUE(key32.Valid());
  ASSERT_EQ(ERROR_SUCCESS, key32.WriteValue(L"view", L"32"));
  // Subkeys opened through a key stay in its view.
  ASSERT_EQ(ERROR_SUCCESS, key32.CreateKey(L"child", KEY_ALL_ACCESS));
  // key32 now refers to child after CreateKey, so this value lands in child.
  ASSERT_EQ(ERROR_SUCCESS, key32.WriteValue(L"child_view", L"32"));

  RegKey key64;
  // The 64-bit view must not see the key made in the 32-bit view.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, key64.Open(HKEY_LOCAL_MACHINE, kTestRoot, KEY_READ | KEY_WOW64_64KEY));
  // Reopening in the 32-bit view confirms that child was created in that view.
  RegKey again32(HKEY_LOCAL_MACHINE, (std::wstring(kTestRoot) + L"\\child").c_str(),
                 KEY_READ | KEY_WOW64_32KEY);
  std::wstring view;
  EXPECT_EQ(ERROR_SUCCESS, again32.ReadValue(L"child_view", &view));
  EXPECT_EQ(L"32", view);
}

TEST_F(RegistryTest, MovedKeysCloseOnce) {
  RegKey first(HKEY_CURRENT_USER, kTestRoot, KEY_ALL_ACCESS);
  // The move leaves first empty, so the two destructors do not close the same handle.
  RegKey second(std::move(first));
  EXPECT_FALSE(first.Valid());
  EXPECT_TRUE(second.Valid());
  EXPECT_EQ(ERROR_SUCCESS, second.WriteValue(L"x", 1));
  // After Take, second's destructor does nothing; closing the raw handle here and getting success
  // shows it was still open.
  HKEY raw = second.Take();
  EXPECT_FALSE(second.Valid());
  EXPECT_EQ(ERROR_SUCCESS, ::RegCloseKey(raw));
}

}  // namespace
}  // namespace base::win
