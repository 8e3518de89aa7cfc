/*
 * Tests for InstallInfoImpl and FolderInstallInfo, run against an installation folder made in a
 * temporary directory, where a test may write installer_prefs.json or installation_status.xml
 * before building the object under test. Every object comes from MakeInfo, which swaps its shell
 * for RecordingShellAssociations; that recorder appends one line per call to the fixture's Calls,
 * so a test compares the log with an expected vector and uses the fields of Calls to choose the
 * shell's answers. Registry tests derive InstallInfoRegistryTest, which redirects HKCU, HKLM and
 * HKCR, and wrap each case in ScopedWindowsVersionOverride so that the code under test takes that
 * Windows version's branch. Preferences and registry values are set up before MakeInfo in each
 * case, and a fresh object is built whenever a case needs another install log.
 */
#include "desktop/windows/installer/service/install_info_impl.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "gtest/gtest.h"

namespace {

using base::win::ScopedWindowsVersionOverride;
using base::win::Version;

// Records what would have been asked of the Windows shell.
class RecordingShellAssociations : public ShellAssociations {
 public:
  // Owned by the fixture and shared with every recorder that MakeInfo makes, so the log outlives
  // each info object; tests clear it between phases. start_menu_default is the answer to each
  // Start-menu query, and set_result is what each SetAppAsDefault call returns, so E_FAIL makes
  // the shell refuse.
  struct Calls {
    std::vector<std::wstring> log;
    bool start_menu_default = false;
    HRESULT set_result = S_OK;
  };
  // Keeps a raw pointer, so the Calls object (the fixture's shell_) must outlive the recorder; it
  // does, because the fixture member is destroyed after each test body and its locals.
  explicit RecordingShellAssociations(Calls* calls) : calls_(calls) {}

  HRESULT QueryAppIsDefaultStartMenuInternet(const std::wstring& app_name, bool* is_default) override {
    // Logged as "query <app name>", for example "query Varnu Stable" for the Stable installation.
    calls_->log.push_back(L"query " + app_name);
    *is_default = calls_->start_menu_default;
    return S_OK;
  }
  // The kind is logged as its integer value; the expectations below show 0 for a protocol (http),
  // 1 for a file extension (.html) and 2 for the Start-menu browser, e.g. "set Varnu Stable .html
  // 1".
  HRESULT SetAppAsDefault(const std::wstring& app_name, const std::wstring& name, Kind kind) override {
    calls_->log.push_back(L"set " + app_name + L" " + name + L" " +
                          std::to_wstring(static_cast<int>(kind)));
    // Returning set_result lets a test make the shell refuse; SetDefaultFor and
    // SetDefaultStartMenuInternet then return false and leave their registry rows unwritten.
    return calls_->set_result;
  }
  HRESULT ShowOpenWithDialog(const std::wstring& name) override {
    calls_->log.push_back(L"open with " + name);
    return S_OK;
  }
  // On Windows 8 this follows "open with" once the rows are written, giving the two-line log
  // {"open with http", "notify"}.
  void NotifyAssociationsChanged() override { calls_->log.push_back(L"notify"); }
  // The arguments are logged verbatim, such as
  // "page=SettingsPageAppsDefaults&target=SystemSettings_DefaultApps_Email", so tests check the
  // exact page string.
  HRESULT ActivateSettingsApp(const std::wstring& arguments) override {
    calls_->log.push_back(L"activate " + arguments);
    return S_OK;
  }

 private:
  Calls* const calls_;
};

// Resolves a known folder (with its CSIDL counterpart) the way the code under test does; a failure
// is a nonfatal expectation and leaves an empty path, which makes the comparisons that use it
// fail.
base::FilePath KnownFolder(const KNOWNFOLDERID& id, int csidl) {
  base::FilePath path;
  EXPECT_TRUE(GetKnownFolderPath(id, csidl, &path, false));
  return path;
}

class InstallInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test runs with COM initialized apartment-threaded on its thread; TearDown balances it
    // with CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // The install folder's own name, "Varnu", shows up in the data root under roaming app data
    // (see ProfileFolders), so changing it changes those expectations.
    install_ = temp_.GetPath().Append(L"Varnu");
    ASSERT_TRUE(base::CreateDirectory(install_));
  }
  void TearDown() override { ::CoUninitialize(); }

  // Replaces the whole installer_prefs.json each time, so a case sees only the keys of its own
  // JSON.
  void WritePrefs(const std::string& json) {
    ASSERT_TRUE(base::WriteFile(install_.Append(L"installer_prefs.json"), json));
  }

  // With a log, the protected constructor takes it as given and installation_status.xml is never
  // read; without one, the folder's own log is loaded. In both cases the real shell is replaced
  // before the object is returned, so no test reaches Windows' shell.
  std::unique_ptr<FolderInstallInfo> MakeInfo(const InstallLog* log = nullptr) {
    auto info = log ? std::make_unique<FolderInstallInfo>(install_, *log)
                    : std::make_unique<FolderInstallInfo>(install_);
    info->SetShellAssociationsForTesting(std::make_unique<RecordingShellAssociations>(&shell_));
    return info;
  }

  base::ScopedTempDir temp_;
  base::FilePath install_;
  RecordingShellAssociations::Calls shell_;
};

