// No library planted beside the launcher runs. The launcher runs from the install folder, which an
// installation for one user leaves writable to that user: it takes no library from there.

#include <windows.h>

#include <objbase.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/product_info.h"
#include "gtest/gtest.h"
#include "tests/dll_planting.h"
#include "tests/launcher_test_util.h"
#include "tests/scenario_util.h"

namespace {

// The name no other test runs the launcher under (the planted order is set per program name).
constexpr wchar_t kPlantedLauncher[] = L"launcher_planting_test.exe";

std::string Join(const std::set<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names)
    text += base::WideToUTF8(name) + " ";
  return text;
}

// The names to plant beside the launcher: what it imports that is not a known DLL, what the kit
// loads by name and what Windows loads by name on demand.
std::set<std::wstring> NamesToPlant(const base::FilePath& launcher) {
  const std::set<std::wstring> known = scenario::KnownDlls();
  std::set<std::wstring> names = scenario::LibrariesTheKitLoads();
  names.merge(scenario::LibrariesWindowsLoadsOnDemand());
  for (const std::wstring& name : scenario::ImportedLibraries(launcher)) {
    if (!known.count(name))
      names.insert(name);
  }
  return names;
}

// What the launcher's imports bring along when it is loaded, before any code of its own runs:
// under Wine the planted copies of these run in any program with the same imports (the control,
// which runs no code of its own), while Windows takes the dependencies of its known DLLs from the
// system folder. They are not the launcher's to keep out, and planted they would stand in for parts
// of Windows' own libraries.
std::set<std::wstring> BroughtAlongByImports(const base::FilePath& root,
                                             const std::set<std::wstring>& names) {
  const base::FilePath folder = root.Append(L"control");
  const base::FilePath markers = root.Append(L"control_markers");
  EXPECT_TRUE(base::CreateDirectory(folder));
  EXPECT_TRUE(base::CreateDirectory(markers));
  scenario::PlantedFolder planted(folder, markers);
  planted.Add(launcher_test::BinDir().Append(L"test_known_imports.exe"));
  planted.Plant(names);
  const scenario::RunResult run =
      scenario::Run(folder.Append(L"test_known_imports.exe"), {}, planted.Options());
  EXPECT_TRUE(run.launched);
  EXPECT_EQ(run.exit_code, 0);
  return planted.TakeRanLibraries();
}

TEST(LauncherPlantingTest, NoLibraryBesideTheLauncherRuns) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath install = temp.GetPath().Append(L"Varnu");
  const base::FilePath markers = temp.GetPath().Append(L"markers");
  ASSERT_TRUE(base::CreateDirectory(install.Append(L"5.0")));
  ASSERT_TRUE(base::CreateDirectory(markers));
  InstallLog log;
  log.all_users = false;
  log.app_id = "planting";
  log.install_path = install;
  log.subfolder = L"5.0";
  log.version = ProductInfo::GetVersion();
  log.files = {base::FilePath(L"varnu.exe")};
  log.root_files = {base::FilePath(L"launcher.exe")};
  ASSERT_TRUE(InstallLogWriter().WriteToFile(log, install.Append(L"installation_status.xml")));
  ASSERT_TRUE(base::WriteFile(install.Append(L"installer_prefs.json"), "{}"));
  ASSERT_TRUE(base::CopyFile(launcher_test::GuiBrowser(), install.Append(L"5.0\\varnu.exe")));

  const base::FilePath launcher = launcher_test::BinDir().Append(L"launcher.exe");
  const base::FilePath control = launcher_test::BinDir().Append(L"test_known_imports.exe");
  EXPECT_EQ(scenario::ImportedLibraries(control), scenario::ImportedLibraries(launcher));
  std::set<std::wstring> names = NamesToPlant(launcher);
  const std::set<std::wstring> brought_along = BroughtAlongByImports(temp.GetPath(), names);
  for (const std::wstring& name : brought_along)
    names.erase(name);
  {
    scenario::PlantedFolder folder(install, markers);
    folder.Add(launcher, kPlantedLauncher);
    folder.Plant(names);

    // The markers do run where a program loads them by bare name.
    folder.Add(launcher_test::BinDir().Append(L"test_library_loader.exe"));
    const std::set<std::wstring>& planted = folder.planted();
    const scenario::RunResult by_name =
        scenario::Run(install.Append(L"test_library_loader.exe"),
                      std::vector<std::wstring>(planted.begin(), planted.end()), folder.Options());
    EXPECT_TRUE(by_name.launched);
    const std::set<std::wstring> ran = folder.TakeRanLibraries();
    EXPECT_EQ(planted, ran) << "planted but did not run: " << scenario::NamesOnlyIn(planted, ran)
                            << "; ran but not planted: " << scenario::NamesOnlyIn(ran, planted)
                            << "\n" << by_name.output;

    base::LaunchOptions options = folder.Options();
    options.environment[L"TMP"] = temp.GetPath().value();
    options.environment[L"TEMP"] = temp.GetPath().value();
    const base::FilePath browser_log = temp.GetPath().Append(L"browser.txt");
    options.environment[L"VN_STAND_IN_LOG"] = browser_log.value();
    // Switches that reach the version resource, COM and the task scheduler, the temporary-folder
    // choice, the update work and the browser start.
    const std::vector<std::vector<std::wstring>> runs = {
        {L"--version"},
        {L"--setscheduledtaskenabled=1"},
        {L"--forcedcheckforupdates=" + temp.GetPath().Append(L"work").value()},
        {L"--scheduledautoupdate"},
        {L"--trace-startup"},
    };
    for (const std::vector<std::wstring>& arguments : runs) {
      SCOPED_TRACE(base::WideToUTF8(arguments[0]));
      const scenario::RunResult run =
          scenario::Run(install.Append(kPlantedLauncher), arguments, options);
      ASSERT_TRUE(run.launched);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(std::set<std::wstring>(), folder.TakeRanLibraries())
          << "planted: " << Join(folder.planted()) << "brought along: " << Join(brought_along);
    }
    // The launcher did its work: the browser started.
    EXPECT_EQ(launcher_test::ReadLines(browser_log).size(), 1u);
  }
  EXPECT_TRUE(launcher_test::DeleteWhenFree(temp.GetPath()));
  ::CoUninitialize();
}

}  // namespace
