// The file steps of whole Installer runs: what lands where, what an upgrade and an uninstallation
// take away, and what they never touch.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/symbolic_link.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"

namespace {

using installer_test::InstallerTest;
using installer_test::RunOutcome;
using Names = std::set<std::wstring>;

std::wstring Version() {
  return base::UTF8ToWide(ProductInfo::GetVersion());
}

std::string Contents(const base::FilePath& path) {
  std::string contents;
  return base::ReadFileToString(path, &contents) ? contents : "<missing>";
}

// Every file below |folder|, relative to it.
Names FilesBelow(const base::FilePath& folder) {
  Names names;
  base::FileEnumerator enumerator(folder, true, base::FileEnumerator::FILES);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    names.insert(path.value().substr(folder.value().size() + 1));
  return names;
}

std::vector<std::wstring> Values(const std::vector<base::FilePath>& paths) {
  std::vector<std::wstring> values;
  for (const base::FilePath& path : paths)
    values.push_back(path.value());
  return values;
}

class InstallerFileStepsTest : public InstallerTest {
 protected:
  // The log of an older version in the old status folder, with its files in its subfolder.
  void AddOldVersion(const std::wstring& version, const std::vector<std::wstring>& files,
                     const std::wstring& log_suffix) {
    InstallLog log = installer_test::MakeInstallLog(install_folder_);
    log.version = base::WideToUTF8(version);
    log.subfolder = version;
    log.files.clear();
    ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(version)));
    for (const std::wstring& file : files) {
      log.files.emplace_back(file);
      ASSERT_TRUE(base::WriteFile(install_folder_.Append(version).Append(file), "old"));
    }
    ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(L"old_status")));
    ASSERT_TRUE(InstallLogWriter().WriteToFile(
        log, install_folder_.Append(L"old_status\\installation_status.xml." + log_suffix)));
  }
};

TEST_F(InstallerFileStepsTest, TheFilesLandInTheSubfolderAndTheRootAndAreRecordedInOrder) {
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  const std::wstring v = Version();
  // Beside them the installation's preferences and its log.
  EXPECT_EQ((Names{v + L"\\varnu.exe", v + L"\\varnu.dll", v + L"\\resources\\en-US.pak",
                   L"visual_elements.xml", L"launcher.exe", L"installer_prefs.json",
                   L"installation_status.xml"}),
            FilesBelow(install_folder_));
  EXPECT_EQ("resources\\en-US.pak",
            Contents(install_folder_.Append(v).Append(L"resources\\en-US.pak")));
  EXPECT_EQ("launcher", Contents(install_folder_.Append(L"launcher.exe")));
  EXPECT_EQ(v, outcome.install_log.subfolder);
  EXPECT_EQ((std::vector<std::wstring>{L"varnu.exe", L"varnu.dll", L"resources\\en-US.pak"}),
            Values(outcome.install_log.files));
  EXPECT_EQ(std::vector<std::wstring>{L"visual_elements.xml"},
            Values(outcome.install_log.root_files));
}

TEST_F(InstallerFileStepsTest, TheSubfolderTakesTheFirstFreeName) {
  const std::wstring v = Version();
  for (const std::wstring& taken : {v, v + L"_0"})
    ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(taken)));
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ(v + L"_1", outcome.install_log.subfolder);
  EXPECT_TRUE(base::PathExists(install_folder_.Append(v + L"_1").Append(L"varnu.dll")));
}

// The tracking data is a file of the package, named plainly; whatever else the switch names is not
// copied, and the installation goes on.
TEST_F(InstallerFileStepsTest, TrackingDataIsOnlyAFileOfThePackage) {
  const base::FilePath outside = root().Append(L"secret.txt");
  const struct {
    std::wstring value;
    bool copied;
  } kCases[] = {
      {L"server_tracking_data", true},
      {L"..\\secret.txt", false},
      {outside.value(), false},
      {L"sub\\server_tracking_data", false},
      {L"missing", false},
      {L"sub", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    WritePackage();
    ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"server_tracking_data"), "tracking"));
    ASSERT_TRUE(base::CreateDirectory(package_folder_.Append(L"sub")));
    ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"sub\\server_tracking_data"), "sub"));
    ASSERT_TRUE(base::WriteFile(outside, "secret"));
    SetSwitches(L"--server-tracking-data=\"" + c.value + L"\"");
    const base::FilePath folder = root().Append(L"Tracking").Append(std::to_wstring(&c - kCases));
    ASSERT_TRUE(RunInstaller(MakeSettings(folder)).succeeded);
    EXPECT_EQ(c.copied ? "tracking" : "<missing>",
              Contents(folder.Append(L"server_tracking_data")));
  }
}

