// InstallInfo's registry tables against golden copies written from their definition, row by row and
// field by field, and the registry that applying them produces against what the golden rows say.

#include "desktop/windows/installer/service/install_info_reg_ops.h"

#include <algorithm>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/basic_placeholder_resolver.h"
#include "desktop/windows/installer/service/reg_op_converter.h"
#include "desktop/windows/installer/service/reg_op_owned_keys.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "gtest/gtest.h"

namespace {

constexpr int kXP = 1;
constexpr int kVista = 3;
constexpr uint32_t kAny = 0;
constexpr uint32_t kHkcu = 0x80000001;
constexpr uint32_t kHklm = 0x80000002;

// One row as the table's definition lists it; a null value name is the default value ("-"), a null
// text no data.
struct GoldenRow {
  const wchar_t* key;
  const wchar_t* value_name;
  int type;
  const wchar_t* text;
  DWORD dword;
  int min_windows;
  uint32_t hive;
  int min_stream;
  int clean;
  REGSAM extra;
};

const GoldenRow kGoldenProgId[] = {
    {L"Software\\Classes\\{Product}{Stream}", L"FriendlyTypeName", 1, L"{Product} Web Document", 0,
     kXP, kAny, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}", L"URL Protocol", 1, L"", 0, kXP, kAny, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\DefaultIcon", nullptr, 1,
     L"{InstallFolder}\\Launcher.exe,0", 0, kXP, kAny, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\command", nullptr, 1,
     L"\"{InstallFolder}\\Launcher.exe\" -noautoupdate -- \"%1\"", 0, kXP, kAny, 0, 2, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec", nullptr, -2, nullptr, 0, kXP,
     kHklm, 0, 0, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec", nullptr, 1, L"", 0, kXP, kHkcu,
     0, 2, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec\\Application", nullptr, 1, L"", 0,
     kXP, kHkcu, 0, 1, 0},
    {L"Software\\Classes\\{Product}{Stream}\\shell\\open\\ddeexec\\Topic", nullptr, 1, L"", 0, kXP,
     kHkcu, 0, 1, 0},
};

const GoldenRow kGoldenProtocol[] = {
    {L"Software\\Classes\\{Protocol}", L"EditFlags", 4, nullptr, 2, kXP, kAny, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}", L"URL Protocol", 1, L"", 0, kXP, kAny, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\DefaultIcon", nullptr, 1, L"{InstallFolder}\\Launcher.exe,0",
     0, kXP, kAny, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\command", nullptr, 1,
     L"\"{InstallFolder}\\launcher.exe\" -noautoupdate -- \"%1\"", 0, kXP, kAny, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr, -2, nullptr, 0, kXP, kHklm, 0,
     0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec", nullptr, 1, L"", 0, kXP, kHkcu, 0, 0,
     0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Application", nullptr, 1, L"", 0, kXP,
     kHkcu, 0, 0, 0},
    {L"Software\\Classes\\{Protocol}\\shell\\open\\ddeexec\\Topic", nullptr, 1, L"", 0, kXP, kHkcu,
     0, 0, 0},
    {L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\{Protocol}\\UserChoice",
     L"Progid", -1, nullptr, 0, kVista, kHkcu, 0, 0, 0},
};

const GoldenRow kGoldenExtension[] = {
    {L"Software\\Classes\\{Extension}", nullptr, 1, L"{Product}{Stream}", 0, kXP, kAny, 0, 0, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\{Extension}\\UserChoice",
     L"Progid", -1, nullptr, 0, kVista, kHkcu, 0, 0, 0},
};

const GoldenRow kGoldenStartMenuInternet[] = {
    {L"Software\\Clients\\StartMenuInternet", nullptr, 1, L"{Product}{Stream}", 0, kXP, kAny, 0, 0,
     0},
};

struct Table {
  const char* name;
  std::span<const RegOp> rows;
  std::span<const GoldenRow> golden;
  // The subjects the table is applied for.
  std::vector<std::wstring> subjects;
};

