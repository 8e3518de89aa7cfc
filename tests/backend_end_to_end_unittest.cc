// The sample browser package installed, upgraded and uninstalled through the real installer runner
// by the real host as the backend: what the UI side hears, and what each operation leaves on the
// machine, checked against what the installer is meant to write (not against its own tables).

#include <shlobj.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "gtest/gtest.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario_util.h"

namespace {

using backend_scenario::Strings;

base::FilePath KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
    return base::FilePath();
  return base::FilePath(path);
}
using backend_scenario::Summary;
namespace snapshot = machine_snapshot;

constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The files of the sample package (tests/data/sample_package/make_sample_package.sh).
const char* const kPackageFiles[] = {
    "installer.exe",
    "palvert.dll",
    "varnu.exe",
    "resources\\default bookmarks.html",
    "resources\\empty.dat",
    "resources\\locales\\de.pak",
    "resources\\locales\\en-US.pak",
    "resources\\locales\\espa\xC3\xB1ol.pak",
};
const char* const kPackageRootFiles[] = {"varnu.VisualElementsManifest.xml"};

// What an installation of the Varnu edition (stream "Stable", Windows Vista or later) writes into
// the hive of its kind (the user's, or the machine's for all users): the browser's registration and
// its Uninstall entry, row by row. Placeholders: {P} product and stream ("VarnuStable"), {F} the
// install folder, {V} the product version, {U} the Uninstall key.
enum Hive { kAnyHive, kUserOnly, kMachineOnly };
constexpr int kDeleteKey = -2;

struct Row {
  int number;
  const wchar_t* key;
  // Empty: the key's default value.
  const wchar_t* name;
  // A value type, or kDeleteKey: the key must not exist afterwards.
  int type;
  // Text of a REG_SZ value (empty: no data at all); unused otherwise.
  const wchar_t* text;
  DWORD number_data;
  // What the uninstaller removes: 0 the value, n >= 1 the key n - 1 levels up.
  int clean;
  Hive hive = kAnyHive;
};

