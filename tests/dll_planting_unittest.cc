// No library planted beside the host runs: the host and the engine take only the engine from their own
// folder (a downloads folder), every other library from the system folder.

#include <windows.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/dll_planting.h"
#include "tests/scenario_util.h"

namespace {

constexpr wchar_t kLoader[] = L"test_library_loader.exe";

std::string Join(const std::set<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) text += base::WideToUTF8(name) + " ";
  return text;
}

class DllPlantingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    const base::FilePath downloads = temp_.GetPath().Append(L"Downloads");
    const base::FilePath markers = temp_.GetPath().Append(L"markers");
    ASSERT_TRUE(base::CreateDirectory(downloads));
    ASSERT_TRUE(base::CreateDirectory(markers));
    folder_ = std::make_unique<scenario::PlantedFolder>(downloads, markers);
  }

  // Copies |programs| into the folder and plants every library they import that is not a known DLL,
  // and |loaded_at_run_time|.
  void AddAndPlant(const std::vector<base::FilePath>& programs,
                   std::set<std::wstring> loaded_at_run_time) {
    const std::set<std::wstring> known = scenario::KnownDlls();
    std::set<std::wstring> names = std::move(loaded_at_run_time);
    for (const base::FilePath& program : programs) {
      folder_->Add(program);
      for (const std::wstring& name : scenario::ImportedLibraries(program))
        if (!known.count(name)) names.insert(name);
    }
    folder_->Plant(names);
  }

  // Without this the other checks could pass with markers that never run: loaded by bare name, the way
  // that searches the program's folder first, every planted copy runs.
  void ExpectEveryPlantedLibraryRunsWhenLoadedByName() {
    folder_->Add(scenario::BinDir().Append(kLoader));
    const std::set<std::wstring>& planted = folder_->planted();
    const scenario::RunResult run = scenario::Run(
        folder_->folder().Append(kLoader), std::vector<std::wstring>(planted.begin(), planted.end()),
        folder_->Options());
    EXPECT_TRUE(run.launched);
    const std::set<std::wstring> ran = folder_->TakeRanLibraries();
    EXPECT_EQ(planted, ran) << "planted but did not run: " << scenario::NamesOnlyIn(planted, ran)
                            << "; ran but not planted: " << scenario::NamesOnlyIn(ran, planted)
                            << "\n" << run.output;
  }

  base::ScopedTempDir temp_;
  std::unique_ptr<scenario::PlantedFolder> folder_;
};

// A host build and the name it is downloaded under (see PlantedFolder: one name per test).
struct HostCase {
  const char* edition;
  const wchar_t* downloaded_name;
};

void PrintTo(const HostCase& host, std::ostream* os) { *os << host.edition; }

class HostPlantingTest : public DllPlantingTest, public testing::WithParamInterface<HostCase> {};

TEST_P(HostPlantingTest, NoLibraryBesideTheHostRunsInAnyRole) {
  const base::FilePath edition = scenario::EditionDir(GetParam().edition);
  const std::wstring host = GetParam().downloaded_name;
  std::set<std::wstring> loaded_at_run_time = scenario::LibrariesTheKitLoads();
  loaded_at_run_time.merge(scenario::LibrariesWindowsLoadsOnDemand());
  AddAndPlant({edition.Append(L"installer.exe"), edition.Append(L"palvert.dll")}, loaded_at_run_time);
  folder_->Add(edition.Append(L"installer.exe"), host);
  ExpectEveryPlantedLibraryRunsWhenLoadedByName();

  // The silent run ends before it fetches anything: its download folder cannot be made.
  const base::FilePath in_the_way = temp_.GetPath().Append(L"not_a_folder");
  ASSERT_TRUE(base::WriteFile(in_the_way, "in the way"));
  // Roles that load the engine and reach its logging, its message loops and its preference store.
  const struct {
    std::vector<std::wstring> arguments;
    int exit_code;
    bool logs;
  } kCases[] = {
      {{L"--version"}, 0, false},
      {{L"--silent", L"--v=1", L"--temp-folder=" + in_the_way.value()}, 1, true},
      {{L"--backend", L"--v=1"}, 1, true},
      {{}, 1, true},
  };
  const base::FilePath log_folder = temp_.GetPath().Append(L"Varnu Installer");
  // The interactive role ends at once, as when another installer shows its window.
  const scenario::ScopedInstallerUILock ui_lock(temp_.GetPath());
  ASSERT_TRUE(ui_lock.held());
  base::LaunchOptions options = folder_->Options();
  options.environment[L"TMP"] = temp_.GetPath().value();
  options.environment[L"TEMP"] = temp_.GetPath().value();
  for (const auto& c : kCases) {
    const std::string arguments = c.arguments.empty() ? "" : base::WideToUTF8(c.arguments[0]);
    SCOPED_TRACE(arguments);
    const scenario::RunResult run =
        scenario::Run(folder_->folder().Append(host), c.arguments, options);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_EQ(std::set<std::wstring>(), folder_->TakeRanLibraries())
        << "planted: " << Join(folder_->planted());
    // The engine did run: it printed its version or wrote its log.
    if (c.logs) {
      EXPECT_FALSE(base::GetFileNamesInFolder(log_folder).empty());
      ASSERT_TRUE(base::DeletePathRecursively(log_folder));
    } else {
      EXPECT_EQ(scenario::ExpectedVersion(0, true), run.output);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostPlantingTest,
    testing::Values(
        // The shipping host, which keeps its own folder out of every later library search.
        HostCase{"varnu", L"VarnuSetup_planting_test.exe"},
        // The same host where the loader cannot do that (Vista and 7 without the loader update).
        HostCase{"varnu_unrestricted", L"VarnuSetup_unrestricted_planting_test.exe"}),
    [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.edition); });

// The libraries that the kit and the services load when they need them (user names, hashing) come
// from the system folder even in a process that leaves its own folder in the search order.
TEST_F(DllPlantingTest, LibrariesTheKitLoadsComeFromTheSystemFolder) {
  const base::FilePath user = scenario::BinDir().Append(L"test_system_library_user.exe");
  AddAndPlant({user}, scenario::LibrariesTheKitLoads());
  ExpectEveryPlantedLibraryRunsWhenLoadedByName();

  const scenario::RunResult run =
      scenario::Run(folder_->folder().Append(user.BaseName().value()), {}, folder_->Options());
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("user ok md5 900150983cd24fb0d6963f7d28e17f72", run.output);
  EXPECT_EQ(std::set<std::wstring>(), folder_->TakeRanLibraries())
      << "planted: " << Join(folder_->planted());
}

}  // namespace