// Builds InstallInfoImpl with the default constructor while DIR_EXE points at the versioned
// subfolder "12.0.1". The parent wins only when it alone holds launcher.exe: parent only gives
// install_, both give the subfolder, neither gives the subfolder.
TEST_F(InstallInfoTest, InstallFolderOfTheRunningProgram) {
  const base::FilePath sub = install_.Append(L"12.0.1");
  ASSERT_TRUE(base::CreateDirectory(sub));
  const struct {
    bool launcher_in_sub;
    bool launcher_in_parent;
    base::FilePath expected;
  } kCases[] = {
      {false, true, install_},
      {true, true, sub},
      {false, false, sub},
  };
  for (const auto& c : kCases) {
    // Both launchers are removed first, so each case starts with only the files it names; deleting
    // a missing file is harmless here.
    base::DeleteFile(sub.Append(L"launcher.exe"));
    base::DeleteFile(install_.Append(L"launcher.exe"));
    if (c.launcher_in_sub) {
      ASSERT_TRUE(base::WriteFile(sub.Append(L"launcher.exe"), "x"));
    }
    if (c.launcher_in_parent) {
      ASSERT_TRUE(base::WriteFile(install_.Append(L"launcher.exe"), "x"));
    }
    // The override must be in place before construction, since the folder is resolved from the
    // executable's directory; it is removed again so later cases and tests see their own setting.
    ASSERT_TRUE(base::PathService::Override(base::DIR_EXE, sub));
    EXPECT_EQ(c.expected, InstallInfoImpl().GetInstallFolder());
    base::PathService::RemoveOverride(base::DIR_EXE);
  }
}

// Each getter accepts only its own JSON type: the string "true" is not a boolean, so
// IsSingleProfile stays false, and 5 is not a string, while the string "123abc" still yields the
// number 123.
TEST_F(InstallInfoTest, PreferencesAreTyped) {
  WritePrefs(R"({"single_profile": "true", "flag": true, "text": "\u0416x", "number": "123abc",
                 "not_text": 5})");
  auto info = MakeInfo();
  bool flag = false;
  EXPECT_TRUE(info->GetBoolPref("flag", &flag));
  EXPECT_TRUE(flag);
  // A null out-parameter is allowed; the call then only reports that a value of the right type
  // exists.
  EXPECT_TRUE(info->GetBoolPref("flag", nullptr));
  EXPECT_FALSE(info->GetBoolPref("text", &flag));
  EXPECT_FALSE(info->IsSingleProfile());  // a string is not a boolean
  std::wstring wide;
  EXPECT_TRUE(info->GetWStringPref("text", &wide));
  EXPECT_EQ(L"\x0416x", wide);
  std::string narrow;
  EXPECT_FALSE(info->GetStringPref("not_text", &narrow));
  int64_t number = 0;
  EXPECT_TRUE(info->GetInt64Pref("number", &number));  // partial conversion still counts
  EXPECT_EQ(123, number);
  EXPECT_FALSE(info->GetInt64Pref("missing", &number));
  // The store is made once and cached, so repeated calls return the same pointer.
  EXPECT_EQ(info->GetPrefStore(), info->GetPrefStore());
}

// With neither a preferences file nor an install log, the IDs end in an empty app id
// ("...WebBrowser." and "Autoupdate " with its trailing space), the installation counts as
// all-users and not copy-only.
TEST_F(InstallInfoTest, MissingPreferencesAndLog) {
  auto info = MakeInfo();
  EXPECT_FALSE(info->IsSingleProfile());
  EXPECT_FALSE(info->GetBoolPref("anything", nullptr));
  std::wstring text;
  info->GetProgId(&text);
  EXPECT_EQ(L"VarnuSoftware.VarnuWebBrowser.", text);
  info->GetAutoupdateTaskName(&text);
  EXPECT_EQ(L"Autoupdate ", text);
  EXPECT_TRUE(info->GetInstallLog().all_users);
  EXPECT_FALSE(info->IsCopyOnly());
  // Reading preferences does not create the file.
  EXPECT_FALSE(base::PathExists(install_.Append(L"installer_prefs.json")));  // only read
}

TEST_F(InstallInfoTest, UnreadableInstallLogGivesTheDefaults) {
  // A log that names a copy-only, per-user installation with its own app id, and then an entry
  // that no installation writes: nothing of it may be used.
  const std::string kForged =
      "<?xml version=\"1.0\"?>\n<install_log version=\"1.2.3.4\" copy_only=\"True\" "
      "all_users=\"False\" pinned=\"False\" app_id=\"7F3A\"><path>" +
      install_.AsUTF8Unsafe() +
      "</path><files><file>varnu.exe</file></files><registry hive=\"HKCU\">"
      "<key path=\"Software\\Classes\\CLSID\" clean=\"1\"/></registry></install_log>\n";
  // Empty text, non-XML, a document with the wrong root element, and a well-formed log carrying an
  // unexpected registry entry must all give the same defaults as having no log, so copy_only,
  // all_users and app_id from a rejected log are never applied.
  const std::string kContents[] = {
      "",
      "not XML at all",
      "<?xml version=\"1.0\"?>\n<status app_id=\"7F3A\" all_users=\"False\"/>\n",
      kForged,
  };
  for (const std::string& contents : kContents) {
    SCOPED_TRACE(contents);
    // The file is rewritten and a fresh object built per case, so no loaded log carries over from
    // the previous contents.
    ASSERT_TRUE(base::WriteFile(install_.Append(L"installation_status.xml"), contents));
    auto info = MakeInfo();
    std::wstring text;
    info->GetProgId(&text);
    EXPECT_EQ(L"VarnuSoftware.VarnuWebBrowser.", text);
    info->GetAutoupdateTaskName(&text);
    EXPECT_EQ(L"Autoupdate ", text);
    EXPECT_TRUE(info->GetInstallLog().all_users);
    EXPECT_FALSE(info->IsCopyOnly());
  }
}

// A log given directly is used as is: its app id is appended to both IDs, e.g. "7F3A" gives
// "VarnuSoftware.VarnuWebBrowser.7F3A" and "Autoupdate 7F3A", and copy_only is reported back.
TEST_F(InstallInfoTest, IdsFromTheInstallLog) {
  InstallLog log;
  log.app_id = "7F3A";
  log.copy_only = true;
  auto info = MakeInfo(&log);
  std::wstring text;
  info->GetProgId(&text);
  EXPECT_EQ(L"VarnuSoftware.VarnuWebBrowser.7F3A", text);
  info->GetAutoupdateTaskName(&text);
  EXPECT_EQ(L"Autoupdate 7F3A", text);
  EXPECT_TRUE(info->IsCopyOnly());
}