#define PROG_ID L"Software\\Classes\\{P}"
#define CLIENT L"Software\\Clients\\StartMenuInternet\\{P}"
const Row kRows[] = {
    {0, PROG_ID, L"FriendlyTypeName", REG_SZ, L"Varnu Web Document", 0, 1},
    {1, PROG_ID, L"URL Protocol", REG_SZ, L"", 0, 1},
    {2, PROG_ID L"\\DefaultIcon", L"", REG_SZ, L"{F}\\Launcher.exe,0", 0, 1},
    {3, PROG_ID L"\\shell\\open\\command", L"", REG_SZ,
     L"\"{F}\\Launcher.exe\" -noautoupdate -- \"%1\"", 0, 2},
    {4, PROG_ID L"\\shell\\open\\ddeexec", L"", kDeleteKey, nullptr, 0, 0, kMachineOnly},
    {5, PROG_ID L"\\shell\\open\\ddeexec", L"", REG_SZ, L"", 0, 2, kUserOnly},
    {6, PROG_ID L"\\shell\\open\\ddeexec\\Application", L"", REG_SZ, L"", 0, 1, kUserOnly},
    {7, PROG_ID L"\\shell\\open\\ddeexec\\Topic", L"", REG_SZ, L"", 0, 1, kUserOnly},
    {8, L"Software\\Classes\\.vnx", L"", REG_SZ, L"{P}.Extension", 0, 1},
    {9, L"Software\\Classes\\.vnx\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 1},
    {10, L"Software\\Classes\\.vndownload\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {11, L"Software\\Classes\\.htm\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {12, L"Software\\Classes\\.html\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {13, L"Software\\Classes\\.pdf\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {14, L"Software\\Classes\\.shtml\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {15, L"Software\\Classes\\.xht\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {16, L"Software\\Classes\\.xhtml\\OpenWithProgIDs", L"{P}", REG_NONE, nullptr, 0, 0},
    {17, L"Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command", L"", REG_SZ,
     L"\"{F}\\Launcher.exe\" \"%1\"", 0, 4},
    {18, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", L"", REG_SZ,
     L"\"{F}\\Launcher.exe\"", 0, 0},
    {19, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe", L"Path", REG_SZ,
     L"\"{F}\"", 0, 0},
    {20,
     L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
     L"Assistant\\Persisted",
     L"{F}\\Launcher.exe", REG_DWORD, nullptr, 32, 0},
    {21, L"Software\\RegisteredApplications", L"Varnu Stable", REG_SZ,
     CLIENT L"\\Capabilities", 0, 0},
    {22, CLIENT, L"", REG_SZ, L"Varnu Stable", 0, 1},
    {23, CLIENT L"\\DefaultIcon", L"", REG_SZ, L"{F}\\Launcher.exe,0", 0, 1},
    {24, CLIENT L"\\InstallInfo", L"ShowIconsCommand", REG_SZ,
     L"\"{F}\\Launcher.exe\" --showicons", 0, 1},
    {25, CLIENT L"\\InstallInfo", L"HideIconsCommand", REG_SZ,
     L"\"{F}\\Launcher.exe\" --hideicons", 0, 1},
    {26, CLIENT L"\\InstallInfo", L"ReinstallCommand", REG_SZ,
     L"\"{F}\\Launcher.exe\" --makedefaultbrowser", 0, 1},
    {27, CLIENT L"\\InstallInfo", L"IconsVisible", REG_DWORD, nullptr, 1, 1},
    {28, CLIENT L"\\shell\\open\\command", L"", REG_SZ, L"\"{F}\\Launcher.exe\"", 0, 2},
    {29, CLIENT L"\\Capabilities", L"ApplicationDescription", REG_SZ, L"Do more on the web", 0,
     1},
    {30, CLIENT L"\\Capabilities", L"ApplicationIcon", REG_SZ, L"\"{F}\\Launcher.exe\",0", 0, 1},
    {31, CLIENT L"\\Capabilities", L"ApplicationName", REG_SZ, L"Varnu Stable", 0, 1},
    {32, CLIENT L"\\Capabilities\\FileAssociations", L".crx", REG_SZ, L"{P}", 0, 1},
    {33, CLIENT L"\\Capabilities\\FileAssociations", L".htm", REG_SZ, L"{P}", 0, 1},
    {34, CLIENT L"\\Capabilities\\FileAssociations", L".html", REG_SZ, L"{P}", 0, 1},
    {35, CLIENT L"\\Capabilities\\FileAssociations", L".nex", REG_SZ, L"{P}", 0, 1},
    {36, CLIENT L"\\Capabilities\\FileAssociations", L".vndownload", REG_SZ, L"{P}", 0, 1},
    {37, CLIENT L"\\Capabilities\\FileAssociations", L".pdf", REG_SZ, L"{P}", 0, 1},
    {38, CLIENT L"\\Capabilities\\FileAssociations", L".shtml", REG_SZ, L"{P}", 0, 1},
    {39, CLIENT L"\\Capabilities\\FileAssociations", L".xht", REG_SZ, L"{P}", 0, 1},
    {40, CLIENT L"\\Capabilities\\FileAssociations", L".xhtml", REG_SZ, L"{P}", 0, 1},
    {41, CLIENT L"\\Capabilities\\Startmenu", L"StartMenuInternet", REG_SZ, L"{P}", 0, 1},
    {42, CLIENT L"\\Capabilities\\UrlAssociations", L"http", REG_SZ, L"{P}", 0, 1},
    {43, CLIENT L"\\Capabilities\\UrlAssociations", L"https", REG_SZ, L"{P}", 0, 1},
    {44, CLIENT L"\\Capabilities\\UrlAssociations", L"ftp", REG_SZ, L"{P}", 0, 1},
    {45, CLIENT L"\\Capabilities\\UrlAssociations", L"mailto", REG_SZ, L"{P}", 0, 1},
    {46, L"{U}", L"DisplayName", REG_SZ, L"Varnu Stable {V}", 0, 1},
    {47, L"{U}", L"DisplayIcon", REG_SZ, L"\"{F}\\Launcher.exe\",0", 0, 1},
    {48, L"{U}", L"DisplayVersion", REG_SZ, L"{V}", 0, 1},
    {49, L"{U}", L"HelpLink", REG_SZ, L"https://help.varnu.example/", 0, 1},
    {50, L"{U}", L"InstallLocation", REG_SZ, L"{F}", 0, 1},
    {51, L"{U}", L"NoModify", REG_DWORD, nullptr, 1, 1},
    {52, L"{U}", L"NoRepair", REG_DWORD, nullptr, 1, 1},
    {53, L"{U}", L"Publisher", REG_SZ, L"Varnu Software", 0, 1},
    {54, L"{U}", L"UninstallString", REG_SZ, L"\"{F}\\Launcher.exe\" /uninstall", 0, 1},
    {55, L"{U}", L"URLInfoAbout", REG_SZ, L"https://www.varnu.example/", 0, 1},
    {56, L"{U}", L"URLUpdateInfo", REG_SZ, L"https://www.varnu.example/download", 0, 1},
};
#undef PROG_ID
#undef CLIENT

// The keys that belong to the installation alone: below them nothing but the rows may exist.
const wchar_t* const kOwnedKeys[] = {
    L"Software\\Classes\\{P}",
    L"Software\\Classes\\.vnx",
    L"Software\\Classes\\Applications\\varnu.exe",
    L"Software\\Clients\\StartMenuInternet\\{P}",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\varnu.exe",
    L"{U}",
};

class EndToEndTest : public backend_scenario::BackendScenarioTest {
 protected:
  std::wstring version() const { return base::UTF8ToWide(ProductInfo::GetVersion()); }
  std::wstring uninstall_key() const {
    return std::wstring(kUninstallRoot) + L"\\Varnu " + version();
  }

  std::wstring Fill(const wchar_t* text) const {
    std::wstring filled = text ? text : L"";
    base::ReplaceSubstringsAfterOffset(&filled, 0, L"{P}", L"VarnuStable");
    base::ReplaceSubstringsAfterOffset(&filled, 0, L"{F}", install_folder_.value());
    base::ReplaceSubstringsAfterOffset(&filled, 0, L"{V}", version());
    base::ReplaceSubstringsAfterOffset(&filled, 0, L"{U}", uninstall_key());
    return filled;
  }

  static REGSAM View(const std::wstring& key) {
    return base::StartsWith(key, kUninstallRoot, base::CompareCase::INSENSITIVE_ASCII)
               ? KEY_WOW64_32KEY
               : 0;
  }

  // Whether |row| is applied in the hive of this case's installation.
  bool Applies(const Row& row) const {
    return row.hive == kAnyHive || row.hive == (hive_ == HKEY_CURRENT_USER ? kUserOnly
                                                                          : kMachineOnly);
  }
  std::string HiveName() const { return hive_ == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\"; }

  std::string ExpectedValue(const Row& row) const {
    if (row.type == kDeleteKey)
      return "<none>";
    if (row.type == REG_DWORD)
      return snapshot::Expected(REG_DWORD, row.number_data);
    if (row.type == REG_NONE)
      return snapshot::ExpectedNoData(REG_NONE);
    return snapshot::Expected(static_cast<DWORD>(row.type), Fill(row.text));
  }

  // The registry below the keys of the installation alone, as the rows make it: each row's key and
  // the keys between it and the owned key above it, and the rows' values.
  snapshot::Snapshot ExpectedOwnedTree() const {
    snapshot::Snapshot expected;
    for (const Row& row : kRows) {
      if (!Applies(row) || row.type == kDeleteKey)
        continue;
      const std::wstring key = Fill(row.key);
      for (const wchar_t* owned_template : kOwnedKeys) {
        const std::wstring owned = Fill(owned_template);
        if (key != owned && !base::StartsWith(key, owned + L"\\", base::CompareCase::SENSITIVE))
          continue;
        for (std::wstring parent = key; parent.size() >= owned.size();
             parent = parent.substr(0, parent.rfind(L'\\'))) {
          expected["key " + HiveName() + base::WideToUTF8(parent)] = std::string();
          if (parent == owned)
            break;
        }
        expected["value " + HiveName() + base::WideToUTF8(key) + " | " +
                 base::WideToUTF8(Fill(row.name))] = ExpectedValue(row);
      }
    }
    return expected;
  }

  snapshot::Snapshot OwnedTree() const {
    std::vector<snapshot::RegistryRoot> roots;
    for (const wchar_t* owned : kOwnedKeys)
      roots.push_back({hive_, Fill(owned), View(Fill(owned))});
    return snapshot::Take(roots, {});
  }

  // Every row of the installation is in place, and nothing else below its own keys.
  void ExpectRegistration() const {
    for (const Row& row : kRows) {
      if (!Applies(row))
        continue;
      const std::wstring key = Fill(row.key);
      EXPECT_EQ(ExpectedValue(row), row.type == kDeleteKey
                                        ? snapshot::Value(hive_, key, L"", View(key)) +
                                              (snapshot::KeyExists(hive_, key) ? " (key)" : "")
                                        : snapshot::Value(hive_, key, Fill(row.name), View(key)))
          << "row " << row.number << ": " << key << " | " << Fill(row.name);
    }
    EXPECT_EQ("", snapshot::Differences(ExpectedOwnedTree(), OwnedTree()));
    EXPECT_EQ(base::WideToUTF8(install_folder_.value()) + "\\",
              backend_scenario::LastInstallPath());
  }

  // What an uninstallation leaves of the keys of the installation alone: the keys of rows that
  // remove only their values (clean level 0), empty, unless a row of a higher level removes them.
  snapshot::Snapshot ExpectedLeftOverTree() const {
    std::set<std::wstring> kept;
    std::vector<std::wstring> removed;
    for (const Row& row : kRows) {
      if (!Applies(row) || row.type == kDeleteKey)
        continue;
      std::wstring key = Fill(row.key);
      if (row.clean == 0) {
        for (const wchar_t* owned_template : kOwnedKeys) {
          const std::wstring owned = Fill(owned_template);
          if (key == owned || base::StartsWith(key, owned + L"\\", base::CompareCase::SENSITIVE)) {
            for (std::wstring parent = key; parent.size() >= owned.size();
                 parent = parent.substr(0, parent.rfind(L'\\'))) {
              kept.insert(parent);
              if (parent == owned)
                break;
            }
          }
        }
        continue;
      }
      for (int up = 1; up < row.clean; ++up)
        key = key.substr(0, key.rfind(L'\\'));
      removed.push_back(key);
    }
    snapshot::Snapshot expected;
    for (const std::wstring& key : kept) {
      const bool gone = std::any_of(removed.begin(), removed.end(), [&](const std::wstring& top) {
        return key == top || base::StartsWith(key, top + L"\\", base::CompareCase::SENSITIVE);
      });
      if (!gone)
        expected["key " + HiveName() + base::WideToUTF8(key)] = std::string();
    }
    return expected;
  }

  // No row of the installation is in the hive: its own keys are gone (but for what the rows leave
  // |after_uninstallation|), its values in shared keys too.
  void ExpectNoRegistration(bool after_uninstallation) const {
    EXPECT_EQ("", snapshot::Differences(
                      after_uninstallation ? ExpectedLeftOverTree() : snapshot::Snapshot(),
                      OwnedTree()));
    for (const Row& row : kRows) {
      const std::wstring key = Fill(row.key);
      EXPECT_EQ("<none>", snapshot::Value(hive_, key, Fill(row.name), View(key)))
          << "row " << row.number << ": " << key << " | " << Fill(row.name);
    }
  }

  // The hive of this case's installation.
  HKEY hive_ = HKEY_CURRENT_USER;

  // The files below |folder| as relative names, and their contents.
  static std::map<std::string, std::string> Tree(const base::FilePath& folder) {
    std::map<std::string, std::string> tree;
    base::FileEnumerator enumerator(folder, true, base::FileEnumerator::FILES);
    for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
      base::FilePath relative;
      folder.AppendRelativePath(path, &relative);
      std::string contents;
      base::ReadFileToString(path, &contents);
      tree[base::WideToUTF8(relative.value())] = contents;
    }
    return tree;
  }

  static Strings Names(const std::map<std::string, std::string>& tree) {
    Strings names;
    for (const auto& entry : tree)
      names.push_back(entry.first);
    return names;
  }

  static std::string Contents(const base::FilePath& path) {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
    return contents;
  }

  // The installed files as the package has them: the files list in the version's subfolder, the
  // root files, the launcher, the tracking data and the preference overrides in the install
  // folder, the helper of the machine's architecture beside the browser.
  std::map<std::string, std::string> ExpectedInstalledFiles(const std::wstring& subfolder) const {
    std::map<std::string, std::string> expected;
    const std::string below = base::WideToUTF8(subfolder) + "\\";
    for (const char* name : kPackageFiles)
      expected[below + name] = Contents(package_.Append(base::UTF8ToWide(name)));
    expected[below + "installer_helper_64.exe"] =
        Contents(package_.Append(L"installer_helper_64.exe"));
    for (const char* name : kPackageRootFiles)
      expected[name] = Contents(package_.Append(base::UTF8ToWide(name)));
    expected["launcher.exe"] = Contents(package_.Append(L"launcher.exe"));
    expected["server_tracking_data"] = Contents(package_.Append(L"server_tracking_data"));
    expected["pref_default_overrides"] = Contents(package_.Append(L"pref_default_overrides"));
    return expected;
  }

  base::FilePath install_log_path() const {
    return install_folder_.Append(L"installation_status.xml");
  }

  // The registry keys that the install log records, each "<path> @<clean level>: <value names>",
  // as the rows make them: a key once, in the order of its first row, at the highest clean level
  // of its rows.
  std::vector<std::string> ExpectedLoggedKeys() const {
    std::vector<std::string> order;
    std::map<std::string, std::pair<int, std::string>> keys;
    for (const Row& row : kRows) {
      // Deletions are not recorded.
      if (!Applies(row) || row.type == kDeleteKey)
        continue;
      const std::string key = base::WideToUTF8(Fill(row.key));
      if (!keys.count(key))
        order.push_back(key);
      auto& [clean, names] = keys[key];
      clean = std::max(clean, row.clean);
      if (!names.empty())
        names += ",";
      names += base::WideToUTF8(Fill(row.name));
    }
    std::vector<std::string> expected;
    for (const std::string& key : order)
      expected.push_back(key + " @" + std::to_string(keys[key].first) + ": " + keys[key].second);
    return expected;
  }

  static std::vector<std::string> LoggedKeys(const std::vector<InstallLogRegistryKey>& keys) {
    std::vector<std::string> logged;
    for (const InstallLogRegistryKey& key : keys) {
      std::string names;
      for (const InstallLogRegistryValue& value : key.values) {
        if (!names.empty())
          names += ",";
        names += value.name;
      }
      logged.push_back(key.path + " @" + std::to_string(key.clean_level) + ": " + names);
    }
    return logged;
  }

  // The log of the installation just made from the sample package into |subfolder|.
  void ExpectInstallLog(const InstallLog& log, const std::wstring& subfolder) const {
    EXPECT_FALSE(log.copy_only);
    EXPECT_FALSE(log.all_users);
    EXPECT_EQ(install_folder_, log.install_path);
    EXPECT_EQ(subfolder, log.subfolder);
    EXPECT_EQ(ProductInfo::GetVersion(), log.version);
    EXPECT_FALSE(log.app_id.empty());
    EXPECT_EQ(std::string::npos, log.app_id.find_first_not_of("0123456789")) << log.app_id;
    std::vector<base::FilePath> files;
    for (const char* name : kPackageFiles)
      files.emplace_back(base::UTF8ToWide(name));
    files.emplace_back(L"installer_helper_64.exe");
    EXPECT_EQ(files, log.files);
    std::vector<base::FilePath> root_files;
    for (const char* name : kPackageRootFiles)
      root_files.emplace_back(base::UTF8ToWide(name));
    EXPECT_EQ(root_files, log.root_files);
    EXPECT_EQ(ExpectedLoggedKeys(), LoggedKeys(log.hkcu_keys));
    EXPECT_TRUE(log.hklm_keys.empty());
    EXPECT_TRUE(log.components.empty());
  }

  // The shortcuts that the Settings of the run want, recorded in |log|: each "Varnu.lnk" in the
  // user's folder of its kind, a link to the installed launcher. The others are not recorded.
  void ExpectShortcuts(const InstallLog& log) const {
    const base::FilePath app_data = KnownFolder(CSIDL_APPDATA);
    const struct {
      const char* kind;
      SettingsFlag flag;
      base::FilePath folder;
      const base::FilePath* recorded;
    } kKinds[] = {
        {"desktop", SettingsFlag::DESKTOP_SHORTCUT, KnownFolder(CSIDL_DESKTOPDIRECTORY),
         &log.desktop_shortcut},
        {"start menu", SettingsFlag::START_MENU_SHORTCUT, KnownFolder(CSIDL_PROGRAMS),
         &log.start_menu_shortcut},
        {"quick launch", SettingsFlag::QUICK_LAUNCH_SHORTCUT,
         app_data.Append(L"Microsoft\\Internet Explorer\\Quick Launch"),
         &log.quick_launch_shortcut},
    };
    for (const auto& kind : kKinds) {
      SCOPED_TRACE(kind.kind);
      if (!settings_->GetFlag(kind.flag)) {
        EXPECT_TRUE(kind.recorded->empty()) << kind.recorded->value();
        continue;
      }
      EXPECT_EQ(kind.folder.Append(L"Varnu.lnk"), *kind.recorded);
      base::FilePath target;
      EXPECT_TRUE(base::win::ResolveShortcut(*kind.recorded, &target, nullptr));
      EXPECT_EQ(base::FilePathCompareKey(install_folder_.Append(L"launcher.exe")),
                base::FilePathCompareKey(target));
    }
  }

  // The state of the installation's autoupdate task.
  static TaskState AutoupdateTaskState(const InstallLog& log) {
    std::unique_ptr<TaskScheduler> scheduler = CreateTaskScheduler();
    if (!scheduler || !scheduler->Init())
      return TaskState::kNoSuchTask;
    return scheduler->GetTaskState(L"Autoupdate " + base::UTF8ToWide(log.app_id));
  }

  static std::vector<base::FilePath> ShortcutsOf(const InstallLog& log) {
    std::vector<base::FilePath> shortcuts;
    for (const base::FilePath* path :
         {&log.desktop_shortcut, &log.start_menu_shortcut, &log.quick_launch_shortcut}) {
      if (!path->empty())
        shortcuts.push_back(*path);
    }
    return shortcuts;
  }

  // "installer_prefs.json" of a per-user installation with the defaults of the Settings.
  void ExpectInstallerPrefs() const {
    std::string text;
    ASSERT_TRUE(base::ReadFileToString(install_folder_.Append(L"installer_prefs.json"), &text));
    const std::optional<base::Value> prefs = base::JSONReader::Read(text);
    ASSERT_TRUE(prefs && prefs->is_dict()) << text;
    const base::Value::Dict& dict = prefs->GetDict();
    // Copied from the package's "installer_prefs_include.json".
    ASSERT_TRUE(dict.FindString("welcome-url")) << text;
    EXPECT_EQ("https://www.varnu.example/welcome/sample", *dict.FindString("welcome-url"));
    EXPECT_EQ(std::optional<bool>(settings_->GetFlag(SettingsFlag::SINGLE_PROFILE)),
              dict.FindBool("single_profile"));
    EXPECT_EQ(std::optional<bool>(false), dict.FindBool("autoupdate"));
    EXPECT_EQ(std::optional<bool>(settings_->GetFlag(SettingsFlag::IMPORT_BROWSER_DATA)),
              dict.FindBool("import_browser_data"));
    EXPECT_EQ(std::optional<bool>(settings_->GetFlag(SettingsFlag::ENABLE_VARNU_STATS)),
              dict.FindBool("enable_stats"));
    // Every installer feature at the edition's default.
    ASSERT_TRUE(dict.FindList("installer-experiments")) << text;
    EXPECT_TRUE(dict.FindList("installer-experiments")->empty()) << text;
    ASSERT_TRUE(dict.FindList("all-installer-experiments")) << text;
    EXPECT_EQ(4u, dict.FindList("all-installer-experiments")->size()) << text;
  }

  // A version of an earlier installation in |subfolder| with its log in "old_status", as an upgrade
  // leaves them.
  void WriteOldVersion(const std::wstring& subfolder, const std::string& log_suffix,
                       const std::string& app_id) {
    const base::FilePath folder = install_folder_.Append(subfolder);
    ASSERT_TRUE(base::CreateDirectory(folder.Append(L"resources")));
    ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"test_stand_in_program.exe"),
                               folder.Append(L"varnu.exe")));
    ASSERT_TRUE(base::WriteFile(folder.Append(L"resources\\en-US.pak"), "old pak"));
    InstallLog log;
    log.all_users = false;
    log.app_id = app_id;
    log.install_path = install_folder_;
    log.subfolder = subfolder;
    log.version = base::WideToUTF8(subfolder);
    log.files = {base::FilePath(L"varnu.exe"), base::FilePath(L"resources\\en-US.pak")};
    const base::FilePath old_status = install_folder_.Append(L"old_status");
    ASSERT_TRUE(base::CreateDirectory(old_status));
    ASSERT_TRUE(InstallLogWriter().WriteToFile(
        log, old_status.Append(L"installation_status.xml." + base::UTF8ToWide(log_suffix))));
  }

  // Files the installation writes besides the package's, by name, with what a test checks of them
  // elsewhere.
  static void DropGeneratedFiles(std::map<std::string, std::string>* tree) {
    tree->erase("installer_prefs.json");
    tree->erase("installation_status.xml");
  }
};

// A per-user installation of the sample package into an empty folder.
TEST_F(EndToEndTest, TheSamplePackageIsInstalled) {
  CopySamplePackage();
  const Strings calls = RunBackend(MakeSettings());

  // Every file of both lists and the launcher counts: 11 steps, 7 more files, no more root file.
  const int total = 11 + (std::size(kPackageFiles) - 1) + (std::size(kPackageRootFiles) - 1) + 1;
  EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(" + std::to_string(total) + ")",
                     "OnStep x" + std::to_string(total - 1), "OnSuccess",
                     "OnInstallerTerminated(1)"}),
            Summary(calls))
      << BackendLog();

  std::map<std::string, std::string> tree = Tree(install_folder_);
  DropGeneratedFiles(&tree);
  EXPECT_EQ(ExpectedInstalledFiles(version()), tree);
  ExpectRegistration();
  const InstallLog log = ReadInstallLog(install_log_path());
  ExpectInstallLog(log, version());
  ExpectShortcuts(log);
  EXPECT_FALSE(ShortcutsOf(log).empty());
  ExpectInstallerPrefs();
  // At its end the installation started the browser through the installed launcher, maximized.
  const Strings launches = BrowserCommandLines();
  ASSERT_EQ(1u, launches.size());
  const base::CommandLine launch = base::CommandLine::FromString(base::UTF8ToWide(launches[0]));
  EXPECT_EQ(base::FilePathCompareKey(InstalledVersionFolder().Append(L"varnu.exe")),
            base::FilePathCompareKey(launch.GetProgram()));
  EXPECT_TRUE(launch.HasSwitch("ran-launcher")) << launches[0];
  EXPECT_TRUE(launch.HasSwitch("start-maximized")) << launches[0];
}

