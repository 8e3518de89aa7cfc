/*
 * Checks the cleanup batch three ways: exact golden texts in two code pages, refusal of bad paths
 * and altered texts, and a real run of the command processor against a file another process holds.
 * Lines, WaitLines, Join and DeleteLines assemble expected texts in BuildText's order. Each golden
 * text is also parsed back and compared with the batch that made it. The real run waits for a
 * marker from the holder, builds the batch around an already ended process, launches it and
 * watches the files under a 30-second deadline.
 */
#include "base/test/start_process.h"
#include "desktop/windows/installer/cleanup_batch.h"

#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace {

// Fixing the code page keeps the golden texts independent of the machine's OEM code page, which
// only the real run uses.
constexpr UINT kUsCodePage = 437;

// Each line ends in '\n' alone, the last one included, as in BuildCleanupBatch's output.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// The lines that wait for the processes; |pids| are 1 to 3 with their ids.
std::vector<std::string> WaitLines(const std::vector<std::pair<int, uint32_t>>& pids) {
  // Callers list only the processes that have a pid, as BuildText does, and get its lines as
  // bytes.
  std::vector<std::string> lines;
  for (const auto& [index, pid] : pids)
    lines.push_back("SET PID" + std::to_string(index) + "_RUNNING=TRUE");
  lines.push_back(":again");
  for (const auto& [index, pid] : pids) {
    const std::string name = "PID" + std::to_string(index) + "_RUNNING";
    lines.push_back("IF %" + name + "%==TRUE (");
    lines.push_back("TASKLIST /FI \"PID eq " + std::to_string(pid) + "\" | FIND /c /i \".exe\"");
    lines.push_back("IF ERRORLEVEL 1 SET " + name + "=FALSE");
    lines.push_back(")");
  }
  lines.push_back("ping -n 2 127.0.0.1");
  for (const auto& [index, pid] : pids)
    lines.push_back("IF %PID" + std::to_string(index) + "_RUNNING%==TRUE GOTO :again");
  return lines;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Expects |files| already written as the batch holds them, '%' doubled and in the target code
// page's bytes; the 60 must match kCleanupBatchDeleteRounds, since the expected line is spelled
// out.
std::vector<std::string> DeleteLines(const std::vector<std::string>& files) {
  std::vector<std::string> lines = {"SET ROUNDS=0", ":delete", "SET LEFT=FALSE"};
  for (const std::string& file : files) {
    lines.push_back("IF EXIST \"" + file + "\" del \"" + file + "\"");
    lines.push_back("IF EXIST \"" + file + "\" SET LEFT=TRUE");
  }
  for (const char* line : {"IF %LEFT%==FALSE GOTO :folders", "SET /A ROUNDS+=1",
                           "IF %ROUNDS% GEQ 60 GOTO :folders", "ping -n 2 127.0.0.1",
                           "GOTO :delete", ":folders"}) {
    lines.push_back(line);
  }
  return lines;
}

// Each case sets backend pid 4242, checks the whole text byte for byte and then parses it back.
// The cases cover process blocks present or missing, folders deepest first, a root file that adds
// none and '%' doubling with the install folder kept. They also cover names inside the code page
// and a name outside it, which turns the whole file, CHCP line included, to UTF-8.
TEST(CleanupBatchTest, GoldenTexts) {
  const struct {
    const char* name;
    uint32_t initial_pid;
    uint32_t permission_pid;
    std::wstring folder;
    std::vector<std::wstring> files;  // each added with its folders
    std::vector<std::wstring> root_files;  // each added without
    bool remove_install_folder;
    UINT code_page;
    std::vector<std::string> lines;
  } kCases[] = {
      {"only the backend, nothing left over",
       0, 0, L"C:\\Programs\\Varnu", {}, {}, true, kUsCodePage,
       Join({{"CHCP 437 >NUL"}, WaitLines({{1, 4242}}),
             {"del \"C:\\Programs\\Varnu\\k.bat\" & rmdir \"C:\\Programs\\Varnu\""}})},
      {"every process; a held file gives its folders deepest first, a root file none",
       77, 1234, L"C:\\Programs\\Varnu",
       {L"C:\\Programs\\Varnu\\5.1\\locales\\en\\a.pak"}, {L"C:\\Programs\\Varnu\\launcher.exe"},
       true, kUsCodePage,
       Join({{"CHCP 437 >NUL"}, WaitLines({{1, 4242}, {2, 77}, {3, 1234}}),
             DeleteLines({"C:\\Programs\\Varnu\\5.1\\locales\\en\\a.pak",
                          "C:\\Programs\\Varnu\\launcher.exe"}),
             {"rmdir \"C:\\Programs\\Varnu\\5.1\\locales\\en\"",
              "rmdir \"C:\\Programs\\Varnu\\5.1\\locales\"", "rmdir \"C:\\Programs\\Varnu\\5.1\"",
              "del \"C:\\Programs\\Varnu\\k.bat\" & rmdir \"C:\\Programs\\Varnu\""}})},
      {"only the folder-permission process; '%' doubled; a shell folder stays",
       0, 9, L"C:\\100% Apps",
       {L"C:\\100% Apps\\%PATH%\\b.dll"}, {}, false, kUsCodePage,
       Join({{"CHCP 437 >NUL"}, WaitLines({{1, 4242}, {3, 9}}),
             DeleteLines({"C:\\100%% Apps\\%%PATH%%\\b.dll"}),
             {"rmdir \"C:\\100%% Apps\\%%PATH%%\"", "del \"C:\\100%% Apps\\k.bat\""}})},
      {"non-ASCII names of the code page stay in it",
       0, 0, L"C:\\Zo\u00eb", {L"C:\\Zo\u00eb\\\u00e9t\u00e9\\x.dll"}, {}, true, kUsCodePage,
       Join({{"CHCP 437 >NUL"}, WaitLines({{1, 4242}}),
             DeleteLines({"C:\\Zo\x89\\\x82t\x82\\x.dll"}),
             {"rmdir \"C:\\Zo\x89\\\x82t\x82\"", "del \"C:\\Zo\x89\\k.bat\" & rmdir \"C:\\Zo\x89\""}})},
      {"a name outside the code page makes the whole file UTF-8",
       0, 0, L"C:\\Zo\u00eb", {L"C:\\Zo\u00eb\\\u4e2d\\x.dll"}, {}, true, kUsCodePage,
       Join({{"CHCP 65001 >NUL"}, WaitLines({{1, 4242}}),
             DeleteLines({"C:\\Zo\xc3\xab\\\xe4\xb8\xad\\x.dll"}),
             {"rmdir \"C:\\Zo\xc3\xab\\\xe4\xb8\xad\"",
              "del \"C:\\Zo\xc3\xab\\k.bat\" & rmdir \"C:\\Zo\xc3\xab\""}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CleanupBatch batch;
    batch.install_folder = base::FilePath(c.folder);
    batch.backend_pid = 4242;
    batch.initial_pid = c.initial_pid;
    batch.permission_pid = c.permission_pid;
    batch.remove_install_folder = c.remove_install_folder;
    // Files get their folders, root_files none; a refused path ends the case.
    for (const std::wstring& file : c.files)
      ASSERT_TRUE(batch.AddFile(base::FilePath(file), true));
    for (const std::wstring& file : c.root_files)
      ASSERT_TRUE(batch.AddFile(base::FilePath(file), false));
    const std::string text = BuildCleanupBatch(batch, c.code_page);
    EXPECT_EQ(Lines(c.lines), text);

    // What the batch file says is what was asked, and nothing else reads back.
    CleanupBatch parsed;
    // Parsing back must succeed and give a batch equal in every field, remove_install_folder and
    // file order included.
    ASSERT_TRUE(ParseCleanupBatch(text, batch.install_folder, &parsed));
    EXPECT_TRUE(parsed == batch);
  }
}

// Refused in turn: the install folder itself, a sibling, a sibling sharing its name as a prefix, a
// ".." escape, a relative path, another drive, a quote, a line feed and an empty path. Afterwards
// both lists are empty, so no refusal leaves a folder behind.
TEST(CleanupBatchTest, OnlyPathsBelowTheInstallFolderAreTaken) {
  CleanupBatch batch;
  batch.install_folder = base::FilePath(L"C:\\Programs\\Varnu");
  for (const wchar_t* path :
       {L"C:\\Programs\\Varnu", L"C:\\Programs\\Other\\a.dll", L"C:\\Programs\\Varnu2\\a.dll",
        L"C:\\Programs\\Varnu\\..\\x.dll", L"Varnu\\a.dll",
        L"D:\\a.dll", L"C:\\Programs\\Varnu\\a\"b.dll", L"C:\\Programs\\Varnu\\a\nb.dll", L""}) {
    EXPECT_FALSE(batch.AddFile(base::FilePath(path), true)) << path;
  }
  EXPECT_TRUE(batch.files.empty());
  EXPECT_TRUE(batch.folders.empty());
}

// The untouched text parses. Each altered copy must be refused, whether the change adds a command,
// moves a path out of the folder, names another folder, drops the code page line, changes line
// ends or empties the file.
TEST(CleanupBatchTest, OnlyABatchFileOfTheUninstallerIsTakenBack) {
  CleanupBatch batch;
  batch.install_folder = base::FilePath(L"C:\\Programs\\Varnu");
  batch.backend_pid = 10;
  ASSERT_TRUE(batch.AddFile(base::FilePath(L"C:\\Programs\\Varnu\\5.1\\a.dll"), true));
  const std::string text = BuildCleanupBatch(batch, kUsCodePage);
  CleanupBatch parsed;
  ASSERT_TRUE(ParseCleanupBatch(text, batch.install_folder, &parsed));

  const struct {
    const char* name;
    std::string text;
  } kRefused[] = {
      {"a command added", text + "start evil.exe\n"},
      {"a command in between", "start evil.exe\n" + text},
      {"a path outside the folder",
       [&] {
         std::string changed = text;
         // The ".." components take the del line's path out of the install folder, so AddFile
         // refuses it.
         base::ReplaceSubstringsAfterOffset(&changed, 0, "\\5.1\\a.dll", "\\..\\..\\a.dll");
         return changed;
       }()},
      {"the batch of another folder",
       [&] {
         std::string changed = text;
         // Parsed against the original install folder, the del line's path no longer lies below
         // it, so AddFile refuses it.
         base::ReplaceSubstringsAfterOffset(&changed, 0, "C:\\Programs\\Varnu",
                                            "C:\\Programs\\Other");
         return changed;
       }()},
      {"without a code page line", text.substr(text.find('\n') + 1)},
      {"carriage returns", [&] {
         std::string changed = text;
         // Each line then ends in '\r', which no line BuildText writes does.
         base::ReplaceSubstringsAfterOffset(&changed, 0, "\n", "\r\n");
         return changed;
       }()},
      {"empty", ""},
  };
  for (const auto& c : kRefused)
    EXPECT_FALSE(ParseCleanupBatch(c.text, batch.install_folder, &parsed)) << c.name;
}

// Helper programs are looked up beside the running test executable.
base::FilePath ProgramOfTheBuild(const wchar_t* name) {
  base::FilePath exe;
  EXPECT_TRUE(base::PathService::Get(base::FILE_EXE, &exe));
  return exe.DirName().Append(name);
}

// The command processor runs the batch file for real: what a process still holds goes once that
// process has ended, then the emptied folders, the batch file and the install folder.
TEST(CleanupBatchTest, ARealRunDeletesTheLeftoversOnceTheirProcessEnded) {
  base::ScopedTempDir temp;
  ASSERT_TRUE(temp.CreateUniqueTempDir());
  // The name carries a non-ASCII letter and a '%', so the real command processor meets both the
  // code page and the doubling.
  const base::FilePath install_folder = temp.GetPath().Append(L"Zo\u00eb 100%");
  const base::FilePath held = install_folder.Append(L"\u00e9t\u00e9\\sub\\held.dll");
  const base::FilePath free_file = install_folder.Append(L"launcher.exe");
  // Lies beside the install folder and must survive the run.
  const base::FilePath kept = temp.GetPath().Append(L"kept.txt");
  ASSERT_TRUE(base::CreateDirectory(held.DirName()));
  for (const base::FilePath& file : {held, free_file, kept})
    ASSERT_TRUE(base::WriteFile(file, "x"));

  const base::FilePath marker = temp.GetPath().Append(L"holding");
  // The holder gets the file to hold and the marker path; the test relies on the file being held
  // only once the marker exists.
  base::CommandLine holder(ProgramOfTheBuild(L"installer_file_holder.exe"));
  holder.AppendArgPath(held);
  holder.AppendArgPath(marker);
  base::Process holder_process = base::test::StartProcess(holder, base::LaunchOptions());
  ASSERT_TRUE(holder_process.IsValid());
  // Ended however the test ends: it would hold the file, and the test's output, for ten minutes.
  struct EndedAtExit {
    ~EndedAtExit() { process->Terminate(0, true); }
    const base::Process* process;
  } end_holder{&holder_process};
  // Up to 1000 waits of 10 ms, about ten seconds; a holder that exits early fails the test with
  // its exit code.
  for (int i = 0; i < 1000 && !base::PathExists(marker); ++i) {
    int exit_code = 0;
    ASSERT_FALSE(holder_process.WaitForExitWithTimeout(std::chrono::milliseconds(10), &exit_code))
        << "the holder ended with " << exit_code;
  }
  ASSERT_TRUE(base::PathExists(marker));

  // The installer's processes have ended: only the holder keeps a file.
  base::Process ended =
      base::test::StartProcess(base::CommandLine(ProgramOfTheBuild(L"base_test_echo_args.exe")),
                          base::LaunchOptions());
  // The backend pid belongs to a process that has already exited, so the wait loop finds it
  // unlisted on its first poll.
  ASSERT_TRUE(ended.IsValid());
  int exit_code = -1;
  ASSERT_TRUE(ended.WaitForExitWithTimeout(std::chrono::seconds(30), &exit_code));

  CleanupBatch batch;
  batch.install_folder = install_folder;
  batch.backend_pid = ended.Pid();
  ASSERT_TRUE(batch.AddFile(held, true));
  ASSERT_TRUE(batch.AddFile(free_file, false));
  const base::FilePath batch_file = install_folder.Append(kCleanupBatchName);
  // The machine's OEM code page is passed, so the file comes out in it or, failing that, in UTF-8.
  ASSERT_TRUE(base::WriteFile(batch_file, BuildCleanupBatch(batch, ::GetOEMCP())));
  ASSERT_TRUE(LaunchCleanupBatch(batch_file));

  // The free file goes at once; the held one waits for its process.
  const base::TimeTicks deadline = base::TimeTicks::Now() + base::TimeDelta::FromSeconds(30);
  // Both waiting phases share the one 30-second deadline.
  while (base::PathExists(free_file) && base::TimeTicks::Now() < deadline)
    ::Sleep(50);
  EXPECT_FALSE(base::PathExists(free_file));
  EXPECT_TRUE(base::PathExists(held));
  // Ending the holder releases the file for a later delete round, which the next loop waits for.
  holder_process.Terminate(0, true);

  while ((base::PathExists(held) || base::PathExists(batch_file)) &&
         base::TimeTicks::Now() < deadline) {
    ::Sleep(50);
  }
  EXPECT_FALSE(base::PathExists(held));
  // The emptied folder that held the file is gone too.
  EXPECT_FALSE(base::PathExists(held.DirName()));
  EXPECT_FALSE(base::PathExists(batch_file));
  // The install folder goes last, on the batch file's own line; a command processor that keeps
  // the batch file open until it ends (Wine's) leaves it, empty.
  for (int i = 0; i < 100 && base::PathExists(install_folder); ++i)
    ::Sleep(20);
  // Either the install folder is gone or it is left empty.
  EXPECT_TRUE(!base::PathExists(install_folder) || ::PathIsDirectoryEmptyW(install_folder.value().c_str()));
  EXPECT_TRUE(base::PathExists(kept));
}

}  // namespace