std::vector<Table> Tables() {
  return {
      {"kProgIdRegOps", kProgIdRegOps, kGoldenProgId, {L""}},
      {"kProtocolRegOps", kProtocolRegOps, kGoldenProtocol, {L"http", L"mailto"}},
      {"kExtensionRegOps", kExtensionRegOps, kGoldenExtension, {L".html", L".vndownload"}},
      {"kStartMenuInternetRegOp", kStartMenuInternetRegOp, kGoldenStartMenuInternet, {L""}},
  };
}

std::wstring OrEmpty(const wchar_t* text) {
  return text ? text : L"";
}

TEST(InstallInfoRegOpsTest, TablesHoldTheGoldenRows) {
  for (const Table& table : Tables()) {
    SCOPED_TRACE(table.name);
    ASSERT_EQ(table.golden.size(), table.rows.size());
    for (size_t i = 0; i < table.rows.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i + 1);
      const RegOp& row = table.rows[i];
      const GoldenRow& golden = table.golden[i];
      EXPECT_EQ(std::wstring(golden.key), OrEmpty(row.key));
      EXPECT_EQ(OrEmpty(golden.value_name), OrEmpty(row.value_name));
      EXPECT_EQ(golden.type, row.type);
      if (golden.type == REG_SZ) {
        EXPECT_EQ(OrEmpty(golden.text), OrEmpty(row.data.text));
      } else {
        EXPECT_EQ(nullptr, row.data.text);
      }
      EXPECT_EQ(golden.dword, row.data.dword);
      EXPECT_EQ(nullptr, row.data.binary);
      EXPECT_EQ(golden.min_windows, row.min_windows_version);
      EXPECT_EQ(golden.hive, row.hive_filter);
      EXPECT_EQ(golden.min_stream, row.min_stream);
      EXPECT_EQ(golden.clean, row.clean_level);
      EXPECT_EQ(golden.extra, row.extra_access);
    }
  }
}

// The test build: product Varnu, stream Stable.
std::string Expand(const wchar_t* text, const std::wstring& subject, const std::wstring& folder) {
  std::wstring result = OrEmpty(text);
  const std::pair<std::wstring, std::wstring> kValues[] = {
      {L"{Product}", L"Varnu"},     {L"{Stream}", L"Stable"},     {L"{InstallFolder}", folder},
      {L"{Protocol}", subject},     {L"{Extension}", subject},
  };
  for (const auto& [placeholder, value] : kValues) {
    for (size_t pos = result.find(placeholder); pos != std::wstring::npos;
         pos = result.find(placeholder, pos + value.size())) {
      result.replace(pos, placeholder.size(), value);
    }
  }
  return base::WideToUTF8(result);
}

std::string ValuePrefix(const std::string& key, const std::wstring& value_name) {
  return key + "|" + base::WideToUTF8(value_name) + "|";
}

std::set<std::string> ValueLines(const std::vector<std::string>& dump) {
  std::set<std::string> lines;
  for (const std::string& line : dump) {
    if (line.find('|') != std::string::npos)
      lines.insert(line);
  }
  return lines;
}