// An installation for all users (the user of the test prefix is an administrator) registers the
// browser in the machine's hive: it deletes the class's "ddeexec" key there instead of writing it,
// and its Uninstall entry lies in the machine's 32-bit view.
TEST_F(EndToEndTest, TheSamplePackageIsInstalledForAllUsers) {
  CopySamplePackage();
  hive_ = HKEY_LOCAL_MACHINE;
  const std::wstring ddeexec = L"Software\\Classes\\VarnuStable\\shell\\open\\ddeexec";
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_LOCAL_MACHINE, ddeexec.c_str(), KEY_ALL_ACCESS)
                               .WriteValue(nullptr, L"left by another program"));
  Settings* settings = MakeSettings();
  ASSERT_TRUE(settings->SetAllUsers(true));
  settings->SetDefaultBrowser(false);
  const Strings calls = RunBackend(settings);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();

  ExpectRegistration();
  EXPECT_FALSE(snapshot::KeyExists(HKEY_LOCAL_MACHINE, uninstall_key(), KEY_WOW64_64KEY));
  // Nothing of the table in the user's hive.
  hive_ = HKEY_CURRENT_USER;
  ExpectNoRegistration(false);
}

// The Uninstall entries of the test build's product in the user's hive, by name, with their
// install locations.
std::vector<std::string> UninstallEntries() {
  std::vector<std::string> entries;
  base::win::RegKey root(HKEY_CURRENT_USER, kUninstallRoot, KEY_READ | KEY_WOW64_32KEY);
  for (DWORD i = 0; root.Valid(); ++i) {
    wchar_t buffer[256];
    DWORD length = static_cast<DWORD>(std::size(buffer));
    if (::RegEnumKeyExW(root.Handle(), i, buffer, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::wstring name(buffer, length);
    if (!base::StartsWith(name, L"Varnu ", base::CompareCase::SENSITIVE))
      continue;
    std::wstring location;
    base::win::RegKey(HKEY_CURRENT_USER, (std::wstring(kUninstallRoot) + L"\\" + name).c_str(),
                      KEY_READ | KEY_WOW64_32KEY)
        .ReadValue(L"InstallLocation", &location);
    entries.push_back(base::WideToUTF8(name) + ": " + base::WideToUTF8(location));
  }
  return entries;
}

// The shortcuts of the test build's product in the shortcut folders.
std::vector<std::string> ProductShortcuts() {
  std::vector<std::string> shortcuts;
  for (const base::FilePath& folder : backend_scenario::ShortcutFolders()) {
    base::FileEnumerator found(folder, false, base::FileEnumerator::FILES, L"Varnu*.lnk");
    for (base::FilePath path = found.Next(); !path.empty(); path = found.Next())
      shortcuts.push_back(base::WideToUTF8(path.value()));
  }
  std::sort(shortcuts.begin(), shortcuts.end());
  return shortcuts;
}

// The image path of the running process |pid|; empty when it cannot be read.
base::FilePath ImageOf(DWORD pid) {
  base::win::ScopedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!process.is_valid() || !::QueryFullProcessImageNameW(process.get(), 0, path, &length))
    return base::FilePath();
  return base::FilePath(std::wstring(path, length));
}

// The process that started the running program |program| (this one file: other tests may run
// programs of the same name beside); 0 when there is none.
DWORD ParentOf(const base::FilePath& program) {
  base::win::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.is_valid())
    return 0;
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::_wcsicmp(entry.szExeFile, program.BaseName().value().c_str()) == 0 &&
        base::FilePathCompareKey(ImageOf(entry.th32ProcessID)) ==
            base::FilePathCompareKey(program)) {
      return entry.th32ParentProcessID;
    }
  }
  return 0;
}