// "<USERNAME>" in profile_path becomes the login name. The parent folder drops the user name only
// when it is the last component, trailing backslash or not: "D:\Profiles\<USERNAME>\" gives the
// parent "D:\Profiles", while "...\<USERNAME>\data" and "D:\Fixed" are their own parent. With no
// path the default roaming profile is used, and single_profile puts the profile in the install
// folder.
TEST_F(InstallInfoTest, ProfileFolders) {
  std::wstring login;
  ASSERT_TRUE(GetUserLoginName(&login));
  const base::FilePath roaming = KnownFolder(FOLDERID_RoamingAppData, CSIDL_APPDATA);
  const base::FilePath local = KnownFolder(FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA);
  const base::FilePath default_profile = roaming.Append(L"Varnu Software\\Varnu Stable");

  const struct {
    const char* prefs;
    base::FilePath profile;
    base::FilePath parent;
  } kCases[] = {
      {"{}", default_profile, default_profile},
      {R"({"profile_path": "D:\\Profiles\\<USERNAME>"})", base::FilePath(L"D:\\Profiles\\" + login),
       base::FilePath(L"D:\\Profiles")},
      {R"({"profile_path": "D:\\Profiles\\<USERNAME>\\"})",
       base::FilePath(L"D:\\Profiles\\" + login + L"\\"), base::FilePath(L"D:\\Profiles")},
      {R"({"profile_path": "D:\\Profiles\\<USERNAME>\\data"})",
       base::FilePath(L"D:\\Profiles\\" + login + L"\\data"),
       base::FilePath(L"D:\\Profiles\\" + login + L"\\data")},
      {R"({"profile_path": "D:\\Fixed"})", base::FilePath(L"D:\\Fixed"), base::FilePath(L"D:\\Fixed")},
      {R"({"single_profile": true})", install_.Append(L"profile\\data"),
       install_.Append(L"profile\\data")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prefs);
    WritePrefs(c.prefs);
    auto info = MakeInfo();
    base::FilePath folder;
    ASSERT_TRUE(info->GetProfileFolder(&folder));
    EXPECT_EQ(c.profile, folder);
    ASSERT_TRUE(info->GetProfilesParentFolder(&folder));
    EXPECT_EQ(c.parent, folder);
  }

  WritePrefs("{}");
  auto info = MakeInfo();
  base::FilePath folder;
  // Stream 1 gives "Varnu Nightly" in place of the default profile's "Varnu Stable" under the same
  // company folder.
  ASSERT_TRUE(info->GetProfileFolderForStream(&folder, 1));
  EXPECT_EQ(roaming.Append(L"Varnu Software\\Varnu Nightly"), folder);
  // Under the roaming folder the cache moves to the same place under the local one.
  info->GetCacheFolder(default_profile, &folder);
  EXPECT_EQ(local.Append(L"Varnu Software\\Varnu Stable"), folder);
  // A folder outside roaming app data keeps its cache in the same place.
  info->GetCacheFolder(base::FilePath(L"D:\\Elsewhere"), &folder);
  EXPECT_EQ(base::FilePath(L"D:\\Elsewhere"), folder);
  // The data root is two "Varnu" levels under roaming app data; DataRootOfADriveRoot gives the
  // same for E:\, a folder without a name of its own.
  ASSERT_TRUE(info->GetDataRootFolder(&folder));
  EXPECT_EQ(roaming.Append(L"Varnu").Append(L"Varnu"), folder);  // the install folder's own name

  // Once profile_path is set, even a profile under roaming app data keeps its cache there.
  WritePrefs(R"({"profile_path": "D:\\P"})");
  info = MakeInfo();
  info->GetCacheFolder(default_profile, &folder);
  EXPECT_EQ(default_profile, folder);  // a chosen profile path keeps its cache beside it

  // With a single profile the data root is install_\profile, the parent of the profile folder
  // install_\profile\data.
  WritePrefs(R"({"single_profile": true})");
  info = MakeInfo();
  ASSERT_TRUE(info->GetDataRootFolder(&folder));
  EXPECT_EQ(install_.Append(L"profile"), folder);
}

TEST_F(InstallInfoTest, DataRootOfADriveRoot) {
  // A drive root has no folder name, yet the data root comes out the same as for the temp folder
  // named Varnu; an empty install folder fails both the data root and the profile folder.
  FolderInstallInfo info(base::FilePath(L"E:\\"));
  base::FilePath folder;
  ASSERT_TRUE(info.GetDataRootFolder(&folder));
  EXPECT_EQ(KnownFolder(FOLDERID_RoamingAppData, CSIDL_APPDATA).Append(L"Varnu\\Varnu"), folder);
  FolderInstallInfo empty{base::FilePath()};
  EXPECT_FALSE(empty.GetDataRootFolder(&folder));
  EXPECT_FALSE(empty.GetProfileFolder(&folder));
}

TEST(InstallInfoSettingsPageTest, PageNames) {
  // "HTTP" is matched without regard to case, and https, though a browser protocol, gets the
  // generic protocol page.
  EXPECT_EQ(L"SystemSettings_DefaultApps_Browser", GetSettingsPageName(L"HTTP"));
  EXPECT_EQ(L"SystemSettings_DefaultApps_Email", GetSettingsPageName(L"mailto"));
  EXPECT_EQ(L"SettingsPageAppsDefaultsProtocolView", GetSettingsPageName(L"https"));
}