// Applying each table for each hive, under Windows XP and Windows 7, leaves exactly what the golden
// rows say: their values written (empty texts without even a terminator), the ddeexec key deleted
// only under HKLM, the user's choice deleted only from Vista on, everything else untouched.
TEST(InstallInfoRegOpsTest, TablesWriteTheGoldenValues) {
  const std::wstring folder = L"C:\\Program Files\\Varnu {Stream}";
  for (base::win::Version version : {base::win::Version::XP, base::win::Version::WIN7}) {
    base::win::ScopedWindowsVersionOverride windows(version);
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const Table& table : Tables()) {
        for (const std::wstring& subject : table.subjects) {
          SCOPED_TRACE(testing::Message() << table.name << " " << base::WideToUTF8(subject)
                                          << " Windows " << static_cast<int>(version)
                                          << (hive == HKEY_CURRENT_USER ? " HKCU" : " HKLM"));
          base::test::RegistryOverride registry;
          ASSERT_TRUE(registry.Override(hive));
          ASSERT_TRUE(base::win::RegKey(hive, L"Software", KEY_ALL_ACCESS).Valid());
          // What the deletion rows find: a stale ddeexec key and the user's choice.
          for (const GoldenRow& row : table.golden) {
            if (row.type >= 0)
              continue;
            base::win::RegKey key(hive, base::UTF8ToWide(Expand(row.key, subject, folder)).c_str(),
                                  KEY_ALL_ACCESS);
            ASSERT_EQ(ERROR_SUCCESS,
                      key.WriteValue(row.type == -2 ? L"stale" : row.value_name, L"OtherURL"));
          }
          std::set<std::string> expected = ValueLines(registry.Dump(hive));

          BasicPlaceholderResolver resolver(subject, folder);
          Transaction transaction;
          for (const RegOp& row : table.rows) {
            std::unique_ptr<Operation> operation;
            ASSERT_TRUE(RegOpConverter(row, &resolver).Convert(hive, &operation));
            if (operation) {
              ASSERT_TRUE(transaction.Execute(std::move(operation)));
            }
          }

          const uint32_t hive_id = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(hive));
          for (const GoldenRow& row : table.golden) {
            if (static_cast<int>(version) < row.min_windows || (row.hive && row.hive != hive_id))
              continue;
            const std::string key = Expand(row.key, subject, folder);
            const std::string prefix = ValuePrefix(key, OrEmpty(row.value_name));
            std::erase_if(expected, [&](const std::string& line) {
              return row.type == -2 ? line.rfind(key + "|", 0) == 0 || line.rfind(key + "\\", 0) == 0
                                    : line.rfind(prefix, 0) == 0;
            });
            if (row.type == REG_SZ) {
              const std::string text = Expand(row.text, subject, folder);
              expected.insert(prefix + "REG_SZ|" + text + (text.empty() ? "" : "\\0"));
            } else if (row.type == REG_DWORD) {
              char hex[16];
              std::snprintf(hex, sizeof(hex), "%02x000000", static_cast<unsigned>(row.dword));
              expected.insert(prefix + "REG_DWORD|" + hex);
            }
          }
          EXPECT_EQ(expected, ValueLines(registry.Dump(hive)));
        }
      }
    }
  }
}

// An installation may later remove, by its install log, only what the tables write: every value of
// these tables, for each file type and protocol that the browser registers, lies within the
// product's keys at the clean level of its row.
// InstallInfo's registrations are never recorded in an install log; the ProgID rows are the same
// as the installer's recorded rows, so a log may remove them. The other tables' values (the
// protocols' and file types' classes, the Start-menu browser) are shared with other programs, and
// a log that names them is refused.
TEST(InstallInfoRegOpsTest, OnlyTheProgIdRowsMayBeRemovedThroughALog) {
  const RegKeyNames names =
      GetRegKeyNames(base::FilePath(L"C:\\Program Files\\Varnu"), L"1.2.3.4");
  const wchar_t* const kProtocols[] = {L"http", L"https", L"ftp", L"mailto"};
  const wchar_t* const kExtensions[] = {L".crx", L".htm",   L".html", L".nex",  L".vndownload",
                                        L".pdf", L".shtml", L".xht",  L".xhtml"};
  for (const Table& table : Tables()) {
    std::vector<std::wstring> subjects = {L""};
    if (table.golden.data() == kGoldenProtocol)
      subjects.assign(std::begin(kProtocols), std::end(kProtocols));
    if (table.golden.data() == kGoldenExtension)
      subjects.assign(std::begin(kExtensions), std::end(kExtensions));
    const bool recorded_by_the_installer = table.golden.data() == kGoldenProgId;
    for (const std::wstring& subject : subjects) {
      for (const GoldenRow& row : table.golden) {
        if (row.type < 0)
          continue;
        const std::string key = Expand(row.key, subject, L"C:\\Program Files\\Varnu");
        SCOPED_TRACE(key);
        const std::vector<std::wstring> values = {OrEmpty(row.value_name)};
        EXPECT_EQ(recorded_by_the_installer,
                  IsOwnedRegistryEntry(base::UTF8ToWide(key), row.clean, values, names));
      }
    }
  }
}

}  // namespace