// A run killed after it registered the browser and made its shortcuts, before its install log was
// in place (here while the suite component's installer runs, which comes later still), as a crash
// or a power cut ends it. The next run into the same folder takes over the entry and the
// shortcuts that the killed one left: one entry afterwards, and the uninstallation leaves none and
// no shortcut. (The files of the killed run that no log names may stay.)
TEST_F(EndToEndTest, ARunKilledAfterItRegisteredLeavesOneEntryThatTheUninstallationRemoves) {
  CopySamplePackage();
  const base::FilePath suite = temp_.GetPath().Append(L"suite_assistant");
  ASSERT_TRUE(base::CreateDirectory(suite));
  ASSERT_TRUE(base::CopyFile(
      scenario::BinDir().Append(L"testdata\\sample_components\\suite_assistant\\"
                                L"assistant_installer.exe"),
      suite.Append(L"assistant_installer.exe")));
  suite_path_ = suite;
  const std::wstring event_name =
      L"vn_killed_run_suite_" + std::to_wstring(::GetCurrentProcessId());
  base::win::ScopedHandle release(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(release.is_valid());
  const base::FilePath started = temp_.GetPath().Append(L"suite_started.txt");
  const std::wstring kWaitVariable = L"VN_STAND_IN_WAIT_EVENT_ASSISTANT_INSTALLER";
  const std::wstring kLogVariable = L"VN_STAND_IN_LOG_ASSISTANT_INSTALLER";
  ASSERT_TRUE(::SetEnvironmentVariableW(kWaitVariable.c_str(), event_name.c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(kLogVariable.c_str(), started.value().c_str()));

  // Once the component's installer runs, the backend that started it is ended from outside.
  bool killed = false;
  std::thread killer([&] {
    for (int i = 0; i < 1200 && !base::PathExists(started); ++i)
      ::Sleep(50);
    const DWORD backend = ParentOf(suite.Append(L"assistant_installer.exe"));
    // The package's installer, as the runner starts the backend.
    const bool is_backend =
        backend && base::FilePathCompareKey(ImageOf(backend)) ==
                       base::FilePathCompareKey(package_.Append(L"installer.exe"));
    base::win::ScopedHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, backend));
    killed = is_backend && process.is_valid() && ::TerminateProcess(process.get(), 1);
    ::SetEvent(release.get());
  });
  const Strings killed_calls = RunBackend(MakeSettings());
  killer.join();
  ::SetEnvironmentVariableW(kWaitVariable.c_str(), nullptr);
  ::SetEnvironmentVariableW(kLogVariable.c_str(), nullptr);
  suite_path_.clear();
  ASSERT_TRUE(killed) << BackendLog();
  ASSERT_FALSE(killed_calls.empty());
  EXPECT_EQ("OnInstallerTerminated(0)", killed_calls.back()) << BackendLog();
  // What the killed run left: its entry and shortcuts, no log.
  const std::string entry =
      "Varnu " + base::WideToUTF8(version()) + ": " + base::WideToUTF8(install_folder_.value());
  ASSERT_EQ(std::vector<std::string>{entry}, UninstallEntries());
  ASSERT_FALSE(ProductShortcuts().empty());
  ASSERT_FALSE(base::PathExists(install_log_path()));

  const Strings calls = RunBackend(MakeSettings());
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ("OnInstallerTerminated(1)", calls.back()) << BackendLog();
  EXPECT_EQ(std::vector<std::string>{entry}, UninstallEntries());
  const InstallLog log = ReadInstallLog(install_log_path());
  ExpectShortcuts(log);
  std::vector<std::string> recorded;
  for (const base::FilePath& shortcut : ShortcutsOf(log))
    recorded.push_back(base::WideToUTF8(shortcut.value()));
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, ProductShortcuts());
  ExpectRegistration();

  EndProcesses();
  const scenario::RunResult result =
      scenario::Run(scenario::BinDir().Append(L"ui_side.exe"),
                    {L"uninstall", install_folder_.Append(log.subfolder).value(),
                     install_folder_.value()});
  ASSERT_TRUE(result.launched);
  EXPECT_EQ(0, result.exit_code) << result.output << BackendLog();
  EXPECT_EQ(std::vector<std::string>{}, UninstallEntries());
  EXPECT_EQ(std::vector<std::string>{}, ProductShortcuts());
  ExpectNoRegistration(true);
  // "k.bat" deletes itself last: the clean-up is over.
  const base::FilePath batch_file = install_folder_.Append(L"k.bat");
  for (int i = 0; i < 300 && base::PathExists(batch_file); ++i)
    ::Sleep(50);
}