// Default-browser state in a redirected registry: HKCU, HKLM and HKCR (as the machine's classes).
class InstallInfoRegistryTest : public InstallInfoTest {
 protected:
  // Redirecting HKCR to HKLM's classes makes class commands written under HKLM\Software\Classes
  // the ones lookups see; MakeDefaultBrowserOnWindowsSeven redirects it to HKCU instead.
  void SetUp() override {
    InstallInfoTest::SetUp();
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_LOCAL_MACHINE));
    // As on every machine, both hives hold "Software" (keys are only created below an existing one).
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      ASSERT_TRUE(base::win::RegKey(hive, L"Software", KEY_ALL_ACCESS).Valid());
  }

  // Writes the default value of the ProgID's shell\open\command under the machine's classes; the
  // RegKey constructor creates the missing keys on the way.
  void SetClassCommand(const std::wstring& prog_id, const std::wstring& command) {
    base::win::RegKey key(HKEY_LOCAL_MACHINE,
                          (L"Software\\Classes\\" + prog_id + L"\\shell\\open\\command").c_str(),
                          KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(nullptr, command.c_str()));
  }

  // An empty prog_id leaves the UserChoice key without a ProgId value, which the code under test
  // reads as the protocol's own class (see the ftp case below).
  void SetUserChoice(const std::wstring& protocol, const std::wstring& prog_id) {
    base::win::RegKey key(
        HKEY_CURRENT_USER,
        (L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + protocol +
         L"\\UserChoice").c_str(),
        KEY_ALL_ACCESS);
    ASSERT_TRUE(key.Valid());
    if (!prog_id.empty()) {
      ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"ProgId", prog_id.c_str()));
    }
  }

  // Only the file name is upper case and arguments follow the quoted path, so a match must ignore
  // the case of the path and anything after it.
  std::wstring OurCommand() const {
    std::wstring upper = install_.Append(L"LAUNCHER.EXE").value();
    return L"\"" + upper + L"\" -noautoupdate -- \"%1\"";
  }

  base::test::RegistryOverride registry_;
};

// On Windows 10 the user's choice decides: VarnuStable runs the launcher and counts when the
// browser's own executable is not required, and stops counting once the choice names OtherURL.
TEST_F(InstallInfoRegistryTest, DefaultForFollowsTheUserChoice) {
  ScopedWindowsVersionOverride windows(Version::WIN10);
  SetClassCommand(L"VarnuStable", OurCommand());
  SetClassCommand(L"OtherURL", L"\"C:\\Other\\other.exe\" \"%1\"");
  SetClassCommand(L"http", OurCommand());
  auto info = MakeInfo();

  SetUserChoice(L"http", L"VarnuStable");
  EXPECT_TRUE(info->IsDefaultFor(L"http", false));  // the launcher path in any case, quoted
  EXPECT_FALSE(info->IsDefaultFor(L"http", true));  // not the browser's own executable
  SetUserChoice(L"http", L"OtherURL");
  EXPECT_FALSE(info->IsDefaultFor(L"http", false));
  std::wstring command;
  // machine=true reads the machine's class of http directly, so the user's choice of OtherURL is
  // not consulted.
  EXPECT_TRUE(info->GetOpenCommand(L"http", true, &command));  // the machine's class, no choice
  EXPECT_EQ(OurCommand(), command);

  // Without any UserChoice key the lookup fails, whatever the class says.
  EXPECT_FALSE(info->IsDefaultFor(L"ftp", false));
  // Writing the protocol's class alone is not enough while no UserChoice key exists.
  SetClassCommand(L"ftp", OurCommand());
  EXPECT_FALSE(info->IsDefaultFor(L"ftp", false));
  SetUserChoice(L"ftp", L"");  // a UserChoice key without a value: the protocol's own class
  EXPECT_TRUE(info->IsDefaultFor(L"ftp", false));
}

// On Windows 7 a per-user installation whose classes name the launcher unquoted and upper case is
// still not the default until a UserChoice key exists, and IsDefaultBrowser follows; once the
// empty key is there the unquoted form matches.
TEST_F(InstallInfoRegistryTest, WindowsSevenWithoutAUserChoiceIsNotTheDefault) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  InstallLog per_user;
  per_user.all_users = false;
  // The classes point at the launcher, unquoted and in another case.
  const std::wstring unquoted = base::ToUpperASCII(install_.Append(L"launcher.exe").value()) + L" %1";
  SetClassCommand(L"http", unquoted);
  SetClassCommand(L"https", unquoted);
  auto info = MakeInfo(&per_user);
  EXPECT_FALSE(info->IsDefaultFor(L"http", false));
  EXPECT_FALSE(info->IsDefaultBrowser());

  SetUserChoice(L"http", L"");
  EXPECT_TRUE(info->IsDefaultFor(L"http", false));
  EXPECT_FALSE(info->IsDefaultFor(L"http", true));  // not the browser's own executable
}

// Windows XP keeps no choice of the user's: the class of the protocol alone tells the handler. From
// Vista on the user's choice overrides the class.
TEST_F(InstallInfoRegistryTest, UserChoiceCountsFromVistaOn) {
  SetClassCommand(L"http", OurCommand());
  SetClassCommand(L"OtherURL", L"\"C:\\Other\\other.exe\" \"%1\"");
  SetUserChoice(L"http", L"OtherURL");
  auto info = MakeInfo();
  // On XP the class of http, which runs our launcher, decides and gives true; from Vista on the
  // choice of OtherURL overrides it and gives false.
  for (Version version : {Version::XP, Version::VISTA, Version::WIN7, Version::WIN10}) {
    SCOPED_TRACE(static_cast<int>(version));
    ScopedWindowsVersionOverride windows(version);
    EXPECT_EQ(version < Version::VISTA, info->IsDefaultFor(L"http", false));
  }
}

// On Windows 10 an all-users request fails without touching the shell, and a protocol already ours
// returns false with nothing opened; otherwise the general defaults page opens first, then the
// page for that protocol, and the call returns true.
TEST_F(InstallInfoRegistryTest, WindowsTenOpensTheSettingsPage) {
  ScopedWindowsVersionOverride windows(Version::WIN10);
  SetClassCommand(L"VarnuStable", OurCommand());
  auto info = MakeInfo();
  EXPECT_FALSE(info->SetDefaultFor(L"http", true));  // no machine-wide default any more
  EXPECT_TRUE(shell_.log.empty());

  SetUserChoice(L"http", L"VarnuStable");
  EXPECT_FALSE(info->SetDefaultFor(L"http", false));  // already ours: nothing is opened
  EXPECT_TRUE(shell_.log.empty());

  SetUserChoice(L"mailto", L"Other");
  EXPECT_TRUE(info->SetDefaultFor(L"mailto", false));
  EXPECT_EQ((std::vector<std::wstring>{
                L"activate page=SettingsPageAppsDefaults",
                L"activate page=SettingsPageAppsDefaults&target=SystemSettings_DefaultApps_Email"}),
            shell_.log);
}