TEST_F(InstallerFileStepsTest, OptionalFilesOfThePackageAreCopiedWhenUsable) {
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"pref_default_overrides"), "{\"a\": 1}"));
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"installer_helper_64.exe"), "helper 64"));
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"installer_helper.exe"), "helper 32"));
  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_EQ("{\"a\": 1}", Contents(install_folder_.Append(L"pref_default_overrides")));
  // The tests run on 64-bit Windows.
  EXPECT_EQ("helper 64",
            Contents(install_folder_.Append(Version()).Append(L"installer_helper_64.exe")));
  EXPECT_FALSE(base::PathExists(install_folder_.Append(Version()).Append(L"installer_helper.exe")));
  EXPECT_EQ(L"installer_helper_64.exe", outcome.install_log.files.back().value());

  // Overrides that are no JSON are left out; the installation goes on.
  ASSERT_TRUE(base::WriteFile(package_folder_.Append(L"pref_default_overrides"), "{not json"));
  const base::FilePath other = root().Append(L"Other");
  ASSERT_TRUE(RunInstaller(MakeSettings(other)).succeeded);
  EXPECT_FALSE(base::PathExists(other.Append(L"pref_default_overrides")));
}

// Where the browser's executable and its ".old" copy both lie in the install folder (shortcuts of
// an earlier layout start it), the launcher takes its place.
TEST_F(InstallerFileStepsTest, TheLauncherTakesThePlaceOfAnEarlierLayoutsBrowser) {
  ASSERT_TRUE(base::CreateDirectory(install_folder_));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"varnu.exe"), "old browser"));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"varnu.exe.old"), "older browser"));
  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  EXPECT_EQ("launcher", Contents(install_folder_.Append(L"varnu.exe")));
  EXPECT_EQ("old browser", Contents(install_folder_.Append(L"varnu.exe.old")));

  // Without the ".old" copy the executable is no launcher's.
  const base::FilePath other = root().Append(L"Other");
  ASSERT_TRUE(base::CreateDirectory(other));
  ASSERT_TRUE(base::WriteFile(other.Append(L"varnu.exe"), "something else"));
  ASSERT_TRUE(RunInstaller(MakeSettings(other)).succeeded);
  EXPECT_EQ("something else", Contents(other.Append(L"varnu.exe")));
}

// An upgrade removes the versions that old logs name; one that a running process holds stays
// whole, with its log, for the next upgrade. Logs that cannot be read, or name files outside their
// version, are left as they are, and so is everything they name.
TEST_F(InstallerFileStepsTest, AnUpgradeRemovesOldVersionsButKeepsOneInUse) {
  InstallPackage(install_folder_);
  AddOldVersion(L"98.0.0.1", {L"varnu.dll", L"varnu.exe"}, L"1500000000");
  AddOldVersion(L"99.0.0.1", {L"varnu.dll", L"varnu.exe"}, L"1600000000");
  RunProgramAs(install_folder_.Append(L"99.0.0.1\\varnu.exe"));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"old_status\\installation_status.xml.7"),
                              "<install_log"));
  const base::FilePath victim = root().Append(L"victim.txt");
  ASSERT_TRUE(base::WriteFile(victim, "victim"));
  const std::string planted =
      "<?xml version=\"1.0\"?>\n<install_log version=\"1\" copy_only=\"False\" "
      "all_users=\"False\" pinned=\"False\"><path subfolder=\"97.0.0.1\">" +
      base::WideToUTF8(install_folder_.value()) +
      "</path><files><file>..\\..\\..\\victim.txt</file></files></install_log>\n";
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"old_status\\installation_status.xml.8"),
                              planted));
  // A shortcut of a retired program, and another that is none of the installer's.
  ASSERT_TRUE(base::WriteFile(shell_->start_menu().Append(L"Varnu 12 Message Center.lnk"), "x"));
  ASSERT_TRUE(base::WriteFile(shell_->start_menu().Append(L"Other.lnk"), "x"));

  ASSERT_TRUE(RunInstaller(MakeSettings()).succeeded);
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"98.0.0.1")));
  // Beside them the log of the installation just upgraded, which the next upgrade reads.
  Names old_logs = FilesBelow(install_folder_.Append(L"old_status"));
  for (const wchar_t* kept : {L"installation_status.xml.1600000000", L"installation_status.xml.7",
                              L"installation_status.xml.8"}) {
    EXPECT_EQ(1u, old_logs.erase(kept)) << kept;
  }
  ASSERT_EQ(1u, old_logs.size());
  EXPECT_TRUE(old_logs.begin()->starts_with(L"installation_status.xml.")) << *old_logs.begin();
  EXPECT_EQ((Names{L"varnu.dll", L"varnu.exe"}), FilesBelow(install_folder_.Append(L"99.0.0.1")));
  EXPECT_EQ("victim", Contents(victim));
  EXPECT_FALSE(base::PathExists(shell_->start_menu().Append(L"Varnu 12 Message Center.lnk")));
  EXPECT_TRUE(base::PathExists(shell_->start_menu().Append(L"Other.lnk")));
}

