/*
 * Tests RegOpConverter against the real registry tables, with the two hives overridden.
 * ExpandPlaceholders is tested on its own. RegOpTableTest applies whole tables inside one
 * transaction and compares dumps of the hives. Further cases cover rows skipped by Windows
 * version, hive or stream, and the error for an unknown row type. A recording resolver checks
 * which writes reach the install-log list and which clean level is kept.
 */
#include "desktop/windows/installer/service/reg_op_converter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/basic_placeholder_resolver.h"
#include "desktop/windows/installer/service/install_info_reg_ops.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "gtest/gtest.h"

namespace {

using base::win::ScopedWindowsVersionOverride;
using base::win::Version;

// Resolves like the basic resolver and records values written under HKEY_CURRENT_USER.
class RecordingResolver : public BasicPlaceholderResolver {
 public:
  // The first argument fills {Protocol} and {Extension}, here "varnu"; the second is the install
  // folder.
  RecordingResolver() : BasicPlaceholderResolver(L"varnu", L"C:\\Varnu") {}
  std::vector<InstallLogRegistryKey>* GetInstallLogList(HKEY hive) override {
    // Only the user hive gets a list, so rows applied under the machine hive are written but leave
    // no record.
    return hive == HKEY_CURRENT_USER ? &hkcu_keys : nullptr;
  }
  std::vector<InstallLogRegistryKey> hkcu_keys;
};

// The row only serves to build a converter; expansion uses the resolver and not the row.
TEST(RegOpConverterTest, ExpandsPlaceholders) {
  // The install folder holds a literal "{Product}", which shows that an inserted value is not
  // scanned again.
  BasicPlaceholderResolver resolver(L"https", L"C:\\Apps\\{Product}\\Varnu");
  const RegOp row = kProgIdRegOps[0];
  const RegOpConverter converter(row, &resolver);
  const struct {
    const wchar_t* text;
    const wchar_t* expanded;
  } kCases[] = {
      {L"Software\\Classes\\{Product}{Stream}", L"Software\\Classes\\VarnuStable"},
      {L"{Product} Web Document", L"Varnu Web Document"},
      {L"no braces at all", L"no braces at all"},
      {L"{Unknown}\\x", L"Unknown\\x"},
      // The name runs from the first "{" to the next "}": here " without close {Product".
      {L"open { without close {Product}", L"open  without close {Product"},
      {L"trailing {Product", L"trailing {Product"},
      {L"a{}b", L"ab"},
      {L"{Protocol}:{Extension}", L"https:https"},
      // A value is inserted as it stands, never expanded again.
      {L"{InstallFolder}\\launcher.exe", L"C:\\Apps\\{Product}\\Varnu\\launcher.exe"},
      {L"", L""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expanded, converter.ExpandPlaceholders(c.text)) << c.text;
  EXPECT_EQ(L"", converter.ExpandPlaceholders(nullptr));
}

class RegOpTableTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both hives are overridden before any key is written, and the tests only ever touch these
    // overrides.
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    // As on every machine, both hives hold "Software" (keys are only created below an existing one).
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      ASSERT_TRUE(base::win::RegKey(hive, L"Software", KEY_ALL_ACCESS).Valid());
  }

  // Applies |rows| in one transaction, as the users of the tables do.
  bool Apply(const RegOp* rows, size_t count, PlaceholderResolver* resolver, HKEY hive) {
    // Each test's rows share a single transaction, so a failed Execute can undo every earlier row.
    Transaction transaction;
    for (size_t i = 0; i < count; ++i) {
      std::unique_ptr<Operation> operation;
      // An unknown row type returns at once without rolling back; the rows already executed stay
      // written.
      if (!RegOpConverter(rows[i], resolver).Convert(hive, &operation)) return false;
      // A null operation means the row does not apply, and it is skipped without failing the
      // table.
      if (operation && !transaction.Execute(std::move(operation))) {
        transaction.Rollback();
        return false;
      }
    }
    return true;
  }

  base::test::RegistryOverride registry_;
};