// On Windows 8 an all-users request writes nothing to HKLM and shows nothing. For one user the
// class rows go to HKCU, then the Open-with dialog and a change notice, and the ProgId of the
// user's choice stays.
TEST_F(InstallInfoRegistryTest, WindowsEightShowsOpenWithAndWritesTheRows) {
  ScopedWindowsVersionOverride windows(Version::WIN8);
  SetUserChoice(L"http", L"OtherURL");
  auto info = MakeInfo();
  // No machine-wide default any more: nothing is shown or written.
  EXPECT_FALSE(info->SetDefaultFor(L"http", true));
  EXPECT_TRUE(shell_.log.empty());
  EXPECT_FALSE(base::win::RegKey(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http", KEY_READ).Valid());
  EXPECT_TRUE(info->SetDefaultFor(L"http", false));
  EXPECT_EQ((std::vector<std::wstring>{L"open with http", L"notify"}), shell_.log);
  std::wstring command;
  base::win::RegKey key(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command", KEY_READ);
  ASSERT_EQ(ERROR_SUCCESS, key.ReadValue(nullptr, &command));
  EXPECT_NE(std::wstring::npos, command.find(install_.Append(L"launcher.exe").value()));
  // The user's own choice is left for the dialog to change.
  base::win::RegKey choice(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice", KEY_READ);
  EXPECT_TRUE(choice.HasValue(L"ProgId"));

  // Already ours: no dialog, only the rows.
  SetClassCommand(L"VarnuStable", OurCommand());
  // After deleting the user's http class the rows are written again, but with the choice already
  // naming VarnuStable no dialog is shown.
  SetUserChoice(L"http", L"VarnuStable");
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS)
                               .DeleteKey(L"Classes\\http"));
  shell_.log.clear();
  EXPECT_TRUE(info->SetDefaultFor(L"http", false));
  EXPECT_TRUE(shell_.log.empty());
  EXPECT_TRUE(base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command",
                                KEY_READ)
                  .Valid());
}

// On Windows 7 an all-users installation sets a user's default through the shell (kind 0 for
// https) and writes no UserChoice change; a per-user installation writes its rows itself and
// removes the choice's ProgId.
TEST_F(InstallInfoRegistryTest, WindowsSevenRegistersPerUserOrThroughTheShell) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  InstallLog per_machine;  // all users
  SetUserChoice(L"https", L"OtherURL");
  auto info = MakeInfo(&per_machine);
  EXPECT_TRUE(info->SetDefaultFor(L"https", false));
  EXPECT_EQ((std::vector<std::wstring>{L"set Varnu Stable https 0"}), shell_.log);

  InstallLog per_user;
  per_user.all_users = false;
  shell_.log.clear();
  info = MakeInfo(&per_user);
  EXPECT_TRUE(info->SetDefaultFor(L"https", false));
  EXPECT_TRUE(shell_.log.empty());
  base::win::RegKey choice(
      HKEY_CURRENT_USER,
      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice",
      KEY_READ);
  EXPECT_FALSE(choice.HasValue(L"ProgId"));  // removed, so the new class takes effect
}

// With single_profile set, MakeDefaultBrowser refuses before any write or shell call, so HKCU
// dumps the same before and after.
TEST_F(InstallInfoRegistryTest, SingleProfileNeverBecomesTheDefault) {
  WritePrefs(R"({"single_profile": true})");
  auto info = MakeInfo();
  const std::vector<std::string> before = registry_.Dump(HKEY_CURRENT_USER);
  EXPECT_FALSE(info->MakeDefaultBrowser(false));
  EXPECT_EQ(before, registry_.Dump(HKEY_CURRENT_USER));
  EXPECT_TRUE(shell_.log.empty());
}

// Each protocol starts chosen as OtherURL; HKCR is redirected to the user's classes so the freshly
// written registrations are what the lookups afterwards see, making the Start-menu browser ours
// and mapping .xhtml to VarnuStable.
TEST_F(InstallInfoRegistryTest, MakeDefaultBrowserOnWindowsSeven) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  InstallLog per_user;
  per_user.all_users = false;
  for (const wchar_t* protocol : {L"http", L"https", L"ftp"}) SetUserChoice(protocol, L"OtherURL");
  // What the user sees of the classes: their own registrations (Windows merges them in).
  ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_CURRENT_USER));
  auto info = MakeInfo(&per_user);
  EXPECT_TRUE(info->MakeDefaultBrowser(false));
  EXPECT_TRUE(info->IsDefaultStartMenuInternet());
  std::wstring prog_id;
  base::win::RegKey html(HKEY_CURRENT_USER, L"Software\\Classes\\.xhtml", KEY_READ);
  ASSERT_EQ(ERROR_SUCCESS, html.ReadValue(nullptr, &prog_id));
  EXPECT_EQ(L"VarnuStable", prog_id);
}

// A ProgID that cannot be registered is taken back whole, and nothing is made the default.
TEST_F(InstallInfoRegistryTest, MakeDefaultBrowserStopsWhenTheProgIdCannotBeRegistered) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  InstallLog per_user;
  per_user.all_users = false;
  // Windows refuses a lasting key below a volatile one: the ProgID's DefaultIcon cannot be made.
  HKEY raw = nullptr;
  // A volatile key at the ProgID's path makes creating its lasting subkeys fail partway through
  // registration.
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr));
  ::RegCloseKey(raw);
  const std::vector<std::string> before = registry_.Dump(HKEY_CURRENT_USER);
  auto info = MakeInfo(&per_user);
  // The failed registration is rolled back, so HKCU dumps as before; MakeDefaultBrowser hits the
  // same failure first and neither writes rows nor calls the shell.
  EXPECT_FALSE(info->RegisterProgId(false));
  EXPECT_EQ(before, registry_.Dump(HKEY_CURRENT_USER));
  EXPECT_FALSE(info->MakeDefaultBrowser(false));
  EXPECT_EQ(before, registry_.Dump(HKEY_CURRENT_USER));
  EXPECT_TRUE(shell_.log.empty());
}

