// The registry steps of a whole Installer run, against the rows an installation must write, in a
// private registry.

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerTest;
using installer_test::RunOutcome;
using Lines = std::vector<std::string>;

constexpr HKEY kAnyHive = nullptr;

// One row that an installation writes, as the table of the registry step gives it for the test
// build (product Varnu, stream Stable, executable varnu.exe, company Varnu Software), with "{I}"
// for the install folder, "{V}" for the version and "{U}" for the Uninstall key's suffix.
struct GoldenRow {
  const char* key;
  const char* name;
  const char* type;
  const char* data;
  int clean;
  HKEY hive = kAnyHive;
  bool vista = false;
};

#define PROG_ID "Software\\Classes\\VarnuStable"
#define CLIENT "Software\\Clients\\StartMenuInternet\\VarnuStable"
#define LAUNCHER "{I}\\Launcher.exe"
#define UNINSTALL "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu {V}{U}"

const GoldenRow kGoldenRows[] = {
    {PROG_ID, "FriendlyTypeName", "REG_SZ", "Varnu Web Document", 1},
    {PROG_ID, "URL Protocol", "REG_SZ", "", 1},
    {PROG_ID "\\DefaultIcon", "", "REG_SZ", LAUNCHER ",0", 1},
    {PROG_ID "\\shell\\open\\command", "", "REG_SZ",
     "\"" LAUNCHER "\" -noautoupdate -- \"%1\"", 2},
    // Row 4 deletes "ddeexec" in the machine's hive and writes nothing.
    {PROG_ID "\\shell\\open\\ddeexec", "", "REG_SZ", "", 2, HKEY_CURRENT_USER},
    {PROG_ID "\\shell\\open\\ddeexec\\Application", "", "REG_SZ", "", 1, HKEY_CURRENT_USER},
    {PROG_ID "\\shell\\open\\ddeexec\\Topic", "", "REG_SZ", "", 1, HKEY_CURRENT_USER},
    {"Software\\Classes\\.vnx", "", "REG_SZ", "VarnuStable.Extension", 1},
    {"Software\\Classes\\.vnx\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 1},
    {"Software\\Classes\\.vndownload\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.htm\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.html\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.pdf\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.shtml\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.xht\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\.xhtml\\OpenWithProgIDs", "VarnuStable", "REG_NONE", nullptr, 0},
    {"Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command", "", "REG_SZ",
     "\"" LAUNCHER "\" \"%1\"", 4},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", "", "REG_SZ",
     "\"" LAUNCHER "\"", 0},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", "Path", "REG_SZ",
     "\"{I}\"", 0},
    {"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
     "Assistant\\Persisted",
     LAUNCHER, "REG_DWORD", "#20000000", 0, kAnyHive, true},
    {"Software\\RegisteredApplications", "Varnu Stable", "REG_SZ", CLIENT "\\Capabilities", 0,
     kAnyHive, true},
    {CLIENT, "", "REG_SZ", "Varnu Stable", 1},
    {CLIENT "\\DefaultIcon", "", "REG_SZ", LAUNCHER ",0", 1},
    {CLIENT "\\InstallInfo", "ShowIconsCommand", "REG_SZ", "\"" LAUNCHER "\" --showicons", 1},
    {CLIENT "\\InstallInfo", "HideIconsCommand", "REG_SZ", "\"" LAUNCHER "\" --hideicons", 1},
    {CLIENT "\\InstallInfo", "ReinstallCommand", "REG_SZ",
     "\"" LAUNCHER "\" --makedefaultbrowser", 1},
    {CLIENT "\\InstallInfo", "IconsVisible", "REG_DWORD", "#01000000", 1},
    {CLIENT "\\shell\\open\\command", "", "REG_SZ", "\"" LAUNCHER "\"", 2},
    {CLIENT "\\Capabilities", "ApplicationDescription", "REG_SZ", "Do more on the web", 1,
     kAnyHive, true},
    {CLIENT "\\Capabilities", "ApplicationIcon", "REG_SZ", "\"" LAUNCHER "\",0", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities", "ApplicationName", "REG_SZ", "Varnu Stable", 1, kAnyHive, true},
    {CLIENT "\\Capabilities\\FileAssociations", ".crx", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".htm", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".html", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".nex", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".vndownload", "REG_SZ", "VarnuStable", 1,
     kAnyHive, true},
    {CLIENT "\\Capabilities\\FileAssociations", ".pdf", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".shtml", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".xht", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\FileAssociations", ".xhtml", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\Startmenu", "StartMenuInternet", "REG_SZ", "VarnuStable", 1,
     kAnyHive, true},
    {CLIENT "\\Capabilities\\UrlAssociations", "http", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\UrlAssociations", "https", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\UrlAssociations", "ftp", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {CLIENT "\\Capabilities\\UrlAssociations", "mailto", "REG_SZ", "VarnuStable", 1, kAnyHive,
     true},
    {UNINSTALL, "DisplayName", "REG_SZ", "Varnu Stable {V}", 1},
    {UNINSTALL, "DisplayIcon", "REG_SZ", "\"" LAUNCHER "\",0", 1},
    {UNINSTALL, "DisplayVersion", "REG_SZ", "{V}", 1},
    {UNINSTALL, "HelpLink", "REG_SZ", "https://help.varnu.example/", 1},
    {UNINSTALL, "InstallLocation", "REG_SZ", "{I}", 1},
    {UNINSTALL, "NoModify", "REG_DWORD", "#01000000", 1},
    {UNINSTALL, "NoRepair", "REG_DWORD", "#01000000", 1},
    {UNINSTALL, "Publisher", "REG_SZ", "Varnu Software", 1},
    {UNINSTALL, "UninstallString", "REG_SZ", "\"" LAUNCHER "\" /uninstall", 1},
    {UNINSTALL, "URLInfoAbout", "REG_SZ", "https://www.varnu.example/", 1},
    {UNINSTALL, "URLUpdateInfo", "REG_SZ", "https://www.varnu.example/download", 1},
};

#undef PROG_ID
#undef CLIENT
#undef LAUNCHER
#undef UNINSTALL

std::string Fill(std::string text, const std::string& folder, const std::string& suffix) {
  base::ReplaceSubstringsAfterOffset(&text, 0, "{I}", folder);
  base::ReplaceSubstringsAfterOffset(&text, 0, "{V}", ProductInfo::GetVersion());
  base::ReplaceSubstringsAfterOffset(&text, 0, "{U}", suffix);
  return text;
}

// The rows for |hive|, as RegistryOverride::Dump shows values: "key|name|TYPE|data", texts with
// their stored terminator ("\0"), other data in hex.
Lines GoldenValues(HKEY hive, bool xp, const base::FilePath& folder,
                   const std::string& suffix = "") {
  Lines lines;
  const std::string install = base::WideToUTF8(folder.value());
  for (const GoldenRow& row : kGoldenRows) {
    if ((row.hive && row.hive != hive) || (xp && row.vista))
      continue;
    std::string data;
    if (row.data && row.data[0] == '#')
      data = row.data + 1;
    else if (row.data && row.data[0])
      data = Fill(row.data, install, suffix) + "\\0";
    lines.push_back(Fill(row.key, install, suffix) + "|" + Fill(row.name, install, suffix) + "|" +
                    row.type + "|" + data);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The keys of the install log for |hive|: "clean path: value, value".
Lines GoldenLogKeys(HKEY hive, bool xp, const base::FilePath& folder) {
  Lines keys;
  std::vector<int> levels;
  const std::string install = base::WideToUTF8(folder.value());
  for (const GoldenRow& row : kGoldenRows) {
    if ((row.hive && row.hive != hive) || (xp && row.vista))
      continue;
    const std::string path = Fill(row.key, install, "");
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const std::string& key) { return key.rfind(path + ":", 0) == 0; });
    if (it == keys.end()) {
      keys.push_back(path + ":");
      levels.push_back(row.clean);
      it = keys.end() - 1;
    }
    const size_t index = static_cast<size_t>(it - keys.begin());
    levels[index] = std::max(levels[index], row.clean);
    *it += " " + Fill(row.name, install, "");
  }
  for (size_t i = 0; i < keys.size(); ++i)
    keys[i] = std::to_string(levels[i]) + " " + keys[i];
  return keys;
}

Lines LogKeys(const std::vector<InstallLogRegistryKey>& keys) {
  Lines lines;
  for (const InstallLogRegistryKey& key : keys) {
    std::string line = std::to_string(key.clean_level) + " " + key.path + ":";
    for (const InstallLogRegistryValue& value : key.values)
      line += " " + value.name;
    lines.push_back(line);
  }
  return lines;
}

class InstallerRegistryTest : public InstallerTest {
 protected:
  // The values of |hive| that are not in |before|.
  Lines NewValues(HKEY hive, const Lines& before) const {
    Lines added;
    for (const std::string& line : registry_.Dump(hive)) {
      if (line.find('|') != std::string::npos &&
          std::find(before.begin(), before.end(), line) == before.end()) {
        added.push_back(line);
      }
    }
    return added;
  }

  // The Uninstall entries of this product and version in the user's hive, each as
  // "<suffix>: <install location>" ("-" when it has none), sorted.
  static Lines UninstallEntries() {
    const std::wstring root = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::wstring prefix = L"Varnu " + base::UTF8ToWide(ProductInfo::GetVersion());
    Lines entries;
    base::win::RegKey root_key(HKEY_CURRENT_USER, root.c_str(), KEY_READ);
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD length = static_cast<DWORD>(std::size(name));
      if (::RegEnumKeyExW(root_key.Handle(), i, name, &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
        break;
      }
      const std::wstring entry(name, length);
      if (entry.rfind(prefix, 0) != 0) {
        entries.push_back("another product's: " + base::WideToUTF8(entry));
        continue;
      }
      std::wstring location;
      const bool has_location =
          base::win::RegKey(HKEY_CURRENT_USER, (root + L"\\" + entry).c_str(), KEY_READ)
              .ReadValue(L"InstallLocation", &location) == ERROR_SUCCESS;
      entries.push_back(base::WideToUTF8(entry.substr(prefix.size())) + ": " +
                        (has_location ? base::WideToUTF8(location) : "-"));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  std::string LastInstallPath(const base::FilePath& folder) const {
    return "Software\\Varnu Software|Last Stable Install Path|REG_SZ|" +
           base::WideToUTF8(folder.value()) + "\\\\0";
  }
};

// The default browser's own registration, which the finalisation adds, is left out: these tests
// see the rows of the installer's table alone.
TEST_F(InstallerRegistryTest, APerUserInstallationWritesItsRowsAndRecordsThem) {
  SetSwitches(L"--setdefaultbrowser=0");
  const Lines before = registry_.Dump(HKEY_CURRENT_USER);
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);

  Lines expected = GoldenValues(HKEY_CURRENT_USER, false, install_folder_);
  expected.push_back(LastInstallPath(install_folder_));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, NewValues(HKEY_CURRENT_USER, before));
  EXPECT_EQ(Lines{}, NewValues(HKEY_LOCAL_MACHINE, registry_.Dump(HKEY_LOCAL_MACHINE)));
  EXPECT_EQ(GoldenLogKeys(HKEY_CURRENT_USER, false, install_folder_),
            LogKeys(outcome.install_log.hkcu_keys));
  EXPECT_TRUE(outcome.install_log.hklm_keys.empty());
}

TEST_F(InstallerRegistryTest, APerMachineInstallationWritesTheMachineRows) {
  admin_ = true;
  SetSwitches(L"--allusers=1 --setdefaultbrowser=0");
  // Left by another program: removed by row 4.
  ASSERT_TRUE(base::win::RegKey(HKEY_LOCAL_MACHINE,
                                L"Software\\Classes\\VarnuStable\\shell\\open\\ddeexec\\Topic",
                                KEY_ALL_ACCESS)
                  .WriteValue(L"", L"stale") == ERROR_SUCCESS);
  Settings* settings = MakeSettings();
  const Lines before_user = registry_.Dump(HKEY_CURRENT_USER);
  const Lines before_machine = registry_.Dump(HKEY_LOCAL_MACHINE);
  const RunOutcome outcome = RunInstaller(settings);
  ASSERT_TRUE(outcome.succeeded);

  EXPECT_EQ(GoldenValues(HKEY_LOCAL_MACHINE, false, install_folder_),
            NewValues(HKEY_LOCAL_MACHINE, before_machine));
  EXPECT_FALSE(base::win::RegKey().Open(HKEY_LOCAL_MACHINE,
                                        L"Software\\Classes\\VarnuStable\\shell\\open\\ddeexec",
                                        KEY_READ) == ERROR_SUCCESS);
  // The last install path is the user's.
  EXPECT_EQ(Lines{LastInstallPath(install_folder_)}, NewValues(HKEY_CURRENT_USER, before_user));
  EXPECT_EQ(GoldenLogKeys(HKEY_LOCAL_MACHINE, false, install_folder_),
            LogKeys(outcome.install_log.hklm_keys));
  EXPECT_TRUE(outcome.install_log.hkcu_keys.empty());
}

TEST_F(InstallerRegistryTest, WindowsXpHasNoVistaRows) {
  const base::win::ScopedWindowsVersionOverride xp(base::win::Version::XP);
  SetSwitches(L"--setdefaultbrowser=0");
  const Lines before = registry_.Dump(HKEY_CURRENT_USER);
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  Lines expected = GoldenValues(HKEY_CURRENT_USER, true, install_folder_);
  expected.push_back(LastInstallPath(install_folder_));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, NewValues(HKEY_CURRENT_USER, before));
  EXPECT_EQ(GoldenLogKeys(HKEY_CURRENT_USER, true, install_folder_),
            LogKeys(outcome.install_log.hkcu_keys));
}

