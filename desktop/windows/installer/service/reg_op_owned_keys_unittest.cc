/*
 * Tests IsOwnedRegistryEntry with names built for the test build. The accepting cases follow what
 * the installer's table records. The refusing cases are keys, levels and values that the owned-key
 * list does not cover. Further cases check that key paths compare without regard to case, and that
 * the numbered Uninstall entry is accepted only when the version is digits and dots.
 */
#include "desktop/windows/installer/service/reg_op_owned_keys.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// The test build's branding: product Varnu, stream Stable, executable varnu.exe, company "Varnu
// Software".
constexpr wchar_t kInstallFolder[] = L"C:\\Program Files\\Varnu";
// The version is digits and dots, so the numbered Uninstall row is taken into account.
constexpr wchar_t kVersion[] = L"1.2.3.4";

RegKeyNames Names() {
  return GetRegKeyNames(base::FilePath(kInstallFolder), kVersion);
}

// Each name is read from this build, apart from the folder and version passed in.
TEST(RegOpOwnedKeysTest, NamesComeFromTheBuild) {
  const RegKeyNames names = Names();
  EXPECT_EQ(L"Varnu", names.product);
  EXPECT_EQ(L"Stable", names.stream);
  EXPECT_EQ(L"varnu.exe", names.executable);
  EXPECT_EQ(L"Software\\Varnu Software", names.company_registry_key);
  EXPECT_EQ(kInstallFolder, names.install_folder);
  EXPECT_EQ(kVersion, names.version);
}

// Every value that the installer's registry table records, transcribed with the placeholders filled
// for the test build, at the clean level of its row: the uninstaller must be allowed to remove each.
TEST(RegOpOwnedKeysTest, AcceptsEveryRecordedRowOfTheInstallerTable) {
  const std::wstring kProgId = L"Software\\Classes\\VarnuStable";
  const std::wstring kClient = L"Software\\Clients\\StartMenuInternet\\VarnuStable";
  const std::wstring kUninstall =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu 1.2.3.4";
  const struct {
    std::wstring key;
    std::wstring value;
    int clean;
  } kRows[] = {
      {kProgId, L"FriendlyTypeName", 1},
      {kProgId, L"URL Protocol", 1},
      {kProgId + L"\\DefaultIcon", L"", 1},
      {kProgId + L"\\shell\\open\\command", L"", 2},
      {kProgId + L"\\shell\\open\\ddeexec", L"", 2},
      {kProgId + L"\\shell\\open\\ddeexec\\Application", L"", 1},
      {kProgId + L"\\shell\\open\\ddeexec\\Topic", L"", 1},
      {L"Software\\Classes\\.vnx", L"", 1},
      {L"Software\\Classes\\.vnx\\OpenWithProgIDs", L"VarnuStable", 1},
      {L"Software\\Classes\\.vndownload\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.htm\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.html\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.pdf\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.shtml\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.xht\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\.xhtml\\OpenWithProgIDs", L"VarnuStable", 0},
      {L"Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command", L"", 4},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", L"", 0},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", L"Path", 0},
      {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
       L"Assistant\\Persisted",
       L"C:\\Program Files\\Varnu\\Launcher.exe", 0},
      {L"Software\\RegisteredApplications", L"Varnu Stable", 0},
      {kClient, L"", 1},
      {kClient + L"\\DefaultIcon", L"", 1},
      {kClient + L"\\InstallInfo", L"ShowIconsCommand", 1},
      {kClient + L"\\InstallInfo", L"HideIconsCommand", 1},
      {kClient + L"\\InstallInfo", L"ReinstallCommand", 1},
      {kClient + L"\\InstallInfo", L"IconsVisible", 1},
      {kClient + L"\\shell\\open\\command", L"", 2},
      {kClient + L"\\Capabilities", L"ApplicationDescription", 1},
      {kClient + L"\\Capabilities", L"ApplicationIcon", 1},
      {kClient + L"\\Capabilities", L"ApplicationName", 1},
      {kClient + L"\\Capabilities\\FileAssociations", L".crx", 1},
      {kClient + L"\\Capabilities\\FileAssociations", L".xhtml", 1},
      {kClient + L"\\Capabilities\\Startmenu", L"StartMenuInternet", 1},
      {kClient + L"\\Capabilities\\UrlAssociations", L"mailto", 1},
      {kUninstall, L"DisplayName", 1},
      {kUninstall, L"UninstallString", 1},
      {kUninstall + L"2", L"SystemComponent", 1},  // the key of a second installation
      {L"Software\\Varnu Software", L"Last Stable Install Path", 0},
  };
  const RegKeyNames names = Names();
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.key << " | " << row.value << " | " << row.clean);
    const std::vector<std::wstring> values = {row.value};
    // Each row is checked alone, with one value name.
    EXPECT_TRUE(IsOwnedRegistryEntry(row.key, row.clean, values, names));
  }
}