// A per-user installation reads the Start-menu browser from HKCU only: no key gives false even
// when HKLM names ours, an empty key falls back to the machine's value, and a user value of
// "Other" gives false.
TEST_F(InstallInfoRegistryTest, StartMenuInternetClient) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  InstallLog per_user;
  per_user.all_users = false;
  auto info = MakeInfo(&per_user);
  EXPECT_FALSE(info->IsDefaultStartMenuInternet());  // no user key: no fallback to the machine
  {
    base::win::RegKey machine(HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet",
                              KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, machine.WriteValue(nullptr, L"VarnuStable"));
  }
  EXPECT_FALSE(info->IsDefaultStartMenuInternet());
  {
    base::win::RegKey user(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet", KEY_ALL_ACCESS);
    ASSERT_TRUE(user.Valid());
  }
  EXPECT_TRUE(info->IsDefaultStartMenuInternet());  // the user's key without a value: the machine's
  {
    base::win::RegKey user(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet", KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, user.WriteValue(nullptr, L"Other"));
  }
  EXPECT_FALSE(info->IsDefaultStartMenuInternet());

  InstallLog per_machine;
  shell_.start_menu_default = true;
  // An all-users installation asks the shell alone, logging one query, and returns its answer;
  // from Windows 8 on it cannot set the Start-menu browser for all users.
  info = MakeInfo(&per_machine);
  EXPECT_TRUE(info->IsDefaultStartMenuInternet());
  EXPECT_EQ((std::vector<std::wstring>{L"query Varnu Stable"}), shell_.log);
  {
    ScopedWindowsVersionOverride eight(Version::WIN8);
    EXPECT_FALSE(info->SetDefaultStartMenuInternet(true));
  }
}

// Nothing stored gives false; after storing a machine value and then a user value, reading returns
// the user's, so the user's key is read before the machine's.
TEST_F(InstallInfoRegistryTest, PreviousDefaultBrowser) {
  auto info = MakeInfo();
  std::wstring command;
  EXPECT_FALSE(info->GetPreviousDefaultBrowser(&command));
  ASSERT_TRUE(info->SetPreviousDefaultBrowser(L"machine.exe", true));
  EXPECT_TRUE(info->GetPreviousDefaultBrowser(&command));
  EXPECT_EQ(L"machine.exe", command);
  ASSERT_TRUE(info->SetPreviousDefaultBrowser(L"user.exe", false));
  EXPECT_TRUE(info->GetPreviousDefaultBrowser(&command));
  EXPECT_EQ(L"user.exe", command);

  ScopedWindowsVersionOverride windows(Version::WIN10);
  SetUserChoice(L"http", L"OtherURL");
  SetClassCommand(L"OtherURL", L"other.exe %1");
  SetClassCommand(L"http", L"machine-http.exe %1");
  // On Windows 10 the saved command is that of the user's choice (other.exe), not the machine's
  // http class.
  info->SavePreviousDefaultBrowser(false);
  EXPECT_TRUE(info->GetPreviousDefaultBrowser(&command));
  EXPECT_EQ(L"other.exe %1", command);
}

// The user's choice key of |protocol| and whether it still holds a ProgId.
bool HasUserChoice(const std::wstring& protocol) {
  base::win::RegKey choice(
      HKEY_CURRENT_USER,
      (L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + protocol +
       L"\\UserChoice").c_str(),
      KEY_READ);
  return choice.HasValue(L"ProgId");
}

// Opens read-only, so a missing key stays missing and reads as not valid.
bool HasKey(HKEY root, const wchar_t* path) {
  return base::win::RegKey(root, path, KEY_READ).Valid();
}

// Before Windows 8 a per-user registration of an all-users installation goes through the shell and
// leaves the user's choice alone (the shell has set it); a failing shell registers nothing.
TEST_F(InstallInfoRegistryTest, VistaAndSevenKeepTheUserChoiceOfAShellRegistration) {
  // The same checks run for Vista and 7 with an all-users log: a per-user http request goes to the
  // shell with kind 0 and still writes the HKCU class rows, .html goes with kind 1, and a refusing
  // shell leaves no HKCU class for ftp.
  for (Version version : {Version::VISTA, Version::WIN7}) {
    SCOPED_TRACE(static_cast<int>(version));
    ScopedWindowsVersionOverride windows(version);
    InstallLog per_machine;
    SetUserChoice(L"http", L"OtherURL");
    shell_.log.clear();
    auto info = MakeInfo(&per_machine);
    EXPECT_TRUE(info->SetDefaultFor(L"http", false));
    EXPECT_EQ((std::vector<std::wstring>{L"set Varnu Stable http 0"}), shell_.log);
    EXPECT_TRUE(HasUserChoice(L"http"));
    EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command"));

    shell_.log.clear();
    EXPECT_TRUE(info->SetDefaultFor(L".html", false));
    EXPECT_EQ((std::vector<std::wstring>{L"set Varnu Stable .html 1"}), shell_.log);

    shell_.set_result = E_FAIL;
    EXPECT_FALSE(info->SetDefaultFor(L"ftp", false));
    EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\ftp"));
    // Restored before the next version's pass, so the refusal only affects the ftp request.
    shell_.set_result = S_OK;

    // For all users the rows go to the machine; the user's choice is not the machine's business.
    shell_.log.clear();
    // For all users neither the shell nor the user's choice is involved; the rows land under
    // HKLM's classes.
    EXPECT_TRUE(info->SetDefaultFor(L"https", true));
    EXPECT_TRUE(shell_.log.empty());
    EXPECT_TRUE(HasKey(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command"));
  }
  // Windows XP has no such shell object and no user choice: the rows alone.
  ScopedWindowsVersionOverride windows(Version::XP);
  InstallLog per_machine;
  shell_.log.clear();
  // On XP the same all-users log writes per-user rows to HKCU with no shell call.
  auto info = MakeInfo(&per_machine);
  EXPECT_TRUE(info->SetDefaultFor(L"mailto", false));
  EXPECT_TRUE(shell_.log.empty());
  EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\mailto\\shell\\open\\command"));
}

// The Start menu's browser of an all-users installation is set for the user through the shell on
// Vista and 7, then the row is written; elsewhere the row alone, and never for all users from
// Windows 8 on.
TEST_F(InstallInfoRegistryTest, StartMenuInternetThroughTheShellOnVistaAndSeven) {
  // Per case the Clients key of the target hive is deleted first, so the final read sees only this
  // case's write; the result is true exactly when the hive's StartMenuInternet default value reads
  // VarnuStable.
  constexpr wchar_t kClients[] = L"Software\\Clients\\StartMenuInternet";
  InstallLog per_machine;
  InstallLog per_user;
  per_user.all_users = false;
  const struct {
    Version version;
    const InstallLog* log;
    bool all_users;
    bool through_shell;
    bool result;
  } kCases[] = {
      {Version::XP, &per_machine, false, false, true},
      {Version::VISTA, &per_machine, false, true, true},
      {Version::WIN7, &per_machine, false, true, true},
      {Version::WIN7, &per_user, false, false, true},
      {Version::WIN7, &per_machine, true, false, true},
      {Version::WIN8, &per_machine, false, false, true},
      {Version::WIN8, &per_machine, true, false, false},
      {Version::WIN10, &per_machine, true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.version) << " all users " << c.all_users
                                    << " log for all users " << c.log->all_users);
    ScopedWindowsVersionOverride windows(c.version);
    const HKEY hive = c.all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    base::win::RegKey(hive, L"Software", KEY_ALL_ACCESS).DeleteKey(L"Clients");
    shell_.log.clear();
    auto info = MakeInfo(c.log);
    EXPECT_EQ(c.result, info->SetDefaultStartMenuInternet(c.all_users));
    // The shell receives the name spelled "StartmenuInternet" with kind 2, and only in the two
    // cases marked through_shell.
    EXPECT_EQ(c.through_shell
                  ? std::vector<std::wstring>{L"set Varnu Stable StartmenuInternet 2"}
                  : std::vector<std::wstring>{},
              shell_.log);
    std::wstring client;
    base::win::RegKey key(hive, kClients, KEY_READ);
    EXPECT_EQ(c.result, key.ReadValue(nullptr, &client) == ERROR_SUCCESS && client == L"VarnuStable");
  }
  // A shell that refuses leaves the row unwritten.
  ScopedWindowsVersionOverride windows(Version::WIN7);
  base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS).DeleteKey(L"Clients");
  // On Windows 7 with an all-users log the refusing shell makes the call fail before the row is
  // written, so no Clients key appears.
  shell_.set_result = E_FAIL;
  auto info = MakeInfo(&per_machine);
  EXPECT_FALSE(info->SetDefaultStartMenuInternet(false));
  EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, kClients));
}

