// The branding fallback library: the one the process has already loaded, else the one beside the
// host read as resources; the installer never runs its code and never takes it from the current folder
// or PATH.

#include <windows.h>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

constexpr wchar_t kLibraryName[] = L"_vnautolib.pyd";

class BrandingFallbackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    library_ = scenario::BinDir().Append(L"testdata").Append(kLibraryName);
    marker_ = temp_.GetPath().Append(L"dllmain_ran");
    options_.environment[L"VN_TEST_MARKER"] = marker_.value();
  }

  // A folder with the unbranded host and the engine, as the host would be downloaded.
  base::FilePath MakeHostFolder(const wchar_t* name) {
    const base::FilePath folder = temp_.GetPath().Append(name);
    const base::FilePath source = scenario::EditionDir("unbranded");
    EXPECT_TRUE(base::CreateDirectory(folder));
    EXPECT_TRUE(base::CopyFile(source.Append(L"installer.exe"), folder.Append(L"installer.exe")));
    EXPECT_TRUE(base::CopyFile(source.Append(L"palvert.dll"), folder.Append(L"palvert.dll")));
    return folder;
  }

  base::ScopedTempDir temp_;
  base::FilePath library_;
  base::FilePath marker_;
  base::LaunchOptions options_;
};

// Without this the other tests could pass with a library whose code never leaves a marker.
TEST_F(BrandingFallbackTest, TheLibraryLeavesAMarkerWhenItsCodeRuns) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_TEST_MARKER", marker_.value().c_str()));
  HMODULE module = ::LoadLibraryW(library_.value().c_str());
  ASSERT_NE(nullptr, module);
  ::FreeLibrary(module);
  ::SetEnvironmentVariableW(L"VN_TEST_MARKER", nullptr);
  EXPECT_TRUE(base::PathExists(marker_));
}

TEST_F(BrandingFallbackTest, LibraryBesideTheHostIsReadButNeverRun) {
  const base::FilePath host = MakeHostFolder(L"host");
  ASSERT_TRUE(base::CopyFile(library_, host.Append(kLibraryName)));

  const scenario::RunResult run = scenario::Run(host.Append(L"installer.exe"), {L"--version"}, options_);
  EXPECT_EQ(0, run.exit_code);
  // The fallback branding's major_delta (-3) and use_chromium_major_for_minor (false).
  EXPECT_EQ(scenario::ExpectedVersion(-3, false), run.output);
  EXPECT_FALSE(base::PathExists(marker_));
}

TEST_F(BrandingFallbackTest, LibraryPlantedInTheCurrentFolderOrOnPathIsIgnored) {
  const base::FilePath host = MakeHostFolder(L"host");
  const base::FilePath downloads = temp_.GetPath().Append(L"downloads");
  const base::FilePath on_path = temp_.GetPath().Append(L"on_path");
  ASSERT_TRUE(base::CreateDirectory(downloads));
  ASSERT_TRUE(base::CreateDirectory(on_path));
  ASSERT_TRUE(base::CopyFile(library_, downloads.Append(kLibraryName)));
  ASSERT_TRUE(base::CopyFile(library_, on_path.Append(kLibraryName)));

  options_.current_directory = downloads;
  wchar_t path[32767];
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", path, 32767);
  options_.environment[L"PATH"] = on_path.value() + L";" + std::wstring(path, length);

  const scenario::RunResult run = scenario::Run(host.Append(L"installer.exe"), {L"--version"}, options_);
  EXPECT_EQ(0, run.exit_code);
  // No branding at all: no delta, minor 0.
  EXPECT_EQ(scenario::ExpectedVersion(0, false), run.output);
  EXPECT_FALSE(base::PathExists(marker_));
}

// A process whose executable has no branding uses the branding library that is already loaded into
// it, wherever that came from; only when none is loaded does it map the one beside the executable.
TEST_F(BrandingFallbackTest, LibraryAlreadyLoadedFromAnotherFolderIsUsed) {
  const base::FilePath reader = scenario::BinDir().Append(L"test_branding_reader.exe");
  const struct {
    const wchar_t* folder;
    bool library_beside;
    bool preload;
    const char* product_name;
  } kCases[] = {
      {L"preloaded", false, true, "Fallback"},
      {L"beside", true, false, "Fallback"},
      {L"none", false, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::WideToUTF8(c.folder));
    const base::FilePath folder = temp_.GetPath().Append(c.folder);
    ASSERT_TRUE(base::CreateDirectory(folder));
    ASSERT_TRUE(base::CopyFile(reader, folder.Append(reader.BaseName().value())));
    if (c.library_beside) {
      ASSERT_TRUE(base::CopyFile(library_, folder.Append(kLibraryName)));
    }
    std::vector<std::wstring> arguments;
    if (c.preload) arguments.push_back(library_.value());

    const scenario::RunResult run =
        scenario::Run(folder.Append(reader.BaseName().value()), arguments, options_);
    EXPECT_EQ(0, run.exit_code) << run.output;
    EXPECT_EQ(c.product_name, run.output);
  }
}

}  // namespace