TEST_F(InstallerRegistryTest, ACopyOnlyInstallationWritesNoRegistryValue) {
  SetSwitches(L"--copyonly=1");
  const Lines before = registry_.Dump(HKEY_CURRENT_USER);
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_TRUE(outcome.install_log.copy_only);
  EXPECT_EQ(Lines{}, NewValues(HKEY_CURRENT_USER, before));
  EXPECT_EQ(Lines{}, NewValues(HKEY_LOCAL_MACHINE, registry_.Dump(HKEY_LOCAL_MACHINE)));
}

// Another installation of the same product and version keeps its Uninstall entry: the new one
// takes the first free suffix in the hive it writes.
TEST_F(InstallerRegistryTest, TheUninstallEntryTakesTheFirstFreeSuffixOfItsHive) {
  const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                                 base::UTF8ToWide(ProductInfo::GetVersion());
  for (const std::wstring& taken : {uninstall, uninstall + L"1"}) {
    ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, taken.c_str(), KEY_ALL_ACCESS)
                                 .WriteValue(L"DisplayName", L"Another installation"));
  }
  // In the machine's hive: no concern of a per-user installation.
  ASSERT_TRUE(base::win::RegKey(HKEY_LOCAL_MACHINE, (uninstall + L"2").c_str(), KEY_ALL_ACCESS)
                  .Valid());
  SetSwitches(L"--setdefaultbrowser=0");
  const Lines before = registry_.Dump(HKEY_CURRENT_USER);
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  Lines expected = GoldenValues(HKEY_CURRENT_USER, false, install_folder_, "2");
  expected.push_back(LastInstallPath(install_folder_));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, NewValues(HKEY_CURRENT_USER, before));
}