class UpgradeTest : public EndToEndTest {
 protected:
  // What a run killed while it replaced the install log or the preferences leaves beside them: a
  // staging file, cut short, or the backup of the file it replaced.
  void LeaveFilesOfAKilledRun() {
    for (const wchar_t* name : {L"installation_status.xml.0123456789ABCDEF.new",
                                L"installation_status.xml.FEDCBA9876543210.old",
                                L"installer_prefs.json.0123456789ABCDEF.new",
                                L"installer_prefs.json.00112233445566AA.old"}) {
      ASSERT_TRUE(base::WriteFile(install_folder_.Append(name), "<install_log version="));
    }
  }

  // Installs the sample package, adds two earlier versions with their logs, one of them running,
  // and the files of a killed run, and upgrades: the upgrade keeps the app id, the shortcuts and
  // the registration, and removes the versions that old logs name except the running one, and the
  // killed run's files.
  void InstallAndUpgrade() {
    CopySamplePackage();
    ASSERT_EQ("OnInstallerTerminated(1)", RunBackend(MakeSettings()).back()) << BackendLog();
    const InstallLog first = ReadInstallLog(install_log_path());
    ASSERT_FALSE(first.app_id.empty());

    // Two earlier versions, one of them still running.
    WriteOldVersion(L"4.0.0.1", "1000", first.app_id);
    WriteOldVersion(L"4.0.0.2", "1001", first.app_id);
    const base::FilePath running = install_folder_.Append(L"4.0.0.2\\varnu.exe");
    HoldFile(running);
    ASSERT_NO_FATAL_FAILURE(LeaveFilesOfAKilledRun());

    Settings* settings = MakeSettings();
    ASSERT_EQ(Settings::Operation::UPGRADE, settings->operation());
    const Strings calls = RunBackend(settings);
    // 15 steps, 7 more files, no more root file.
    const int total = 15 + (std::size(kPackageFiles) - 1) + (std::size(kPackageRootFiles) - 1) + 1;
    EXPECT_EQ((Strings{"OnStarted", "OnTotalSteps(" + std::to_string(total) + ")",
                       "OnStep x" + std::to_string(total - 1), "OnSuccess",
                       "OnInstallerTerminated(1)"}),
              Summary(calls))
        << BackendLog();

    // The new version went beside the one of the first installation, whose log was kept for the
    // next upgrade; of the older versions only the running one is left, with its log.
    const std::wstring subfolder = version() + L"_0";
    const InstallLog upgraded = ReadInstallLog(install_log_path());
    ExpectInstallLog(upgraded, subfolder);
    EXPECT_EQ(first.app_id, upgraded.app_id);
    // The shortcuts of the first installation are kept where they are.
    ExpectShortcuts(upgraded);
    EXPECT_EQ(ShortcutsOf(first), ShortcutsOf(upgraded));
    std::map<std::string, std::string> tree = Tree(install_folder_);
    DropGeneratedFiles(&tree);
    std::map<std::string, std::string> expected = ExpectedInstalledFiles(subfolder);
    for (const auto& [name, contents] : ExpectedInstalledFiles(version())) {
      if (name.find('\\') != std::string::npos)
        expected[name] = contents;
    }
    expected["4.0.0.2\\varnu.exe"] = "";
    expected["4.0.0.2\\resources\\en-US.pak"] = "old pak";
    std::vector<std::string> old_logs;
    for (auto it = tree.begin(); it != tree.end();) {
      if (base::StartsWith(it->first, "old_status\\", base::CompareCase::SENSITIVE)) {
        old_logs.push_back(it->first);
        it = tree.erase(it);
      } else {
        ++it;
      }
    }
    // The held file cannot be read.
    tree["4.0.0.2\\varnu.exe"] = "";
    EXPECT_EQ(expected, tree);
    ASSERT_EQ(2u, old_logs.size());
    EXPECT_EQ("old_status\\installation_status.xml.1001", old_logs[0]);
    EXPECT_EQ(version(), ReadInstallLog(install_folder_.Append(base::UTF8ToWide(old_logs[1])))
                             .subfolder);
    ExpectRegistration();
    ExpectInstallerPrefs();
    // The upgrade started the browser too, not maximized.
    const Strings launches = BrowserCommandLines();
    ASSERT_EQ(2u, launches.size());
    EXPECT_FALSE(base::CommandLine::FromString(base::UTF8ToWide(launches[1]))
                     .HasSwitch("start-maximized"))
        << launches[1];
    upgraded_ = upgraded;
  }