// From Windows 8 on the default browser is the handler of http and https; before, also the Start
// menu's browser.
TEST_F(InstallInfoRegistryTest, DefaultBrowserByWindowsVersion) {
  // Per-user, so the Start-menu browser is read from HKCU. With http and https ours but no
  // Start-menu value, the check passes only from Windows 8 on; writing the HKCU value makes it
  // pass on every version, and losing https fails it again on 7 and 10.
  InstallLog per_user;
  per_user.all_users = false;
  SetClassCommand(L"VarnuStable", OurCommand());
  SetUserChoice(L"http", L"VarnuStable");
  SetUserChoice(L"https", L"VarnuStable");
  auto info = MakeInfo(&per_user);
  for (Version version : {Version::VISTA, Version::WIN7, Version::WIN8, Version::WIN8_1,
                          Version::WIN10}) {
    SCOPED_TRACE(static_cast<int>(version));
    ScopedWindowsVersionOverride windows(version);
    EXPECT_EQ(version >= Version::WIN8, info->IsDefaultBrowser());
  }
  {
    base::win::RegKey user(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet",
                           KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, user.WriteValue(nullptr, L"VarnuStable"));
  }
  for (Version version : {Version::VISTA, Version::WIN7, Version::WIN8, Version::WIN10}) {
    SCOPED_TRACE(static_cast<int>(version));
    ScopedWindowsVersionOverride windows(version);
    EXPECT_TRUE(info->IsDefaultBrowser());
  }
  SetUserChoice(L"https", L"OtherURL");
  for (Version version : {Version::WIN7, Version::WIN10}) {
    ScopedWindowsVersionOverride windows(version);
    EXPECT_FALSE(info->IsDefaultBrowser());
  }
}

// Whether the Start menu's browser is ours: asked of the shell for an all-users installation from
// Vista on, read from the registry otherwise.
TEST_F(InstallInfoRegistryTest, StartMenuInternetQueryByWindowsVersion) {
  {
    // The registry names our browser while the recorder answers no, so the result shows which
    // source was used: the shell for an all-users installation from Vista on, the registry for XP
    // or a per-user installation.
    base::win::RegKey user(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet",
                           KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, user.WriteValue(nullptr, L"VarnuStable"));
  }
  InstallLog per_machine;
  InstallLog per_user;
  per_user.all_users = false;
  const struct {
    Version version;
    const InstallLog* log;
    bool asks_shell;
  } kCases[] = {
      {Version::XP, &per_machine, false},   {Version::VISTA, &per_machine, true},
      {Version::WIN7, &per_machine, true},  {Version::WIN10, &per_machine, true},
      {Version::VISTA, &per_user, false},   {Version::WIN10, &per_user, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.version) << " " << c.log->all_users);
    ScopedWindowsVersionOverride windows(c.version);
    shell_.log.clear();
    shell_.start_menu_default = false;  // the shell says no, the registry says yes
    auto info = MakeInfo(c.log);
    EXPECT_EQ(!c.asks_shell, info->IsDefaultStartMenuInternet());
    EXPECT_EQ(c.asks_shell ? std::vector<std::wstring>{L"query Varnu Stable"}
                           : std::vector<std::wstring>{},
              shell_.log);
  }
}

