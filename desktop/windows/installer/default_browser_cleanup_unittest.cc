#include "desktop/windows/installer/default_browser_cleanup.h"

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "gtest/gtest.h"

namespace {

using base::win::ScopedWindowsVersionOverride;
using base::win::Version;

// A shell whose association calls all succeed and change nothing: the registration's registry rows
// are what is checked.
class AcceptingShell : public ShellAssociations {
 public:
  HRESULT QueryAppIsDefaultStartMenuInternet(const std::wstring&, bool* is_default) override {
    *is_default = true;
    return S_OK;
  }
  HRESULT SetAppAsDefault(const std::wstring&, const std::wstring&, Kind) override { return S_OK; }
  HRESULT ShowOpenWithDialog(const std::wstring&) override { return S_OK; }
  void NotifyAssociationsChanged() override {}
  HRESULT ActivateSettingsApp(const std::wstring&) override { return S_OK; }
};

constexpr wchar_t kHttpUserChoice[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr wchar_t kHtmlUserChoice[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html\\UserChoice";
constexpr wchar_t kOldBrowser[] = L"\"C:\\Old Browser\\old.exe\" -- \"%1\"";

// Making the browser the default on Windows 7, as the installation's last step does, and the
// uninstallation's clean-up, in a redirected registry with the associations a machine had before.
class DefaultBrowserCleanupTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    install_ = temp_.GetPath().Append(L"Varnu");
    ASSERT_TRUE(base::CreateDirectory(install_));
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_CURRENT_USER));
    // The machine before the installation: another browser opens web addresses and pages, the user
    // chose it for http and a page viewer of their own for ".html", and an installation keeps its
    // company key.
    for (const wchar_t* protocol : {L"http", L"https"}) {
      const std::wstring key = L"Software\\Classes\\" + std::wstring(protocol);
      Write(HKEY_LOCAL_MACHINE, key, L"URL Protocol", L"");
      ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_LOCAL_MACHINE, key.c_str(), KEY_ALL_ACCESS)
                                   .WriteValue(L"EditFlags", DWORD{2}));
    }
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command", L"", kOldBrowser);
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\DefaultIcon", L"", L"old.exe,0");
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command", L"",
          kOldBrowser);
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\OldURL\\shell\\open\\command", L"",
          kOldBrowser);
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.htm", L"", L"htmlfile");
    Write(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.html", L"", L"htmlfile");
    Write(HKEY_LOCAL_MACHINE, L"Software\\Clients\\StartMenuInternet", L"", L"OLD.EXE");
    Write(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId", L"OldURL");
    Write(HKEY_CURRENT_USER, kHtmlUserChoice, L"ProgId", L"UserPages");
    Write(HKEY_CURRENT_USER, L"Software\\Classes\\.html", L"", L"UserPages");
    Write(HKEY_CURRENT_USER, GetCompanyRegistryKey(), L"Last Stable Install Path",
          install_.value() + L"\\");
  }
  void TearDown() override { ::CoUninitialize(); }

  static void Write(HKEY hive, const std::wstring& key, const std::wstring& name,
                    const std::wstring& value) {
    base::win::RegKey reg_key(hive, key.c_str(), KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, reg_key.WriteValue(name.c_str(), value.c_str()));
  }

  static std::wstring Read(HKEY hive, const std::wstring& key, const wchar_t* name = nullptr) {
    base::win::RegKey reg_key;
    std::wstring value;
    if (reg_key.Open(hive, key.c_str(), KEY_READ) != ERROR_SUCCESS ||
        reg_key.ReadValue(name, &value) != ERROR_SUCCESS) {
      return L"<none>";
    }
    return value;
  }

  // What FinalizeInstallation does with the default-browser option: for all users the machine's
  // hive first, then always the user's.
  void MakeDefault(bool all_users) {
    InstallLog log;
    log.all_users = all_users;
    FolderInstallInfo info(install_, log);
    info.SetShellAssociationsForTesting(std::make_unique<AcceptingShell>());
    for (bool machine : {true, false}) {
      if (machine && !all_users)
        continue;
      info.SavePreviousDefaultBrowser(machine);
      info.MakeDefaultBrowser(machine);
    }
  }

  // What FinalizeUninstallation does: the machine's hive first (also for an installation of the
  // user alone, whose launcher can make the browser the default there), then the user's.
  void Clean(const base::FilePath& install_folder) {
    Transaction transaction;
    RemoveDefaultBrowserRegistration(HKEY_LOCAL_MACHINE, install_folder, &transaction);
    RemoveDefaultBrowserRegistration(HKEY_CURRENT_USER, install_folder, &transaction);
  }
  void Clean() { Clean(install_); }

  std::wstring OurCommand() const {
    return L"\"" + install_.value() + L"\\launcher.exe\" -noautoupdate -- \"%1\"";
  }

  base::ScopedTempDir temp_;
  base::FilePath install_;
  base::test::RegistryOverride registry_;
};