// A run killed after it registered and before its install log was in place leaves an Uninstall
// entry that no log names. The next run into the same folder takes it over, however the folder is
// spelt there, instead of adding a second entry beside it; entries of other folders and other
// versions keep theirs, and the new one takes the first free suffix as before.
TEST_F(InstallerRegistryTest, AnUninstallEntryLeftForThisFolderIsTakenOver) {
  const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                                 base::UTF8ToWide(ProductInfo::GetVersion());
  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  // "{I}" stands for the case's install folder.
  struct Entry {
    const wchar_t* suffix;
    std::wstring version;
    // Null: no value (a run killed while it wrote the entry's values).
    const wchar_t* location;
  };
  const struct {
    const char* name;
    std::vector<Entry> entries;
    const wchar_t* chosen;
  } kCases[] = {
      {"this folder", {{L"", version, L"{I}"}}, L""},
      {"this folder, in capitals with a trailing separator", {{L"", version, L"{I:upper}\\"}},
       L""},
      {"this folder, with forward slashes", {{L"", version, L"{I:slashes}"}}, L""},
      {"this folder past another folder's entry and a gap",
       {{L"", version, L"C:\\Other\\Varnu"}, {L"2", version, L"{I}"}},
       L"2"},
      {"another folder", {{L"", version, L"C:\\Other\\Varnu"}}, L"1"},
      {"the folder above", {{L"", version, L"{I:parent}"}}, L"1"},
      {"a folder below", {{L"", version, L"{I}\\Varnu"}}, L"1"},
      {"the folder's name alone", {{L"", version, L"{I:name}"}}, L"1"},
      // "Varnu <version>" + "1" is also the entry of version "<version>1" without a suffix.
      {"this folder, another version under the same key",
       {{L"", version, L"C:\\Other\\Varnu"}, {L"1", version + L"1", L"{I}"}},
       L"2"},
      {"this folder, no location", {{L"", version, nullptr}}, L"1"},
  };
  SetSwitches(L"--setdefaultbrowser=0");
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const base::FilePath folder = root().Append(L"Install " + std::to_wstring(index++));
    const auto fill = [&](const wchar_t* text) {
      std::wstring filled = text;
      std::wstring upper = folder.value();
      for (wchar_t& ch : upper)
        ch = static_cast<wchar_t>(::towupper(ch));
      std::wstring slashes = folder.value();
      std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
      base::ReplaceSubstringsAfterOffset(&filled, 0, L"{I:upper}", upper);
      base::ReplaceSubstringsAfterOffset(&filled, 0, L"{I:slashes}", slashes);
      base::ReplaceSubstringsAfterOffset(&filled, 0, L"{I:parent}", folder.DirName().value());
      base::ReplaceSubstringsAfterOffset(&filled, 0, L"{I:name}", folder.BaseName().value());
      base::ReplaceSubstringsAfterOffset(&filled, 0, L"{I}", folder.value());
      return filled;
    };
    base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion",
                      KEY_ALL_ACCESS)
        .DeleteKey(L"Uninstall");
    // Each entry as "<suffix>: <location>", as the run must leave it.
    Lines expected;
    for (const Entry& entry : c.entries) {
      base::win::RegKey key(HKEY_CURRENT_USER, (uninstall + entry.suffix).c_str(), KEY_ALL_ACCESS);
      ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"DisplayVersion", entry.version.c_str()));
      if (entry.location) {
        ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"InstallLocation", fill(entry.location).c_str()));
      }
      if (std::wstring(entry.suffix) != c.chosen) {
        expected.push_back(base::WideToUTF8(entry.suffix) + ": " +
                           (entry.location ? base::WideToUTF8(fill(entry.location)) : "-"));
      }
    }
    expected.push_back(base::WideToUTF8(c.chosen) + ": " + base::WideToUTF8(folder.value()));
    std::sort(expected.begin(), expected.end());

    const RunOutcome outcome = RunInstaller(MakeSettings(folder));
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(expected, UninstallEntries());
    // The install log names the entry, so that the uninstallation removes it.
    const std::string logged = base::WideToUTF8(uninstall + c.chosen);
    EXPECT_TRUE(std::any_of(outcome.install_log.hkcu_keys.begin(),
                            outcome.install_log.hkcu_keys.end(),
                            [&](const InstallLogRegistryKey& key) {
                              return key.path == logged && key.clean_level == 1;
                            }))
        << logged;
  }
}

