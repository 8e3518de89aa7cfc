/*
 * Checks that scoped facts replace only what they set and nest, that the system's prompt starts a
 * program, that each entry of the fact text gives the expected answers and bad entries are
 * refused, that the elevated text parses as an administrator, and that the variable is applied and
 * dropped. Several checks count on the test machine's user being an administrator who owns every
 * folder.
 */
#include "desktop/windows/installer/system_facts.h"

#include <windows.h>

#include <string>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "desktop/windows/installer/system_facts_from_environment.h"
#include "gtest/gtest.h"

namespace {

TEST(SystemFactsTest, ScopedFactsReplaceOnlyWhatTheySetAndNest) {
  const SystemFacts& system = GetSystemFacts();
  // The test machine's user is an administrator.
  ASSERT_TRUE(system.is_user_admin(false));
  {
    SystemFacts facts;
    facts.is_user_admin = [](bool) { return false; };
    const ScopedSystemFacts outer(facts);
    EXPECT_FALSE(GetSystemFacts().is_user_admin(false));
    // The outer facts set only is_user_admin, so this member is still the system's.
    EXPECT_TRUE(GetSystemFacts().has_file_access);
    {
      SystemFacts inner_facts;
      inner_facts.has_file_access = [](const base::FilePath&, ACCESS_MASK) { return false; };
      const ScopedSystemFacts inner(inner_facts);
      // The inner facts set only has_file_access, so the outer answer still holds.
      EXPECT_FALSE(GetSystemFacts().is_user_admin(false));
      EXPECT_FALSE(GetSystemFacts().has_file_access(base::FilePath(L"C:\\"), FILE_GENERIC_READ));
    }
    // With the inner facts gone, the system answers again.
    EXPECT_TRUE(GetSystemFacts().has_file_access(base::FilePath(L"C:\\"), FILE_GENERIC_READ));
  }
  EXPECT_TRUE(GetSystemFacts().is_user_admin(false));
}

// The elevation prompt starts the program as it is; here nobody is asked.
TEST(SystemFactsTest, TheSystemStartsAProgramElevated) {
  base::FilePath exe;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  base::Process process;
  // Starts the echo program built beside the test, which must end with 0 within the wait below.
  ASSERT_TRUE(GetSystemFacts().launch_elevated(
      exe.DirName().Append(L"base_test_echo_args.exe"), L"one two", &process));
  int exit_code = -1;
  EXPECT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(30), &exit_code));
  EXPECT_EQ(0, exit_code);
}