TEST(RegOpOwnedKeysTest, RefusesWhatTheTablesNeverWrite) {
  const std::wstring kProgId = L"Software\\Classes\\VarnuStable";
  const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // In the level cases, "the class at level 2" deletes Software\Classes, above the class. Level 9
  // exceeds the 3 components of the path. Level 5 on the Applications command deletes
  // Software\Classes\Applications, which no kTree row covers. A kValue key is never accepted at
  // level 1 or above. At level 0, every listed value must be owned, so one foreign name refuses
  // the whole entry.
  const struct {
    const char* label;
    std::wstring key;
    int clean;
    std::vector<std::wstring> values;
  } kCases[] = {
      {"a service", L"SYSTEM\\CurrentControlSet\\Services", 1, {}},
      {"a service's key", L"SYSTEM\\CurrentControlSet\\Services\\Tcpip", 1, {}},
      {"the classes' CLSID", L"Software\\Classes\\CLSID", 1, {}},
      {"another vendor", L"Software\\Other Vendor\\Product", 1, {}},
      {"a run value", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, {L"Varnu"}},
      {"the session manager",
       L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
       0,
       {L"PendingFileRenameOperations"}},
      {"a level climbing out of the class", kProgId + L"\\shell\\open\\command", 5, {}},
      {"the class at level 2", kProgId, 2, {}},
      {"the Applications entry one level too far",
       L"Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command",
       5,
       {}},
      {"a level beyond the root", kProgId, 9, {}},
      {"a negative level", kProgId, -1, {}},
      {"a longer name", L"Software\\Classes\\VarnuStableX", 1, {}},
      {"another stream's class", L"Software\\Classes\\VarnuNext", 1, {}},
      {"a shared key deleted", L"Software\\Classes\\.htm\\OpenWithProgIDs", 1, {}},
      {"another class's open-with value",
       L"Software\\Classes\\.htm\\OpenWithProgIDs",
       0,
       {L"VarnuStable", L"OtherProgId"}},
      {"a file type never registered", L"Software\\Classes\\.exe", 0, {L""}},
      {"a protocol never registered", L"Software\\Classes\\gopher", 0, {L"URL Protocol"}},
      // What InstallInfo writes to make the browser the default is never recorded in a log.
      {"a protocol's command", L"Software\\Classes\\http\\shell\\open\\command", 0, {L""}},
      {"a protocol's flags", L"Software\\Classes\\https", 0, {L"EditFlags"}},
      {"a file type's class", L"Software\\Classes\\.htm", 0, {L""}},
      {"the Start-menu browser", L"Software\\Clients\\StartMenuInternet", 0, {L""}},
      {"an open-with entry the table never writes", L"Software\\Classes\\.crx\\OpenWithProgIDs", 0,
       {L"VarnuStable"}},
      {"the x64 install path, only ever deleted", L"Software\\Varnu Software", 0,
       {L"Last Stable Install Path x64"}},
      {"a protocol deleted", L"Software\\Classes\\http", 1, {}},
      {"another value of a protocol", L"Software\\Classes\\http\\shell\\open\\command", 0, {L"x"}},
      {"a protocol's subkey never written", L"Software\\Classes\\http\\shell", 0, {L""}},
      {"another registered application",
       L"Software\\RegisteredApplications",
       0,
       {L"Other Browser"}},
      {"another program's compatibility flag",
       L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
       L"Assistant\\Persisted",
       0,
       {L"C:\\Windows\\system32\\cmd.exe"}},
      {"another program's App Paths", L"Software\\Microsoft\\Windows\\CurrentVersion\\App "
                                      L"Paths\\other.exe", 0, {L""}},
      {"the Uninstall key", kUninstall, 1, {}},
      {"another version's Uninstall entry", kUninstall + L"\\Varnu 9.9.9.9", 1, {}},
      {"another product's Uninstall entry", kUninstall + L"\\Other 1.2.3.4", 1, {}},
      {"an Uninstall entry with a word after the version",
       kUninstall + L"\\Varnu 1.2.3.4 x",
       1,
       {}},
      {"the company key deleted", L"Software\\Varnu Software", 1, {}},
      {"another value of the company key", L"Software\\Varnu Software", 0, {L"Other"}},
      {"another browser's client", L"Software\\Clients\\StartMenuInternet\\Other", 1, {}},
      {"the clients key deleted", L"Software\\Clients\\StartMenuInternet", 1, {}},
      {"an empty component", L"Software\\Classes\\\\VarnuStable", 1, {}},
      {"a leading separator", L"\\Software\\Classes\\VarnuStable", 1, {}},
      {"no key", L"", 0, {}},
  };
  // The names are shared by all cases: product Varnu, stream Stable, version 1.2.3.4.
  const RegKeyNames names = Names();
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.label);
    // An empty component, including one made by a leading separator, refuses the path before any
    // row is compared.
    EXPECT_FALSE(IsOwnedRegistryEntry(test_case.key, test_case.clean, test_case.values, names));
  }
}

// Comparison is ordinal and ignores case. At level 1 any value below the Uninstall kTree key is
// accepted, whatever its name.
TEST(RegOpOwnedKeysTest, KeysCompareWithoutCase) {
  const std::vector<std::wstring> values = {L"urlinfoabout"};
  EXPECT_TRUE(IsOwnedRegistryEntry(
      L"SOFTWARE\\microsoft\\WINDOWS\\currentversion\\uninstall\\VARNU 1.2.3.4", 1, values,
      Names()));
  // ".HTML" matches the expanded ".html" row, and the value name matches "VarnuStable" without
  // regard to case.
  EXPECT_TRUE(IsOwnedRegistryEntry(L"software\\classes\\.HTML\\openwithprogids", 0,
                                   std::vector<std::wstring>{L"varnustable"}, Names()));
}

TEST(RegOpOwnedKeysTest, AnUninstallEntryNeedsAVersion) {
  RegKeyNames names = Names();
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnu ";
  // None of these versions is only digits and dots, so the numbered Uninstall row is dropped
  // entirely.
  for (const wchar_t* version : {L"", L"1.2\\..", L"x"}) {
    SCOPED_TRACE(testing::Message() << base::FilePath(version));
    names.version = version;
    EXPECT_FALSE(IsOwnedRegistryEntry(key + version, 1, {}, names));
    // With the row dropped, even a decimal-suffixed name is refused.
    EXPECT_FALSE(IsOwnedRegistryEntry(key + L"1", 1, {}, names));
  }
}

}  // namespace