// WIN10 satisfies every row's minimum version. The empty protocol is never used by the ProgID
// rows.
TEST_F(RegOpTableTest, ProgIdRowsPerHive) {
  ScopedWindowsVersionOverride windows(Version::WIN10);
  BasicPlaceholderResolver resolver(L"", L"C:\\Program Files\\Varnu");
  ASSERT_TRUE(Apply(kProgIdRegOps, std::size(kProgIdRegOps), &resolver, HKEY_CURRENT_USER));
  // Each line is a key path, or "key|value name|type|data" with "\0" as the shown terminator.
  // Empty REG_SZ data shows no terminator, because an empty text is written as no bytes.
  const std::vector<std::string> kUserDump = {
      "Software",
      "Software\\Classes",
      "Software\\Classes\\VarnuStable",
      "Software\\Classes\\VarnuStable\\DefaultIcon",
      "Software\\Classes\\VarnuStable\\DefaultIcon||REG_SZ|C:\\Program Files\\Varnu\\Launcher.exe,0\\0",
      "Software\\Classes\\VarnuStable\\shell",
      "Software\\Classes\\VarnuStable\\shell\\open",
      "Software\\Classes\\VarnuStable\\shell\\open\\command",
      "Software\\Classes\\VarnuStable\\shell\\open\\command||REG_SZ|\"C:\\Program Files\\Varnu\\Launcher.exe\" -noautoupdate -- \"%1\"\\0",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Application",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Application||REG_SZ|",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Topic",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Topic||REG_SZ|",
      "Software\\Classes\\VarnuStable\\shell\\open\\ddeexec||REG_SZ|",
      "Software\\Classes\\VarnuStable|FriendlyTypeName|REG_SZ|Varnu Web Document\\0",
      "Software\\Classes\\VarnuStable|URL Protocol|REG_SZ|",
  };
  EXPECT_EQ(kUserDump, registry_.Dump(HKEY_CURRENT_USER));
  // Applying the table to the user hive leaves the machine hive untouched.
  EXPECT_EQ(std::vector<std::string>{"Software"}, registry_.Dump(HKEY_LOCAL_MACHINE));

  // Under the machine hive the ddeexec key is deleted with its subtree instead of written.
  {
    base::win::RegKey dde(HKEY_LOCAL_MACHINE,
                          L"Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Topic",
                          KEY_ALL_ACCESS);
    // Planting a value in a subkey makes the later deletion remove a subtree that is not empty.
    ASSERT_EQ(ERROR_SUCCESS, dde.WriteValue(L"left", 1));
  }
  ASSERT_TRUE(Apply(kProgIdRegOps, std::size(kProgIdRegOps), &resolver, HKEY_LOCAL_MACHINE));
  // No line containing "ddeexec" may remain after the deletion row.
  for (const std::string& line : registry_.Dump(HKEY_LOCAL_MACHINE))
    EXPECT_EQ(std::string::npos, line.find("ddeexec")) << line;
}

TEST_F(RegOpTableTest, ProtocolAndExtensionRows) {
  // WIN7 meets the Vista minimum of the UserChoice rows, so they apply here.
  ScopedWindowsVersionOverride windows(Version::WIN7);
  {
    base::win::RegKey choice(
        HKEY_CURRENT_USER,
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
        KEY_ALL_ACCESS);
    // Another program's choice is planted first so that its removal can be checked.
    ASSERT_EQ(ERROR_SUCCESS, choice.WriteValue(L"Progid", L"OtherBrowserURL"));
  }
  BasicPlaceholderResolver protocol(L"http", L"C:\\Varnu");
  ASSERT_TRUE(Apply(kProtocolRegOps, std::size(kProtocolRegOps), &protocol, HKEY_CURRENT_USER));
  BasicPlaceholderResolver extension(L".html", L"C:\\Varnu");
  ASSERT_TRUE(Apply(kExtensionRegOps, std::size(kExtensionRegOps), &extension, HKEY_CURRENT_USER));
  const std::vector<std::string> dump = registry_.Dump(HKEY_CURRENT_USER);
  const auto has = [&dump](const std::string& line) {
    return std::find(dump.begin(), dump.end(), line) != dump.end();
  };
  // The dump shows the DWORD's bytes in memory order, so "02000000" is the value 2.
  EXPECT_TRUE(has("Software\\Classes\\http|EditFlags|REG_DWORD|02000000"));
  EXPECT_TRUE(has("Software\\Classes\\http|URL Protocol|REG_SZ|"));  // no bytes, not a terminator
  EXPECT_TRUE(has("Software\\Classes\\http\\shell\\open\\command||REG_SZ|\"C:\\Varnu\\launcher.exe\" "
                  "-noautoupdate -- \"%1\"\\0"));
  // The extension rows point ".html" at the browser's ProgID, VarnuStable.
  EXPECT_TRUE(has("Software\\Classes\\.html||REG_SZ|VarnuStable\\0"));
  // The user's own choice is removed so that the new association takes effect.
  EXPECT_TRUE(has("Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice"));
  // The key itself remains, but the other program's Progid value is gone.
  EXPECT_FALSE(has("Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\"
                   "UserChoice|Progid|REG_SZ|OtherBrowserURL\\0"));
}