TEST(SystemFactsTest, TheEnvironmentNamesTheFactsOfTheTestEdition) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  const base::FilePath denied = temp.GetPath().Append(L"Denied");
  // Its name begins like "Denied", to check that prefix matching stops at a separator.
  const base::FilePath sibling = temp.GetPath().Append(L"DeniedToo");
  for (const base::FilePath& folder : {denied, sibling})
    ASSERT_TRUE(base::CreateDirectory(folder));

  {
    SystemFacts facts;
    std::string problem;
    ASSERT_TRUE(ParseSystemFacts(L"admin=0; linked_admin=1", &facts, &problem)) << problem;
    EXPECT_FALSE(facts.is_user_admin(false));
    EXPECT_TRUE(facts.is_user_admin(true));
    // The text names no denied folder, so this member stays unset.
    EXPECT_FALSE(facts.has_file_access);
    // The elevated process is told it is an administrator.
    EXPECT_TRUE(facts.launch_elevated);
  }
  {
    SystemFacts facts;
    std::string problem;
    // The second folder, on D:, need not exist: only its key is kept.
    ASSERT_TRUE(ParseSystemFacts(L"denied=" + denied.value() + L"|D:\\Other;elevation=refused",
                                 &facts, &problem))
        << problem;
    EXPECT_FALSE(facts.is_user_admin);
    EXPECT_FALSE(facts.has_file_access(denied, FILE_GENERIC_WRITE));
    EXPECT_FALSE(facts.has_file_access(denied.Append(L"Below\\File.txt"), FILE_GENERIC_WRITE));
    // A folder whose name only begins like the denied one is another folder.
    EXPECT_TRUE(facts.has_file_access(sibling, FILE_GENERIC_WRITE));
    // A grant on a denied folder fails with ERROR_ACCESS_DENIED, while the sibling is left to the
    // system.
    EXPECT_FALSE(facts.grant_file_access(denied, FILE_GENERIC_WRITE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
    EXPECT_TRUE(facts.grant_file_access(sibling, FILE_GENERIC_WRITE));
    base::Process process;
    EXPECT_FALSE(facts.launch_elevated(base::FilePath(L"C:\\windows\\notepad.exe"), L"", &process));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), ::GetLastError());
    // A refused prompt leaves the process invalid.
    EXPECT_FALSE(process.IsValid());
  }
  {
    // Folders that only administrators can change, which the test machine cannot show.
    SystemFacts facts;
    std::string problem;
    ASSERT_TRUE(ParseSystemFacts(L"admin_only=" + denied.value(), &facts, &problem)) << problem;
    EXPECT_FALSE(facts.has_file_access);
    EXPECT_FALSE(facts.folder_changeable_by_non_administrators(denied));
    // What lies below an admin_only folder is covered too.
    EXPECT_FALSE(facts.folder_changeable_by_non_administrators(denied.Append(L"Below")));
    // Elsewhere the system answers: the test machine shows every folder as its user's.
    EXPECT_TRUE(facts.folder_changeable_by_non_administrators(sibling));
  }
  {
    SystemFacts facts;
    std::string problem;
    ASSERT_TRUE(ParseSystemFacts(L"break_step=12", &facts, &problem)) << problem;
    EXPECT_FALSE(facts.is_user_admin);
    EXPECT_TRUE(facts.step_breaks(12));
    // Neighbouring positions and 120 do not break: the positions are compared as numbers.
    for (size_t position : {size_t{0}, size_t{1}, size_t{11}, size_t{13}, size_t{120}})
      EXPECT_FALSE(facts.step_breaks(position)) << position;
  }
  {
    // The system's steps never break.
    SystemFacts facts;
    std::string problem;
    ASSERT_TRUE(ParseSystemFacts(L"admin=1", &facts, &problem)) << problem;
    EXPECT_FALSE(facts.step_breaks);
    const ScopedSystemFacts scoped(facts);
    // step_breaks is unset in the parsed facts, so the system's answer applies even with them in
    // force.
    EXPECT_FALSE(GetSystemFacts().step_breaks(0));
  }
  // Each text is refused: a value that is not a flag, an unknown name, relative or empty folder
  // lists, an elevation value other than "refused", an entry without '=', and step positions that
  // are empty, signed, words or too big.
  for (const wchar_t* text : {L"admin=yes", L"root=1", L"denied=relative\\folder", L"denied=",
                              L"admin_only=", L"admin_only=relative",
                              L"elevation=granted", L"admin", L"break_step=", L"break_step=-1",
                              L"break_step=+2", L"break_step=two", L"break_step=99999999999"}) {
    SystemFacts facts;
    std::string problem;
    EXPECT_FALSE(ParseSystemFacts(text, &facts, &problem)) << text;
    EXPECT_FALSE(problem.empty());
  }
}

TEST(SystemFactsTest, AnElevatedProcessIsAnAdministratorWithTheOtherFacts) {
  const struct {
    const wchar_t* text;
    const wchar_t* elevated;
  } kCases[] = {
      {L"", L"admin=1"},
      {L"admin=0", L"admin=1"},
      {L"admin=0; linked_admin=1", L"admin=1"},
      {L"linked_admin=0;denied=C:\\Programs|D:\\Other", L"admin=1;denied=C:\\Programs|D:\\Other"},
      {L"admin=0;elevation=refused", L"admin=1;elevation=refused"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.elevated, ElevatedSystemFacts(c.text)) << c.text;
    SystemFacts facts;
    std::string problem;
    // Whatever the text, its elevated form parses and answers as an administrator.
    EXPECT_TRUE(ParseSystemFacts(ElevatedSystemFacts(c.text), &facts, &problem)) << problem;
    EXPECT_TRUE(facts.is_user_admin(false));
  }
}

TEST(SystemFactsTest, TheVariableIsReadAsTheProcessStarts) {
  std::string problem;
  ASSERT_TRUE(::SetEnvironmentVariableW(kSystemFactsVariable, L"admin=0"));
  {
    // The variable just set is applied as at process start; the result holds it in force.
    const std::unique_ptr<ScopedSystemFacts> facts = ApplySystemFactsFromEnvironment(&problem);
    ASSERT_TRUE(facts);
    EXPECT_FALSE(GetSystemFacts().is_user_admin(false));
  }
  // With the result gone, the system answers again.
  EXPECT_TRUE(GetSystemFacts().is_user_admin(false));
  ASSERT_TRUE(::SetEnvironmentVariableW(kSystemFactsVariable, L"admin=maybe"));
  EXPECT_FALSE(ApplySystemFactsFromEnvironment(&problem));
  // The problem names the entry that could not be parsed.
  EXPECT_NE(std::string::npos, problem.find("admin=maybe")) << problem;
  ASSERT_TRUE(::SetEnvironmentVariableW(kSystemFactsVariable, nullptr));
  {
    // With the variable removed, a scoped object is still returned but replaces nothing.
    const std::unique_ptr<ScopedSystemFacts> facts = ApplySystemFactsFromEnvironment(&problem);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(GetSystemFacts().is_user_admin(false));
  }
}

}  // namespace