// Windows 8 and later take only http (the user picks the rest); before, every browser type and
// the Start menu's browser are registered.
TEST_F(InstallInfoRegistryTest, MakeDefaultBrowserByWindowsVersion) {
  InstallLog per_user;
  per_user.all_users = false;
  {
    // On Windows 8 only the ProgID and http's class are written before the dialog, nothing for
    // https, .html or the Start menu, and the call returns false.
    ScopedWindowsVersionOverride windows(Version::WIN8);
    SetUserChoice(L"http", L"OtherURL");
    auto info = MakeInfo(&per_user);
    EXPECT_FALSE(info->MakeDefaultBrowser(false));
    EXPECT_EQ((std::vector<std::wstring>{L"open with http", L"notify"}), shell_.log);
    EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable"));
    EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\http"));
    for (const wchar_t* key : {L"Software\\Classes\\https", L"Software\\Classes\\.html",
                               L"Software\\Clients\\StartMenuInternet"}) {
      EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, key)) << base::FilePath(key);
    }
  }
  {
    ScopedWindowsVersionOverride windows(Version::WIN10);
    shell_.log.clear();
    auto info = MakeInfo(&per_user);
    // Windows 10 opens the browser page of the settings app and returns false; the all-users
    // request opens nothing and writes no extension class.
    EXPECT_FALSE(info->MakeDefaultBrowser(false));
    EXPECT_EQ((std::vector<std::wstring>{
                  L"activate page=SettingsPageAppsDefaults",
                  L"activate page=SettingsPageAppsDefaults&target=SystemSettings_DefaultApps_Browser"}),
              shell_.log);
    // For all users nothing can be set any more: not even the settings page opens.
    shell_.log.clear();
    EXPECT_FALSE(info->MakeDefaultBrowser(true));
    EXPECT_TRUE(shell_.log.empty());
    EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\.html"));
  }
  {
    ScopedWindowsVersionOverride windows(Version::WIN7);
    shell_.log.clear();
    auto info = MakeInfo(&per_user);
    // The return value is not checked here; on Windows 7 every listed protocol and extension class
    // and the Start-menu key are written without the shell, while .pdf is left alone.
    info->MakeDefaultBrowser(false);
    EXPECT_TRUE(shell_.log.empty());
    for (const wchar_t* key :
         {L"Software\\Classes\\https", L"Software\\Classes\\ftp", L"Software\\Classes\\.crx",
          L"Software\\Classes\\.htm", L"Software\\Classes\\.html", L"Software\\Classes\\.nex",
          L"Software\\Classes\\.vndownload", L"Software\\Classes\\.shtml",
          L"Software\\Classes\\.xht", L"Software\\Classes\\.xhtml",
          L"Software\\Clients\\StartMenuInternet"}) {
      EXPECT_TRUE(HasKey(HKEY_CURRENT_USER, key)) << base::FilePath(key);
    }
    EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, L"Software\\Classes\\.pdf"));
  }
}

// For all users the previous browser is read from the machine's classes and kept in the machine's
// company key; for one user from what the user sees, in the user's key.
TEST_F(InstallInfoRegistryTest, PreviousDefaultBrowserOfTheMachineOrTheUser) {
  // For all users the command comes from the machine's http class and is stored as "Previous
  // Default Browser" under HKLM's company key only; for one user it comes from the user's choice
  // and goes to HKCU's company key.
  ScopedWindowsVersionOverride windows(Version::WIN7);
  SetUserChoice(L"http", L"OtherURL");
  SetClassCommand(L"OtherURL", L"user-choice.exe %1");
  SetClassCommand(L"http", L"machine-http.exe %1");
  auto info = MakeInfo();
  const std::wstring company = L"Software\\Varnu Software";
  info->SavePreviousDefaultBrowser(true);
  std::wstring command;
  base::win::RegKey machine(HKEY_LOCAL_MACHINE, company.c_str(), KEY_READ);
  ASSERT_EQ(ERROR_SUCCESS, machine.ReadValue(L"Previous Default Browser", &command));
  EXPECT_EQ(L"machine-http.exe %1", command);
  EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, company.c_str()));

  info->SavePreviousDefaultBrowser(false);
  base::win::RegKey user(HKEY_CURRENT_USER, company.c_str(), KEY_READ);
  ASSERT_EQ(ERROR_SUCCESS, user.ReadValue(L"Previous Default Browser", &command));
  EXPECT_EQ(L"user-choice.exe %1", command);

  // Already the default: nothing is stored.
  SetClassCommand(L"VarnuStable", OurCommand());
  SetUserChoice(L"http", L"VarnuStable");
  // With http already ours, saving stores nothing, not even the company key, which was deleted
  // just before to show this.
  base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS).DeleteKey(L"Varnu Software");
  info->SavePreviousDefaultBrowser(false);
  EXPECT_FALSE(HasKey(HKEY_CURRENT_USER, company.c_str()));
}

// The browser's own executable counts only when asked for, and then only it.
TEST_F(InstallInfoRegistryTest, DefaultForTheBrowserExecutable) {
  // The user's choice runs VARNU.exe (its case differs) from the install folder itself, which
  // counts only when the browser's own executable is asked for; the same name in a subfolder does
  // not count.
  ScopedWindowsVersionOverride windows(Version::WIN10);
  SetUserChoice(L"http", L"OldVarnu");
  SetClassCommand(L"OldVarnu", L"\"" + install_.Append(L"VARNU.exe").value() + L"\" -- \"%1\"");
  auto info = MakeInfo();
  EXPECT_TRUE(info->IsDefaultFor(L"http", true));
  EXPECT_FALSE(info->IsDefaultFor(L"http", false));
  SetClassCommand(L"OldVarnu", L"\"" + install_.Append(L"other\\varnu.exe").value() + L"\"");
  EXPECT_FALSE(info->IsDefaultFor(L"http", true));
}

}  // namespace
