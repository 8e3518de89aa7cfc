// The sample package installed with the default-browser option through the real installer runner by
// the real host as the backend, on Windows 7 (where a program may still make itself the default),
// and uninstalled again: the uninstallation gives the machine's and the user's associations back
// as they were.

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"
#include "tests/association_guard.h"
#include "tests/backend_scenario_fixture.h"
#include "tests/machine_snapshot.h"
#include "tests/scenario_util.h"

namespace {

namespace snapshot = machine_snapshot;

constexpr wchar_t kHttpUserChoice[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
constexpr wchar_t kOtherBrowser[] = L"\"C:\\Other Browser\\other.exe\" -- \"%1\"";

using association_guard::AssociationRoots;
using association_guard::Read;
using association_guard::RemoveLeftoverAssociations;
using association_guard::ScopedRegistryGuard;
using association_guard::ScopedWindows7;

class DefaultBrowserScenarioTest : public backend_scenario::BackendScenarioTest,
                                   public testing::WithParamInterface<bool> {};

TEST_P(DefaultBrowserScenarioTest, TheUninstallationGivesTheAssociationsBack) {
  const bool all_users = GetParam();
  ScopedWindows7 windows7;
  ScopedRegistryGuard guard(AssociationRoots());
  RemoveLeftoverAssociations();
  // The user chose another browser for http, as the shell records it on Windows 7.
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_LOCAL_MACHINE,
                              L"Software\\Classes\\VnTestOtherURL\\shell\\open\\command",
                              KEY_ALL_ACCESS)
                .WriteValue(nullptr, kOtherBrowser));
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, kHttpUserChoice, KEY_ALL_ACCESS)
                               .WriteValue(L"ProgId", L"VnTestOtherURL"));
  const snapshot::Snapshot before = snapshot::Take(AssociationRoots(), {});

  CopySamplePackage();
  Settings* settings = MakeSettings();
  if (all_users) {
    ASSERT_TRUE(settings->SetAllUsers(true));
  }
  ASSERT_TRUE(settings->SetDefaultBrowser(true));
  const backend_scenario::Strings installed = RunBackend(settings);
  ASSERT_FALSE(installed.empty());
  ASSERT_EQ("OnInstallerTerminated(1)", installed.back()) << BackendLog();

  // The browser took the associations over in the hive of the installation (the user's own
  // associations of an installation for all users go through the shell's association object,
  // which Wine does not have), and the user's own choice for http went.
  const std::wstring launcher = base::ToLowerASCII(install_folder_.Append(L"launcher.exe").value());
  const HKEY hive = all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  for (const wchar_t* protocol : {L"http", L"https", L"ftp"}) {
    EXPECT_NE(std::wstring::npos,
              base::ToLowerASCII(Read(hive, std::wstring(L"Software\\Classes\\") + protocol +
                                                L"\\shell\\open\\command"))
                  .find(launcher))
        << base::WideToUTF8(protocol) << BackendLog();
  }
  EXPECT_EQ(L"VarnuStable", Read(hive, L"Software\\Classes\\.htm"));
  EXPECT_EQ(L"VarnuStable", Read(hive, L"Software\\Clients\\StartMenuInternet"));
  if (!all_users) {
    EXPECT_EQ("<none>", snapshot::Value(HKEY_CURRENT_USER, kHttpUserChoice, L"ProgId"));
  }

  EndProcesses();
  Settings* uninstall = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, uninstall->operation());
  const backend_scenario::Strings uninstalled =
      RunBackend(uninstall, nullptr, InstalledVersionFolder());
  ASSERT_FALSE(uninstalled.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", uninstalled.back()) << BackendLog();

  // Nothing opens the deleted launcher any more: every association is as it was, the user's own
  // choice included, and what the installation kept to give back is gone with it.
  EXPECT_EQ("", snapshot::Differences(before, snapshot::Take(AssociationRoots(), {})))
      << BackendLog();
  for (HKEY kept : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    EXPECT_EQ("<none>",
              snapshot::Value(kept, L"Software\\Varnu Software", L"Previous Default Browser"));
    EXPECT_FALSE(snapshot::KeyExists(kept, L"Software\\Varnu Software\\Previous Associations"));
    EXPECT_FALSE(snapshot::KeyExists(kept, L"Software\\Varnu Software\\Previous User Choices"));
  }
}