// The uninstallation gives both hives back as they were before the browser became the default:
// every association it wrote goes, what it replaced comes back (the machine's commands and
// classes, the user's own choices).
TEST_F(DefaultBrowserCleanupTest, TheMachineIsGivenBack) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  for (bool all_users : {false, true}) {
    SCOPED_TRACE(all_users ? "all users" : "per user");
    const std::vector<std::string> user_before = registry_.Dump(HKEY_CURRENT_USER);
    const std::vector<std::string> machine_before = registry_.Dump(HKEY_LOCAL_MACHINE);

    MakeDefault(all_users);
    // The registration took over.
    const HKEY hive = all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    ASSERT_EQ(OurCommand(), Read(hive, L"Software\\Classes\\http\\shell\\open\\command"));
    EXPECT_EQ(L"VarnuStable", Read(hive, L"Software\\Classes\\.htm"));
    EXPECT_EQ(L"VarnuStable", Read(hive, L"Software\\Clients\\StartMenuInternet"));
    // Only where the installation is the user's own does the user's choice go.
    EXPECT_EQ(all_users ? L"OldURL" : L"<none>", Read(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId"));
    EXPECT_EQ(OurCommand(),
              Read(HKEY_CURRENT_USER, L"Software\\Classes\\ftp\\shell\\open\\command"));

    Clean();
    EXPECT_EQ(user_before, registry_.Dump(HKEY_CURRENT_USER));
    EXPECT_EQ(machine_before, registry_.Dump(HKEY_LOCAL_MACHINE));
  }
}

// The user's hive is open to every program of the user's: kept choices of names that the
// registration never takes (planted there, or left by something else) give nothing back, while the
// browser's own are given back as kept.
TEST_F(DefaultBrowserCleanupTest, OnlyTheRegistrationsOwnChoicesComeBack) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  const std::vector<std::string> user_before = registry_.Dump(HKEY_CURRENT_USER);
  MakeDefault(false);
  ASSERT_EQ(L"OldURL", Read(HKEY_CURRENT_USER, GetPreviousUserChoicesKeyPath(), L"http"));
  base::win::RegKey choices(HKEY_CURRENT_USER, GetPreviousUserChoicesKeyPath().c_str(),
                            KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, choices.WriteValue(L".exe", L"PlantedProgram"));
  ASSERT_EQ(ERROR_SUCCESS, choices.WriteValue(L"mailto", L"PlantedMail"));
  choices.Close();

  Clean();
  for (const wchar_t* planted : {L".exe", L"mailto"}) {
    SCOPED_TRACE(planted);
    EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, GetUserChoiceKeyPath(planted), L"ProgId"));
  }
  // The rest is as it was: the user's own choices for http and ".html" are back, and the records
  // went.
  EXPECT_EQ(user_before, registry_.Dump(HKEY_CURRENT_USER));
}

