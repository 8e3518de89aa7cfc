// The version queries of both editions, answered by real host processes.

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

struct Edition {
  const char* name;
  int major_delta;
  bool engine_major_for_minor;
};
constexpr Edition kVarnu{"varnu", 0, true};
constexpr Edition kQuietbay{"quietbay", -2, false};

TEST(HostVersionTest, EachEditionAnswersTheVersionQueries) {
  for (const Edition& edition : {kVarnu, kQuietbay}) {
    const base::FilePath exe = scenario::EditionDir(edition.name).Append(L"installer.exe");
    const struct {
      const wchar_t* query;
      std::string expected;
    } kQueries[] = {
        {L"--version", scenario::ExpectedVersion(edition.major_delta, edition.engine_major_for_minor)},
        {L"--internal-version", scenario::ExpectedInternalVersion()},
        {L"--stream", "Stable"},
    };
    for (const auto& q : kQueries) {
      SCOPED_TRACE(std::string(edition.name) + " " + std::string(q.query, q.query + wcslen(q.query)));
      const scenario::RunResult run = scenario::Run(exe, {q.query});
      ASSERT_TRUE(run.launched);
      EXPECT_EQ(0, run.exit_code);
      EXPECT_EQ(q.expected, run.output);  // no newline
    }
  }
}

TEST(HostVersionTest, WhiteLabelledEditionShowsALowerMajorNumber) {
  const auto version_of = [](const char* edition) {
    return scenario::Run(scenario::EditionDir(edition).Append(L"installer.exe"), {L"--version"}).output;
  };
  const std::string varnu = version_of("varnu");
  const std::string quietbay = version_of("quietbay");
  EXPECT_LT(std::stoi(quietbay), std::stoi(varnu));
}

TEST(HostVersionTest, VersionWinsOverEverythingElse) {
  const base::FilePath exe = scenario::EditionDir("varnu").Append(L"installer.exe");
  const scenario::RunResult run =
      scenario::Run(exe, {L"--help", L"--version", L"--stream", L"--backend"});
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ(scenario::ExpectedVersion(0, true), run.output);
}

TEST(HostVersionTest, SwitchesAreReadInAnyCaseAndWithWindowsPrefixes) {
  const base::FilePath exe = scenario::EditionDir("varnu").Append(L"installer.exe");
  for (const wchar_t* spelling : {L"--STREAM", L"-stream", L"/Stream"}) {
    const scenario::RunResult run = scenario::Run(exe, {spelling});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("Stable", run.output);
  }
}

// A downloaded full installer lies alone in its folder when the package fetch asks it for its internal
// version and stream: the host answers those without an engine, and only those.
TEST(HostVersionTest, AFullInstallerWithoutItsEngineAnswersTheFetchersQuestions) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const base::FilePath lone = folder.GetPath().Append(L"varnu_installer_0.exe");
  ASSERT_TRUE(base::CopyFile(
      scenario::BinDir().Append(L"testdata\\full_installer\\installer.exe"), lone));
  const struct {
    std::vector<std::wstring> arguments;
    int exit_code;
    std::string output;
  } kCases[] = {
      {{L"--internal-version"}, 0, scenario::ExpectedInternalVersion()},
      {{L"--stream"}, 0, "Stable"},
      {{L"/STREAM"}, 0, "Stable"},
      {{L"--stream", L"--internal-version"}, 0, scenario::ExpectedInternalVersion()},
      // The product version needs the branding, so the engine: nothing is answered.
      {{L"--version", L"--stream"}, 1, ""},
      {{L"--silent"}, 1, ""},
      {{L"--", L"--stream"}, 1, ""},
      // Arguments with quotes and backslashes, which the command line escapes: read back as
      // Windows reads them, the first is one argument and no switch, the second ends before
      // "--stream".
      {{L"a\\\" --stream"}, 1, ""},
      {{L"say \"hi", L"--stream"}, 0, "Stable"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, first "
                                    << std::string(c.arguments[0].begin(), c.arguments[0].end()));
    const scenario::RunResult run = scenario::Run(lone, c.arguments);
    ASSERT_TRUE(run.launched);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_EQ(c.output, run.output);
  }
}

}  // namespace