  InstallLog upgraded_;
};

TEST_F(UpgradeTest, TheInstallationIsUpgraded) {
  InstallAndUpgrade();
}

// The uninstallation then takes away everything the installations made. The UI side is a process
// of its own here (ui_side.exe): the clean-up batch file deletes what the running uninstaller held
// once the uninstaller and the UI process have ended.
TEST_F(UpgradeTest, TheInstallationIsUninstalled) {
  ASSERT_NO_FATAL_FAILURE(InstallAndUpgrade());
  const InstallLog& upgraded = upgraded_;
  // The browser of the old version has ended. The uninstaller is the installer of the installed
  // version, as the launcher starts it.
  EndProcesses();
  ASSERT_NO_FATAL_FAILURE(LeaveFilesOfAKilledRun());
  const scenario::RunResult result =
      scenario::Run(scenario::BinDir().Append(L"ui_side.exe"),
                    {L"uninstall", install_folder_.Append(upgraded.subfolder).value(),
                     install_folder_.value()});
  ASSERT_TRUE(result.launched);
  EXPECT_EQ(0, result.exit_code) << result.output << BackendLog();
  std::string expected = "uninstall of " +
                         base::WideToUTF8(install_folder_.Append(upgraded.subfolder).value()) +
                         " into " + base::WideToUTF8(install_folder_.value()) +
                         "\n  started\n  total steps: 7\n";
  for (int step = 1; step <= 6; ++step)
    expected += "  step " + std::to_string(step) + " of 7\n";
  expected += "  success\n  installer ended: succeeded\n";
  std::string output = result.output;
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  EXPECT_EQ(expected, output);

  ExpectNoRegistration(true);
  // Wine's Task Scheduler takes no autoupdate task; where one was made, it is gone.
  EXPECT_EQ(TaskState::kNoSuchTask, AutoupdateTaskState(upgraded));
  for (const base::FilePath& shortcut : ShortcutsOf(upgraded))
    EXPECT_FALSE(base::PathExists(shortcut)) << shortcut.value();
  // What the running uninstaller held goes with "k.bat", which deletes itself last.
  const base::FilePath batch_file = install_folder_.Append(L"k.bat");
  for (int i = 0; i < 300 && base::PathExists(batch_file); ++i)
    ::Sleep(50);
  // Nothing is left below the install folder. The folder itself goes with the batch file's last
  // line on Windows, which reads a batch file line by line; Wine's cmd holds it open to the end,
  // so that the emptied folder stays there.
  snapshot::Snapshot empty_folder;
  if (base::PathExists(install_folder_))
    empty_folder["folder " + base::WideToUTF8(install_folder_.value())] = std::string();
  EXPECT_EQ("", snapshot::Differences(empty_folder, snapshot::Take({}, {{install_folder_}})));
  EXPECT_TRUE(base::DirectoryExists(install_folder_.DirName()));
}

}  // namespace