// What another program or the user changed after the installation is theirs: it stays, and only
// what still names the browser goes.
TEST_F(DefaultBrowserCleanupTest, WhatOthersChangedSinceStays) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  MakeDefault(false);
  constexpr wchar_t kNewBrowser[] = L"\"C:\\New\\new.exe\" \"%1\"";
  Write(HKEY_CURRENT_USER, L"Software\\Classes\\https\\shell\\open\\command", L"", kNewBrowser);
  Write(HKEY_CURRENT_USER, L"Software\\Classes\\.htm", L"", L"NewPages");
  Write(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId", L"NewURL");

  Clean();
  EXPECT_EQ(kNewBrowser, Read(HKEY_CURRENT_USER, L"Software\\Classes\\https\\shell\\open\\command"));
  EXPECT_EQ(L"NewPages", Read(HKEY_CURRENT_USER, L"Software\\Classes\\.htm"));
  EXPECT_EQ(L"NewURL", Read(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId"));
  // What still named the browser went.
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command"));
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable\\shell\\open\\command"));
  EXPECT_EQ(L"UserPages", Read(HKEY_CURRENT_USER, L"Software\\Classes\\.html"));
  EXPECT_EQ(L"UserPages", Read(HKEY_CURRENT_USER, kHtmlUserChoice, L"ProgId"));
}

// The browser's class and associations of another installation of the edition (in another
// folder, for the user alone or for all users) are not this one's to remove, in neither hive.
TEST_F(DefaultBrowserCleanupTest, AnotherInstallationsRegistrationStays) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  for (bool all_users : {false, true}) {
    SCOPED_TRACE(all_users ? "all users" : "per user");
    MakeDefault(all_users);
    const std::vector<std::string> user_registered = registry_.Dump(HKEY_CURRENT_USER);
    const std::vector<std::string> machine_registered = registry_.Dump(HKEY_LOCAL_MACHINE);
    Clean(temp_.GetPath().Append(L"Other"));
    EXPECT_EQ(user_registered, registry_.Dump(HKEY_CURRENT_USER));
    EXPECT_EQ(machine_registered, registry_.Dump(HKEY_LOCAL_MACHINE));
  }
}

// Another installation of the edition (in another folder, installed later without making itself
// the default) registered the browser's class again for its own launcher: this one's protocols
// are given back, but the class and the file types that name it are the other's.
TEST_F(DefaultBrowserCleanupTest, TheClassOfAnInstallationMadeSinceStays) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  MakeDefault(false);
  const std::wstring other_command =
      L"\"" + temp_.GetPath().Append(L"Other\\launcher.exe").value() + L"\" -- \"%1\"";
  Write(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable\\shell\\open\\command", L"",
        other_command);

  Clean();
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command"));
  EXPECT_EQ(L"OldURL", Read(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId"));
  EXPECT_EQ(other_command,
            Read(HKEY_CURRENT_USER, L"Software\\Classes\\VarnuStable\\shell\\open\\command"));
  EXPECT_EQ(L"VarnuStable", Read(HKEY_CURRENT_USER, L"Software\\Classes\\.htm"));
}

// Kept records that are not text (changed by hand or by another program since) name no class and
// no choice: the browser's own associations still go, and nothing made up of such a record is
// written in their place.
TEST_F(DefaultBrowserCleanupTest, KeptRecordsThatAreNotTextGiveNothingBack) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  MakeDefault(false);
  const std::wstring kept = GetPreviousAssociationsKeyPath();
  const std::wstring kept_choices = GetPreviousUserChoicesKeyPath();
  const BYTE binary[] = {'h', 0, 't', 0, 'm', 0};
  base::win::RegKey associations(HKEY_CURRENT_USER, kept.c_str(), KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, associations.WriteValue(L".htm", binary, sizeof(binary), REG_BINARY));
  ASSERT_EQ(ERROR_SUCCESS, associations.WriteValue(L".html", DWORD{5}));
  base::win::RegKey choices(HKEY_CURRENT_USER, kept_choices.c_str(), KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, choices.WriteValue(L"http", binary, sizeof(binary), REG_BINARY));
  ASSERT_EQ(ERROR_SUCCESS, choices.WriteValue(L".html", DWORD{7}));
  associations.Close();
  choices.Close();

  Clean();
  for (const wchar_t* extension : {L".htm", L".html"}) {
    SCOPED_TRACE(extension);
    EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, L"Software\\Classes\\" + std::wstring(extension)));
  }
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId"));
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, kHtmlUserChoice, L"ProgId"));
  EXPECT_EQ(L"<none>", Read(HKEY_CURRENT_USER, L"Software\\Classes\\http\\shell\\open\\command"));
  base::win::RegKey gone;
  EXPECT_NE(ERROR_SUCCESS, gone.Open(HKEY_CURRENT_USER, kept.c_str(), KEY_READ));
  EXPECT_NE(ERROR_SUCCESS, gone.Open(HKEY_CURRENT_USER, kept_choices.c_str(), KEY_READ));
}

// A value among the kept records that cannot even be read as its type says (a number of three
// bytes) spoils no other record: all are given back, the machine's browser commands included.
TEST_F(DefaultBrowserCleanupTest, AnUnreadableRecordLosesNoOtherRecord) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  const std::vector<std::string> machine_before = registry_.Dump(HKEY_LOCAL_MACHINE);
  MakeDefault(true);
  const BYTE short_number[] = {1, 2, 3};
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_LOCAL_MACHINE,
                                             GetPreviousAssociationsKeyPath().c_str(),
                                             KEY_ALL_ACCESS)
                               .WriteValue(L"Unreadable", short_number, sizeof(short_number), REG_DWORD));

  Clean();
  EXPECT_EQ(kOldBrowser, Read(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command"));
  EXPECT_EQ(L"htmlfile", Read(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.htm"));
  EXPECT_EQ(machine_before, registry_.Dump(HKEY_LOCAL_MACHINE));
}

// The clean-up is part of the uninstallation's transaction: when the uninstallation fails later,
// the registration is whole again.
TEST_F(DefaultBrowserCleanupTest, AFailedUninstallationKeepsTheRegistration) {
  ScopedWindowsVersionOverride windows(Version::WIN7);
  MakeDefault(true);
  const std::vector<std::string> user_registered = registry_.Dump(HKEY_CURRENT_USER);
  const std::vector<std::string> machine_registered = registry_.Dump(HKEY_LOCAL_MACHINE);
  Transaction transaction;
  RemoveDefaultBrowserRegistration(HKEY_LOCAL_MACHINE, install_, &transaction);
  RemoveDefaultBrowserRegistration(HKEY_CURRENT_USER, install_, &transaction);
  EXPECT_NE(user_registered, registry_.Dump(HKEY_CURRENT_USER));
  transaction.Rollback();
  EXPECT_EQ(user_registered, registry_.Dump(HKEY_CURRENT_USER));
  EXPECT_EQ(machine_registered, registry_.Dump(HKEY_LOCAL_MACHINE));
}

}  // namespace