// No version override is set; the row applies under whatever Windows runs the test.
TEST_F(RegOpTableTest, StartMenuInternetRow) {
  BasicPlaceholderResolver resolver(L"", L"C:\\Varnu");
  ASSERT_TRUE(Apply(kStartMenuInternetRegOp, 1, &resolver, HKEY_LOCAL_MACHINE));
  EXPECT_EQ((std::vector<std::string>{"Software", "Software\\Clients",
                                      "Software\\Clients\\StartMenuInternet",
                                      "Software\\Clients\\StartMenuInternet||REG_SZ|VarnuStable\\0"}),
            registry_.Dump(HKEY_LOCAL_MACHINE));
}

TEST_F(RegOpTableTest, RowsThatDoNotApplyGiveNoOperation) {
  BasicPlaceholderResolver resolver(L"http", L"C:\\Varnu");
  std::unique_ptr<Operation> operation;
  {
    ScopedWindowsVersionOverride windows(Version::XP);
    // XP is below the Vista minimum of row 8, so the row is skipped.
    EXPECT_TRUE(RegOpConverter(kProtocolRegOps[8], &resolver).Convert(HKEY_CURRENT_USER, &operation));
    EXPECT_EQ(nullptr, operation);  // UserChoice needs Vista
  }
  // Hive filters: the deletion row only under the machine hive, the empty texts only under the user's.
  EXPECT_TRUE(RegOpConverter(kProtocolRegOps[4], &resolver).Convert(HKEY_CURRENT_USER, &operation));
  EXPECT_EQ(nullptr, operation);
  // Row 4 is the deletion row, so under the machine hive it gives an operation.
  EXPECT_TRUE(RegOpConverter(kProtocolRegOps[4], &resolver).Convert(HKEY_LOCAL_MACHINE, &operation));
  EXPECT_NE(nullptr, operation);
  EXPECT_TRUE(RegOpConverter(kProtocolRegOps[5], &resolver).Convert(HKEY_LOCAL_MACHINE, &operation));
  // Row 5 applies only to the user hive. The earlier operation would still be there if Convert did
  // not reset the slot.
  EXPECT_EQ(nullptr, operation);  // the slot is reset first

  // Minimum stream 5 is above every named stream id (1 to 4), so the row never applies.
  const RegOp later_stream = {L"k", nullptr, REG_SZ, RegOpText(L"x"), 1, kRegOpAnyHive, 5, 0, 0};
  EXPECT_TRUE(RegOpConverter(later_stream, &resolver).Convert(HKEY_CURRENT_USER, &operation));
  EXPECT_EQ(nullptr, operation);

  // Type 7 is neither a Windows type the switch handles nor a deletion, so Convert fails.
  const RegOp bad_type = {L"k", nullptr, 7, kRegOpNoData, 1, kRegOpAnyHive, 0, 0, 0};
  EXPECT_FALSE(RegOpConverter(bad_type, &resolver).Convert(HKEY_CURRENT_USER, &operation));
  // The slot is reset even on failure.
  EXPECT_EQ(nullptr, operation);
}

TEST_F(RegOpTableTest, WrittenValuesAreRecordedWithTheirCleanLevel) {
  RecordingResolver resolver;
  const RegOp rows[] = {
      {L"Software\\{Product}", L"Path", REG_SZ, RegOpText(L"{InstallFolder}"), 1, kRegOpAnyHive, 0, 2, 0},
      {L"Software\\{Product}", L"Count", REG_DWORD, RegOpDword(7), 1, kRegOpAnyHive, 0, 0, 0},
      {L"Software\\{Product}", L"Old", kRegOpDeleteValue, kRegOpNoData, 1, kRegOpAnyHive, 0, 1, 0},
      {L"Software\\{Product}\\Gone", nullptr, kRegOpDeleteKey, kRegOpNoData, 1, kRegOpAnyHive, 0, 1, 0},
  };
  // Both deletions run too; they only leave the log untouched.
  ASSERT_TRUE(Apply(rows, std::size(rows), &resolver, HKEY_CURRENT_USER));
  ASSERT_EQ(1u, resolver.hkcu_keys.size());
  const InstallLogRegistryKey& key = resolver.hkcu_keys[0];
  EXPECT_EQ("Software\\Varnu", key.path);
  // Path records level 2 and Count records 0, so the key keeps 2.
  EXPECT_EQ(2, key.clean_level);  // the highest level recorded under the key
  ASSERT_EQ(2u, key.values.size());  // neither deletion is recorded
  EXPECT_EQ("Path", key.values[0].name);
  // Values are kept in the order the rows were applied.
  EXPECT_EQ("Count", key.values[1].name);

  // The same rows under the machine hive: this resolver records nothing there.
  ASSERT_TRUE(Apply(rows, 2, &resolver, HKEY_LOCAL_MACHINE));
  // The user hive's list still holds its single key.
  EXPECT_EQ(1u, resolver.hkcu_keys.size());
}

}  // namespace