// An uninstallation removes whatever it can of the old versions and deletes every log it could
// read, and the logs that cannot be read (a copy cut by a killed upgrade): no later upgrade comes
// for them. A link at such a name stays, and so does what it leads to.
TEST_F(InstallerFileStepsTest, AnUninstallationRemovesWhatItCanOfOldVersions) {
  InstallPackage(install_folder_);
  AddOldVersion(L"99.0.0.1", {L"varnu.dll", L"varnu.exe"}, L"1600000000");
  RunProgramAs(install_folder_.Append(L"99.0.0.1\\varnu.exe"));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"old_status\\installation_status.xml.1650000000"),
                              ""));
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"old_status\\installation_status.xml.1660000000"),
                              "<?xml version=\"1.0\"?>\n<install_log version=\"1\""));
  ASSERT_TRUE(RunInstaller(MakeSettings(install_folder_, {.uninstall = true})).succeeded);
  EXPECT_EQ(Names{L"varnu.exe"}, FilesBelow(install_folder_.Append(L"99.0.0.1")));
  EXPECT_EQ(Names{}, FilesBelow(install_folder_.Append(L"old_status")));
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"old_status")));

  const base::FilePath secret = root().Append(L"secret.txt");
  ASSERT_TRUE(base::WriteFile(secret, "not the installer's"));
  const base::FilePath other = root().Append(L"Linked");
  InstallPackage(other);
  ASSERT_TRUE(base::CreateDirectory(other.Append(L"old_status")));
  const base::FilePath link = other.Append(L"old_status\\installation_status.xml.1650000000");
  if (!base::test::PlantSymbolicLink(link, secret))
    GTEST_SKIP() << "this system makes no working symbolic links";
  ASSERT_TRUE(RunInstaller(MakeSettings(other, {.uninstall = true})).succeeded);
  EXPECT_EQ("not the installer's", Contents(secret));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.value().c_str()));
}

// A link at "old_status" leads the uninstallation's deletion of the logs it cannot read nowhere:
// what lies in the folder that it leads to stays, and the link too.
TEST_F(InstallerFileStepsTest, AnUninstallationDeletesNothingThroughALinkAtOldStatus) {
  InstallPackage(install_folder_);
  const base::FilePath elsewhere = root().Append(L"Elsewhere");
  ASSERT_TRUE(base::CreateDirectory(elsewhere));
  const base::FilePath notes = elsewhere.Append(L"notes.xml.1");
  ASSERT_TRUE(base::WriteFile(notes, "not the installer's"));
  const base::FilePath link = install_folder_.Append(L"old_status");
  if (!base::test::PlantSymbolicLink(link, elsewhere))
    GTEST_SKIP() << "this system makes no working symbolic links";
  ASSERT_TRUE(RunInstaller(MakeSettings(install_folder_, {.uninstall = true})).succeeded);
  EXPECT_EQ("not the installer's", Contents(notes));
}

// An upgrade killed after it kept a copy of the log in "old_status" leaves that copy beside the
// log itself. The next upgrade must not take that version away as an old one: the copy is dropped,
// the version stays until the upgrade after (the log in place is kept in "old_status" again).
TEST_F(InstallerFileStepsTest, AnOldLogThatNamesTheInstalledVersionIsDroppedNotRemoved) {
  const InstallLog installed = InstallPackage(install_folder_);
  const base::FilePath version = install_folder_.Append(installed.subfolder);
  const Names files = FilesBelow(version);
  ASSERT_FALSE(files.empty());
  const std::string installed_log = Contents(install_folder_.Append(L"installation_status.xml"));
  ASSERT_TRUE(base::CreateDirectory(install_folder_.Append(L"old_status")));
  ASSERT_TRUE(base::CopyFile(install_folder_.Append(L"installation_status.xml"),
                             install_folder_.Append(L"old_status\\installation_status.xml.1600000000")));
  AddOldVersion(L"99.0.0.1", {L"varnu.dll"}, L"1500000000");

  const RunOutcome outcome = RunInstaller(MakeSettings());
  ASSERT_TRUE(outcome.succeeded);
  EXPECT_NE(installed.subfolder, outcome.install_log.subfolder);
  EXPECT_EQ(files, FilesBelow(version)) << "the version the log in place named was taken away";
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"99.0.0.1")));
  // Only the log of the installation just upgraded is kept.
  const Names kept = FilesBelow(install_folder_.Append(L"old_status"));
  ASSERT_EQ(1u, kept.size());
  EXPECT_NE(L"installation_status.xml.1600000000", *kept.begin());
  EXPECT_EQ(installed_log, Contents(install_folder_.Append(L"old_status").Append(*kept.begin())));
}

TEST_F(InstallerFileStepsTest, AnUpgradeReplacesTheRootFilesOfTheInstallationItUpgrades) {
  InstallLog log = InstallPackage(install_folder_);
  log.root_files = {base::FilePath(L"old_root.txt")};
  ASSERT_TRUE(base::WriteFile(install_folder_.Append(L"old_root.txt"), "old"));
  ASSERT_TRUE(
      InstallLogWriter().WriteToFile(log, install_folder_.Append(L"installation_status.xml")));
  const RunOutcome upgrade = RunInstaller(MakeSettings());
  ASSERT_TRUE(upgrade.succeeded);
  EXPECT_FALSE(base::PathExists(install_folder_.Append(L"old_root.txt")));
  EXPECT_EQ("visual_elements.xml", Contents(install_folder_.Append(L"visual_elements.xml")));
  // The version already there keeps its folder; the upgrade installs beside it.
  EXPECT_EQ(Version() + L"_0", upgrade.install_log.subfolder);
}

}  // namespace