// A run that takes over the entry that a killed run left and then fails gives it back as it was:
// the rollback restores the values it replaced and removes those it added, and never deletes the
// entry, which is still the only one of the files that the killed run left.
TEST_F(InstallerRegistryTest, ARunThatFailsAfterTakingOverAnEntryGivesItBackAsItWas) {
  const std::wstring entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                             base::UTF8ToWide(ProductInfo::GetVersion());
  SetSwitches(L"--setdefaultbrowser=0");
  {
    base::win::RegKey key(HKEY_CURRENT_USER, entry.c_str(), KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS,
              key.WriteValue(L"DisplayVersion", base::UTF8ToWide(ProductInfo::GetVersion()).c_str()));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"InstallLocation", install_folder_.value().c_str()));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"UninstallString", L"the killed run's"));
  }
  const std::wstring before = transactions_test::SnapshotRegistry(HKEY_CURRENT_USER, entry);
  bool taken_over = false;
  const RunOutcome outcome =
      RunInstaller(MakeSettings(install_folder_), [&](Installer* installer, const std::string& call) {
        std::wstring name;
        if (!taken_over && call == "OnStep" &&
            base::win::RegKey(HKEY_CURRENT_USER, entry.c_str(), KEY_READ)
                    .ReadValue(L"DisplayName", &name) == ERROR_SUCCESS) {
          taken_over = true;
          installer->Cancel();
        }
      });
  ASSERT_TRUE(taken_over) << "the run never wrote the entry";
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(before, transactions_test::SnapshotRegistry(HKEY_CURRENT_USER, entry));
}