// The give-back is part of the uninstallation's change set: an uninstallation that fails at a later
// step (the test edition's engine breaks the step after it on request) leaves the browser the
// default, with what it keeps to give back, and the next uninstallation gives it all back.
TEST_F(DefaultBrowserScenarioTest, AFailedUninstallationKeepsTheBrowserTheDefault) {
  ScopedWindows7 windows7;
  std::vector<snapshot::RegistryRoot> roots = AssociationRoots();
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    roots.push_back({hive, L"Software\\Varnu Software\\Previous Associations"});
    roots.push_back({hive, L"Software\\Varnu Software\\Previous User Choices"});
  }
  ScopedRegistryGuard guard(roots);
  RemoveLeftoverAssociations();
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_LOCAL_MACHINE,
                              L"Software\\Classes\\VnTestOtherURL\\shell\\open\\command",
                              KEY_ALL_ACCESS)
                .WriteValue(nullptr, kOtherBrowser));
  ASSERT_EQ(ERROR_SUCCESS, base::win::RegKey(HKEY_CURRENT_USER, kHttpUserChoice, KEY_ALL_ACCESS)
                               .WriteValue(L"ProgId", L"VnTestOtherURL"));
  const snapshot::Snapshot before = snapshot::Take(roots, {});

  // The test edition's host and engine in the package, so that the installed uninstaller is one.
  CopySamplePackage();
  for (const wchar_t* name : {L"installer.exe", L"palvert.dll"}) {
    ASSERT_TRUE(base::CopyFile(scenario::EditionDir("varnu_test_facts").Append(name),
                               package_.Append(name)));
  }
  Settings* settings = MakeSettings();
  ASSERT_TRUE(settings->SetDefaultBrowser(true));
  const backend_scenario::Strings installed = RunBackend(settings);
  ASSERT_FALSE(installed.empty());
  ASSERT_EQ("OnInstallerTerminated(1)", installed.back()) << BackendLog();
  EndProcesses();
  const snapshot::Snapshot registered = snapshot::Take(roots, {});
  ASSERT_NE("", snapshot::Differences(before, registered));

  // Step 3 removes the installed files, after the give-back at step 2.
  ASSERT_TRUE(::SetEnvironmentVariableW(backend_scenario::kFactsVariable, L"break_step=3"));
  Settings* failing = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, failing->operation());
  const backend_scenario::Strings failed =
      RunBackend(failing, nullptr, InstalledVersionFolder());
  ::SetEnvironmentVariableW(backend_scenario::kFactsVariable, nullptr);
  ASSERT_GE(failed.size(), 2u) << BackendLog();
  EXPECT_EQ("OnError(37056,,Step 3 broke on request)", failed[failed.size() - 2]) << BackendLog();
  EXPECT_EQ("OnInstallerTerminated(0)", failed.back());
  EXPECT_EQ("", snapshot::Differences(registered, snapshot::Take(roots, {}))) << BackendLog();

  Settings* uninstall = MakeSettings(true, true);
  ASSERT_EQ(Settings::Operation::UNINSTALL, uninstall->operation());
  const backend_scenario::Strings uninstalled =
      RunBackend(uninstall, nullptr, InstalledVersionFolder());
  ASSERT_FALSE(uninstalled.empty());
  EXPECT_EQ("OnInstallerTerminated(1)", uninstalled.back()) << BackendLog();
  EXPECT_EQ("", snapshot::Differences(before, snapshot::Take(roots, {}))) << BackendLog();
}

INSTANTIATE_TEST_SUITE_P(PerUserAndAllUsers, DefaultBrowserScenarioTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AllUsers") : std::string("PerUser");
                         });

}  // namespace