// An upgrade killed after it registered leaves the entry of the version it installs, with this
// folder, while the install log still names the earlier version (whose entry it had removed). The
// next upgrade takes that entry over.
TEST_F(InstallerRegistryTest, AnUpgradeTakesOverTheEntryThatAKilledUpgradeLeft) {
  InstallLog log = InstallPackage(install_folder_, L"--setdefaultbrowser=0");
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu ";
  const std::string entry = uninstall + ProductInfo::GetVersion();
  // The earlier version's log, still in place.
  log.version = "4.0.0.1";
  int renamed = 0;
  for (InstallLogRegistryKey& key : log.hkcu_keys) {
    if (key.path == entry) {
      key.path = uninstall + log.version;
      ++renamed;
    }
  }
  ASSERT_EQ(1, renamed);
  ASSERT_TRUE(
      InstallLogWriter().WriteToFile(log, install_folder_.Append(L"installation_status.xml")));
  const Lines killed_upgrade = {": " + base::WideToUTF8(install_folder_.value())};
  ASSERT_EQ(killed_upgrade, UninstallEntries());

  Settings* settings = MakeSettings();
  ASSERT_EQ(Settings::Operation::UPGRADE, settings->operation());
  const RunOutcome upgrade = RunInstaller(settings);
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_EQ(killed_upgrade, UninstallEntries());
}

TEST_F(InstallerRegistryTest, TheHiddenEntryFeatureAddsSystemComponent) {
  const char kFeature[] = "installer-hide-from-program-and-features";
  GetFeatureRegistry()->AddFeature(kFeature, false, true);
  auto set_feature = [&](const char* state) {
    GetFeatureRegistry()->ApplyReader(CommandLineFeatureReader(base::CommandLine::FromString(
        L"x.exe --with-feature:" + base::UTF8ToWide(kFeature) + L"=" + base::UTF8ToWide(state))));
  };
  set_feature("on");
  const RunOutcome outcome = RunInstaller(MakeSettings());
  set_feature("off");
  ASSERT_TRUE(outcome.succeeded);
  const std::string line = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu " +
                           ProductInfo::GetVersion() + "|SystemComponent|REG_DWORD|01000000";
  const Lines dump = registry_.Dump(HKEY_CURRENT_USER);
  EXPECT_NE(dump.end(), std::find(dump.begin(), dump.end(), line));
}

TEST_F(InstallerRegistryTest, AnUpgradeReplacesTheRegistrationAndAnUninstallationRemovesIt) {
  const Lines before = registry_.Dump(HKEY_CURRENT_USER);
  InstallPackage(install_folder_, L"--setdefaultbrowser=0");
  // What the upgrade's clean-up takes away with the keys it owns, and what it leaves to others.
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable", KEY_ALL_ACCESS)
                .WriteValue(L"Stale", L"from an older version"));
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER,
                                             L"Software\\Classes\\.htm\\OpenWithProgIDs",
                                             KEY_ALL_ACCESS)
                               .WriteValue(L"OtherBrowser", L""));
  const std::string other_browser =
      "Software\\Classes\\.htm\\OpenWithProgIDs|OtherBrowser|REG_SZ|\\0";

  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  Lines expected = GoldenValues(HKEY_CURRENT_USER, false, install_folder_);
  expected.push_back(LastInstallPath(install_folder_));
  expected.push_back(other_browser);
  std::sort(expected.begin(), expected.end());
  // The Uninstall entry of the upgraded installation was removed first: the new one has no suffix.
  EXPECT_EQ(expected, NewValues(HKEY_CURRENT_USER, before));

  ASSERT_TRUE(InstallLogWriter().WriteToFile(upgrade.install_log,
                                             install_folder_.Append(L"installation_status.xml")));
  ASSERT_TRUE(RunInstaller(MakeSettings(install_folder_, {.uninstall = true})).succeeded);
  // The last install path is no row of the log; the other browser's value stays.
  Lines left = {LastInstallPath(install_folder_), other_browser};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, NewValues(HKEY_CURRENT_USER, before));
}

}  // namespace
