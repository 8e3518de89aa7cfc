/*
 * Tests for the logging library, run against the process-wide logging state. Messages are observed
 * in two ways: a message handler (Capture, reaching the fixture's vector through g_captured) or a
 * log file in a per-test temporary folder that is read back after logging. LoggingTest's TearDown
 * puts back the handler, both levels, debug-log-only output and the command line, so tests can run
 * in any order. NewLogFileTest adds the CREATE_NEW_LOG_FILE cases and swaps the handle attribute
 * reader to stand in for links. The FATAL case runs a helper executable, because a fatal message
 * ends the process that writes it.
 */
#include "base/logging.h"

#include <windows.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging_items.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/test/start_process.h"
#include "gtest/gtest.h"

namespace logging {
namespace {

using namespace std::string_literals;

// One record per message the handler saw, copying its arguments; |str| is the whole line with its
// header, so |message_start| indexes into it.
struct Captured {
  int severity;
  std::string file;
  int line;
  size_t message_start;
  std::string str;
};

// A handler is a plain function pointer with no context, so Capture reaches the fixture's vector
// only through this global. SetUp sets it and TearDown clears it, so Capture may only be installed
// between the two.
std::vector<Captured>* g_captured = nullptr;

// Returning true swallows the message, so it reaches no file or debug log. Tests that need both
// the file and the handler install their own handler that returns false.
bool Capture(int severity, const char* file, int line, size_t message_start, const std::string& str) {
  g_captured->push_back({severity, file, line, message_start, str});
  return true;
}

// getline drops each '\n' and adds no empty entry after a final one: "a\nb\n" gives {"a", "b"},
// while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Puts the global logging state back as a fresh process has it (with the handler the test program
// starts with).
class LoggingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Saved so that TearDown puts back the handler the test program started with, not null.
    previous_handler_ = GetLogMessageHandler();
    g_captured = &captured_;
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
  }
  void TearDown() override {
    // The handler is restored before g_captured is cleared, so Capture never runs with a null
    // vector.
    SetLogMessageHandler(previous_handler_);
    g_captured = nullptr;
    SetMinLogLevel(LOGGING_INFO);
    SetVlogLevel(0);
    LoggingSettings debug_log_only;
    debug_log_only.logging_dest = LOG_TO_SYSTEM_DEBUG_LOG;
    // Logging moves away from this test's file before temp_dir_ is removed.
    InitLogging(debug_log_only);
    // Undoes the CommandLine::Init done by VerboseLevelFromTheVSwitch.
    base::CommandLine::Reset();
  }

  void CaptureMessages() { SetLogMessageHandler(&Capture); }

  bool LogToFile(OldFileDeletionState delete_old) {
    LoggingSettings settings;
    settings.logging_dest = LOG_TO_FILE;
    settings.log_file_path = log_file().value();
    settings.delete_old = delete_old;
    return InitLogging(settings);
  }

  std::string ReadLog() {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(log_file(), &contents));
    return contents;
  }

  // The name holds a space and a character outside ASCII, so every file test passes a wide path
  // through InitLogging.
  base::FilePath log_file() const { return temp_dir_.GetPath().Append(L"test \x0418.log"); }

  std::vector<Captured> captured_;
  base::ScopedTempDir temp_dir_;
  LogMessageHandlerFunction previous_handler_ = nullptr;
};

TEST_F(LoggingTest, LineFormat) {
  CaptureMessages();
  LOG(INFO) << "hello " << 42;
  // Refers to the LOG statement just above, so the two lines must stay together.
  const int line = __LINE__ - 1;
  LOG(WARNING) << "second";
  LOG(ERROR) << "third";
  ASSERT_EQ(3u, captured_.size());

  // regex_match must cover the whole string. The final \n shows that exactly one line feed ends
  // the line. The name right after "INFO:" shows the header carries only the base name of
  // __FILE__.
  const std::regex kFormat(R"(\[(\d+):(\d+):\d{4}/\d{6}\.\d{3}:INFO:logging_unittest\.cc\((\d+)\)\] hello 42\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(captured_[0].str, match, kFormat)) << captured_[0].str;
  EXPECT_EQ(std::to_string(::GetCurrentProcessId()), match[1].str());
  EXPECT_EQ(std::to_string(::GetCurrentThreadId()), match[2].str());
  EXPECT_EQ(std::to_string(line), match[3].str());
  EXPECT_EQ(line, captured_[0].line);
  EXPECT_EQ(LOGGING_INFO, captured_[0].severity);
  // message_start points just past the "] " that closes the header.
  EXPECT_EQ("hello 42\n", captured_[0].str.substr(captured_[0].message_start));

  EXPECT_NE(std::string::npos, captured_[1].str.find(":WARNING:logging_unittest.cc("));
  EXPECT_NE(std::string::npos, captured_[2].str.find(":ERROR:logging_unittest.cc("));
}

// The crash reporter's lines carry the tick count after the time stamp; other lines do not.
TEST_F(LoggingTest, LineFormatWithTheTickCount) {
  struct DefaultItems {
    // Runs even when an ASSERT below returns early, so later tests get the default header.
    ~DefaultItems() { SetLogItems(true, true, true, false); }
  } restore;
  CaptureMessages();
  SetLogItems(true, true, true, true);
  // GetTickCount is read on both sides of the message, so the value in the header must fall
  // between the two readings.
  const DWORD before = ::GetTickCount();
  LOG(INFO) << "with ticks";
  const DWORD after = ::GetTickCount();
  SetLogItems(true, true, true, false);
  LOG(INFO) << "without";
  ASSERT_EQ(2u, captured_.size());

  const std::regex kWithTicks(
      R"(\[(\d+):(\d+):\d{4}/\d{6}\.\d{3}:(\d+):INFO:logging_unittest\.cc\(\d+\)\] with ticks\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(captured_[0].str, match, kWithTicks)) << captured_[0].str;
  EXPECT_EQ(std::to_string(::GetCurrentProcessId()), match[1].str());
  EXPECT_EQ(std::to_string(::GetCurrentThreadId()), match[2].str());
  const unsigned long ticks = std::stoul(match[3].str());
  EXPECT_LE(before, ticks);
  EXPECT_GE(after, ticks);
  EXPECT_EQ("with ticks\n", captured_[0].str.substr(captured_[0].message_start));
  EXPECT_TRUE(std::regex_match(
      captured_[1].str,
      std::regex(R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:INFO:logging_unittest\.cc\(\d+\)\] without\n)")))
      << captured_[1].str;
}

TEST_F(LoggingTest, SeverityFilterSkipsArguments) {
  CaptureMessages();
  int evaluated = 0;
  // evaluated stays 0 only if the ?: in LAZY_STREAM skips the whole << chain when the gate is
  // false.
  auto count = [&evaluated] { return ++evaluated; };
  SetMinLogLevel(LOGGING_WARNING);
  LOG(INFO) << count();
  LOG_IF(ERROR, false) << count();
  // Skipped in every build: with NDEBUG by DCHECK_IS_ON(), otherwise because INFO is below
  // WARNING.
  DLOG(INFO) << count();
  EXPECT_TRUE(captured_.empty());
  EXPECT_EQ(0, evaluated);

  LOG(WARNING) << "w";
  LOG_IF(ERROR, true) << "e";
  ASSERT_EQ(2u, captured_.size());
  EXPECT_EQ(LOGGING_WARNING, captured_[0].severity);
  EXPECT_EQ(LOGGING_ERROR, captured_[1].severity);
  // LOG_IS_ON asks ShouldCreateLogMessage, the same gate LOG uses.
  EXPECT_FALSE(LOG_IS_ON(INFO));
  EXPECT_TRUE(LOG_IS_ON(ERROR));
}

TEST_F(LoggingTest, VlogFollowsTheVerboseLevel) {
  CaptureMessages();
  int evaluated = 0;
  // The verbose level starts at 0, as TearDown leaves it, and VlogIsOn(1) is 1 <= 0, which is
  // false.
  VLOG(1) << ++evaluated;
  EXPECT_TRUE(captured_.empty());
  EXPECT_EQ(0, evaluated);

  SetVlogLevel(2);
  // Not filtered by the minimum severity: verbose messages have their own switch.
  SetMinLogLevel(LOGGING_ERROR);
  EXPECT_TRUE(VLOG_IS_ON(2));
  EXPECT_FALSE(VLOG_IS_ON(3));
  VLOG(1) << "one";
  VLOG(2) << "two";
  VLOG(3) << "three";
  ASSERT_EQ(2u, captured_.size());
  // VLOG passes -(verbose_level) as the severity, so VLOG(1) arrives as -1 with VERBOSE1 in the
  // header. VLOG(3) is dropped because 3 > 2.
  EXPECT_EQ(-1, captured_[0].severity);
  EXPECT_NE(std::string::npos, captured_[0].str.find(":VERBOSE1:"));
  EXPECT_NE(std::string::npos, captured_[1].str.find(":VERBOSE2:logging_unittest.cc("));
}

TEST_F(LoggingTest, VerboseLevelFromTheVSwitch) {
  base::CommandLine::Reset();
  // Init with argc 0 starts an empty command line, so the appended "v" switch is the only one
  // there.
  ASSERT_TRUE(base::CommandLine::Init(0, nullptr));
  base::CommandLine::ForCurrentProcess()->AppendSwitchASCII("v", "3");
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_SYSTEM_DEBUG_LOG;
  ASSERT_TRUE(InitLogging(settings));
  EXPECT_EQ(3, GetVlogLevel());

  SetVlogLevel(0);
  // The test expects a value that is not a number to leave the level alone. SetVlogLevel(0) first
  // means a leftover 3 cannot pass for that.
  base::CommandLine::ForCurrentProcess()->AppendSwitchASCII("v", "junk");
  ASSERT_TRUE(InitLogging(settings));
  EXPECT_EQ(0, GetVlogLevel());
}

TEST_F(LoggingTest, PlogAddsTheErrorTakenFirst) {
  CaptureMessages();
  // Resets the last error while the stream arguments are evaluated. PLOG_STREAM takes the code as
  // a constructor argument, and the left operand of << is sequenced before the right, so the
  // message still reports ERROR_FILE_NOT_FOUND as 0x2.
  auto clobber = [] {
    ::SetLastError(ERROR_SUCCESS);
    return "opening";
  };
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  PLOG(ERROR) << clobber();
  ASSERT_EQ(1u, captured_.size());
  const std::string message = captured_[0].str.substr(captured_[0].message_start);
  EXPECT_TRUE(std::regex_match(message, std::regex(R"(opening: .+ \(0x2\)\n)"))) << message;
  // The code is appended in hexadecimal: ERROR_ACCESS_DENIED, 5, ends as " (0x5)".
  EXPECT_TRUE(SystemErrorCodeToString(ERROR_ACCESS_DENIED).ends_with(" (0x5)"));
}

TEST_F(LoggingTest, WideTextAndPathsAreUTF8) {
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  // A const wchar_t* is convertible to std::wstring_view, so it takes LogStream's wide overload
  // rather than the template that would print the pointer.
  const wchar_t* pointer = L"ptr\x00E9";
  LOG(INFO) << L"\x0418\x0432" << ' ' << std::wstring(L"\x20AC") << ' ' << pointer << ' '
            << base::FilePath(L"C:\\\xD83D\xDE00") << ' ' << L'\x00FC';
  // The expected bytes are the UTF-8 forms of each wide value in order, separated by the plain ' '
  // characters.
  EXPECT_NE(std::string::npos,
            ReadLog().find("] \xD0\x98\xD0\xB2 \xE2\x82\xAC ptr\xC3\xA9 C:\\\xF0\x9F\x98\x80 \xC3\xBC\n"))
      << ReadLog();
}

TEST_F(LoggingTest, FileIsReplacedOrAppended) {
  // Content from before shows that APPEND_TO_OLD_LOG_FILE keeps what was there.
  ASSERT_TRUE(base::WriteFile(log_file(), "left from before\n"));
  ASSERT_TRUE(LogToFile(APPEND_TO_OLD_LOG_FILE));
  LOG(INFO) << "first";
  // Reopening the same name with APPEND adds to the file, giving three lines in all.
  ASSERT_TRUE(LogToFile(APPEND_TO_OLD_LOG_FILE));
  LOG(INFO) << "second";
  std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(3u, lines.size()) << ReadLog();
  EXPECT_EQ("left from before", lines[0]);
  EXPECT_TRUE(lines[1].ends_with("] first"));
  EXPECT_TRUE(lines[2].ends_with("] second"));

  // DELETE_OLD_LOG_FILE leaves a new empty file, so nothing from the three earlier lines remains.
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  EXPECT_EQ("", ReadLog());
  LOG(INFO) << "third";
  lines = Lines(ReadLog());
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(lines[0].ends_with("] third"));
}

// A link at the log's name (a hard link here: Wine makes those as Windows does) goes as itself; the
// file it leads to is neither truncated nor written.
TEST_F(LoggingTest, ReplacingTheOldFileNeverWritesThroughALink) {
  const base::FilePath other = temp_dir_.GetPath().Append(L"other.txt");
  ASSERT_TRUE(base::WriteFile(other, "another file\n"));
  // CreateHardLinkW(new name, existing) makes the log's name a second name for other.txt's data,
  // so any truncation or write through that name would show up in other.txt.
  ASSERT_TRUE(::CreateHardLinkW(log_file().value().c_str(), other.value().c_str(), nullptr));
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  LOG(INFO) << "new";
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(other, &contents));
  EXPECT_EQ("another file\n", contents);
  const std::vector<std::string> lines = Lines(ReadLog());
  ASSERT_EQ(1u, lines.size()) << ReadLog();
  EXPECT_TRUE(lines[0].ends_with("] new"));
}

// A value that ends its line and starts a forged one must stay on its own line.
TEST_F(LoggingTest, ControlCharactersAreEscaped) {
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  // Returns false so each message is both captured and written to the file. A lambda without
  // captures converts to the function pointer type.
  SetLogMessageHandler([](int, const char*, int, size_t start, const std::string& str) {
    g_captured->push_back({0, "", 0, start, str});
    return false;
  });
  const struct {
    std::string message;
    const char* written;
  } kCases[] = {
      {"--x=1\r\n[1:2:0101/000000.000:INFO:forged.cc(1)] forged",
       "--x=1\\r\\n[1:2:0101/000000.000:INFO:forged.cc(1)] forged"},
      {"lone\rreturn and lone\nfeed", "lone\\rreturn and lone\\nfeed"},
      {"nul\0, bell\a, escape\x1b[2J, unit\x1f"s,
       "nul\\x00, bell\\x07, escape\\x1B[2J, unit\\x1F"},
      {"tab\tstays", "tab\tstays"},
      {"only the last feed ends the line\n\n", "only the last feed ends the line\\n"},
      {"\x7f and UTF-8 \xC3\xA9 pass", "\x7f and UTF-8 \xC3\xA9 pass"},
      // Line ends of Unicode: the C1 controls with NEL, the line and paragraph separators.
      {"next\xC2\x85line, c1 \xC2\x80\xC2\x9F, separators \xE2\x80\xA8 and \xE2\x80\xA9",
       "next\\u0085line, c1 \\u0080\\u009F, separators \\u2028 and \\u2029"},
      {"\xC2\xA0, \xE2\x80\xA6 and a cut \xC2", "\xC2\xA0, \xE2\x80\xA6 and a cut \xC2"},
  };
  // One LOG per case, so line i of the file and captured_[i] belong to kCases[i].
  for (const auto& c : kCases)
    LOG(INFO) << c.message;
  // Wide text is converted to UTF-8 first and then escaped like any other message.
  LOG(WARNING) << L"wide\r\nforged\x2028too";

  const std::vector<std::string> lines = Lines(ReadLog());
  // One line per message shows that no case, the wide one included, split its line.
  ASSERT_EQ(std::size(kCases) + 1, lines.size()) << ReadLog();
  ASSERT_EQ(lines.size(), captured_.size());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].written);
    // The handler's string and the file line share the same header, so its offset also finds the
    // message in the file line.
    EXPECT_EQ(kCases[i].written, lines[i].substr(captured_[i].message_start));
    // What a message handler sees is the line as written.
    EXPECT_EQ(lines[i] + "\n", captured_[i].str);
  }
  EXPECT_TRUE(lines.back().ends_with("] wide\\r\\nforged\\u2028too")) << lines.back();
}

// Several processes that log into one folder, some started within the same second, and a less
// privileged user who prepares that folder.
class NewLogFileTest : public LoggingTest {
 protected:
  void TearDown() override {
    // Put back before the base TearDown, so a test that failed midway leaves no fake reader for
    // the next test.
    internal::SetHandleAttributesReaderForTesting(nullptr);
    LoggingTest::TearDown();
  }

  bool CreateNew(const base::FilePath& path) {
    LoggingSettings settings;
    settings.logging_dest = LOG_TO_FILE;
    settings.log_file_path = path.value();
    settings.delete_old = CREATE_NEW_LOG_FILE;
    return InitLogging(settings);
  }

  base::FilePath InTemp(const wchar_t* name) const { return temp_dir_.GetPath().Append(name); }

  std::string Read(const base::FilePath& path) {
    std::string contents;
    EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path;
    return contents;
  }
};

TEST_F(NewLogFileTest, TakenNamesAreKeptAndTheNextFreeVariantIsMade) {
  const base::FilePath wanted = InTemp(L"run_20240102030405.log");
  // Trace of the three calls: the free name is taken as it is. The next call finds it taken and
  // uses _2. The third finds the name and _2 taken and _3 a folder, so it uses _4.
  ASSERT_TRUE(CreateNew(wanted));
  EXPECT_EQ(wanted.value(), GetLogFileFullPath());
  LOG(INFO) << "first process";

  // Taken by a log of another process, by a folder, and free.
  ASSERT_TRUE(base::CreateDirectory(InTemp(L"run_20240102030405_3.log")));
  ASSERT_TRUE(CreateNew(wanted));
  EXPECT_EQ(InTemp(L"run_20240102030405_2.log").value(), GetLogFileFullPath());
  LOG(INFO) << "second process";
  ASSERT_TRUE(CreateNew(wanted));
  EXPECT_EQ(InTemp(L"run_20240102030405_4.log").value(), GetLogFileFullPath());
  LOG(INFO) << "third process";
  // After CloseLogFile, GetLogFileFullPath is empty again.
  CloseLogFile();
  EXPECT_EQ(L"", GetLogFileFullPath());

  const struct {
    const wchar_t* name;
    const char* message;
  } kLogs[] = {{L"run_20240102030405.log", "] first process\n"},
               {L"run_20240102030405_2.log", "] second process\n"},
               {L"run_20240102030405_4.log", "] third process\n"}};
  for (const auto& log : kLogs) {
    const std::string contents = Read(InTemp(log.name));
    // One line per file shows that each InitLogging moved later messages to the new file only.
    EXPECT_EQ(1u, Lines(contents).size()) << contents;
    EXPECT_TRUE(contents.ends_with(log.message)) << contents;
  }

  // Without an extension the number goes at the end.
  ASSERT_TRUE(base::WriteFile(InTemp(L"plain"), "someone else's"));
  // "plain" has no extension, so the number is added at the end as "plain_2". The existing file
  // stays as it was.
  ASSERT_TRUE(CreateNew(InTemp(L"plain")));
  EXPECT_EQ(InTemp(L"plain_2").value(), GetLogFileFullPath());
  EXPECT_EQ("someone else's", Read(InTemp(L"plain")));
}

// Shared with TryToMoveTheFolderAway, which as a plain function pointer has no other way to
// receive them.
const base::FilePath* g_held_folder = nullptr;
DWORD g_rename_error = ERROR_SUCCESS;

// While the folder is checked (and held), someone tries to move it away to put a link in its place.
bool TryToMoveTheFolderAway(void* handle, unsigned long* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  *attributes = info.dwFileAttributes;
  // Only the folder's handle is a directory. The rename is tried while that handle is open, and
  // its result is kept in g_rename_error for the test to check.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && g_held_folder) {
    const base::FilePath moved(g_held_folder->value() + L" moved");
    g_rename_error = ::MoveFileExW(g_held_folder->value().c_str(), moved.value().c_str(), 0)
                         ? ERROR_SUCCESS
                         : ::GetLastError();
  }
  return true;
}

TEST_F(NewLogFileTest, FolderCannotBeMovedAwayWhileTheFileIsMade) {
  const base::FilePath folder = InTemp(L"logs");
  ASSERT_TRUE(base::CreateDirectory(folder));
  g_held_folder = &folder;
  internal::SetHandleAttributesReaderForTesting(&TryToMoveTheFolderAway);
  const bool created = CreateNew(folder.Append(L"x.log"));
  internal::SetHandleAttributesReaderForTesting(nullptr);
  g_held_folder = nullptr;
  EXPECT_TRUE(created);
  // The rename failed while the folder was held open, and the check at the end confirms the folder
  // was not moved.
  EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), g_rename_error);
  EXPECT_EQ(folder.Append(L"x.log").value(), GetLogFileFullPath());
  CloseLogFile();
  EXPECT_TRUE(base::PathExists(folder.Append(L"x.log")));
  EXPECT_FALSE(base::PathExists(InTemp(L"logs moved")));
}

// The installer's fallback when its log folder cannot be made: a bare name in the current folder.
TEST_F(NewLogFileTest, BareNameIsMadeInTheCurrentFolder) {
  wchar_t previous[MAX_PATH];
  // GetCurrentDirectoryW returns 0 on failure.
  ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, previous));
  ASSERT_TRUE(::SetCurrentDirectoryW(temp_dir_.GetPath().value().c_str()));
  ASSERT_TRUE(base::WriteFile(InTemp(L"bare.log"), "taken"));
  const bool created = CreateNew(base::FilePath(L"bare.log"));
  const std::wstring chosen = GetLogFileFullPath();
  LOG(INFO) << "in the current folder";
  CloseLogFile();
  // Restored before the checks, because Windows cannot remove a folder that is a process's current
  // folder.
  ASSERT_TRUE(::SetCurrentDirectoryW(previous));
  EXPECT_TRUE(created);
  // The chosen name stays relative, with the variant number added to the bare name.
  EXPECT_EQ(L"bare_2.log", chosen);
  EXPECT_EQ("taken", Read(InTemp(L"bare.log")));
  EXPECT_TRUE(Read(InTemp(L"bare_2.log")).ends_with("] in the current folder\n"));
}

TEST_F(NewLogFileTest, FolderThatCannotBeUsed) {
  ASSERT_TRUE(base::WriteFile(InTemp(L"a file"), "not a folder"));
  // A folder that does not exist, and a "folder" that is really a file.
  const base::FilePath kPaths[] = {InTemp(L"missing\\x.log"), InTemp(L"a file\\x.log")};
  for (const base::FilePath& path : kPaths) {
    SCOPED_TRACE(testing::Message() << path);
    EXPECT_FALSE(CreateNew(path));
    EXPECT_EQ(L"", GetLogFileFullPath());
    // Logging after a failed InitLogging must go nowhere and must not fail.
    LOG(ERROR) << "goes nowhere";
  }
  // The file standing in for the folder was not opened for writing.
  EXPECT_EQ("not a folder", Read(InTemp(L"a file")));
}

// This platform cannot make junctions or symbolic links, so the handles' attributes are presented as
// a link's would be.
TEST_F(NewLogFileTest, LinksAreRefused) {
  // The first reader marks the folder as a reparse point, so nothing is created. The second marks
  // the new file as one, so it is made and then refused. The third fails outright, so nothing is
  // created.
  const struct {
    const char* name;
    internal::HandleAttributesReader reader;
    bool file_made;
  } kCases[] = {
      {"folder is a junction or link",
       [](void* handle, unsigned long* attributes) {
         BY_HANDLE_FILE_INFORMATION info;
         if (!::GetFileInformationByHandle(handle, &info))
           return false;
         *attributes = info.dwFileAttributes;
         if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
           *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
         return true;
       },
       false},
      {"what was opened is a link",
       [](void* handle, unsigned long* attributes) {
         BY_HANDLE_FILE_INFORMATION info;
         if (!::GetFileInformationByHandle(handle, &info))
           return false;
         *attributes = info.dwFileAttributes;
         if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
           *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
         return true;
       },
       true},
      {"attributes cannot be read", [](void*, unsigned long*) { return false; }, false},
  };
  const base::FilePath wanted = InTemp(L"x.log");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the name free. Otherwise an x.log left by the second case would push
    // creation to a numbered variant and PathExists would check the wrong name.
    base::DeleteFile(wanted);
    internal::SetHandleAttributesReaderForTesting(c.reader);
    EXPECT_FALSE(CreateNew(wanted));
    EXPECT_EQ(L"", GetLogFileFullPath());
    LOG(ERROR) << "goes nowhere";
    internal::SetHandleAttributesReaderForTesting(nullptr);
    // A file made and then refused is left empty; nothing is written through it.
    EXPECT_EQ(c.file_made, base::PathExists(wanted));
    if (c.file_made) {
      EXPECT_EQ("", Read(wanted));
    }
  }
  // With the real reader back, creating a log works again.
  ASSERT_TRUE(CreateNew(InTemp(L"y.log")));
}

TEST_F(LoggingTest, FileThatCannotBeOpened) {
  LoggingSettings settings;
  settings.logging_dest = LOG_TO_FILE;
  settings.log_file_path = temp_dir_.GetPath().Append(L"missing\\dir\\x.log").value();
  EXPECT_FALSE(InitLogging(settings));
  LOG(ERROR) << "goes nowhere, must not crash";
  // A folder's own path cannot be opened as the log file.
  settings.log_file_path = temp_dir_.GetPath().value();  // a directory
  EXPECT_FALSE(InitLogging(settings));
}

TEST_F(LoggingTest, HandlerCanSwallowMessages) {
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  CaptureMessages();
  // Capture returns true, so this message never reaches the file.
  LOG(ERROR) << "swallowed";
  EXPECT_EQ(1u, captured_.size());
  SetLogMessageHandler([](int, const char*, int, size_t, const std::string&) { return false; });
  LOG(ERROR) << "kept";
  const std::string contents = ReadLog();
  EXPECT_EQ(std::string::npos, contents.find("swallowed"));
  EXPECT_NE(std::string::npos, contents.find("kept"));
}

TEST_F(LoggingTest, ConcurrentMessagesStayWholeLines) {
  ASSERT_TRUE(LogToFile(DELETE_OLD_LOG_FILE));
  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  // 200 dots make each line long, so interleaved writes would break the regex below.
  const std::string padding(200, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kPerThread; ++i)
        LOG(INFO) << "thread " << t << " message " << i << " " << padding << " end";
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  const std::regex kLine(R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:INFO:logging_unittest\.cc\(\d+\)\] thread (\d+) message (\d+) \.{200} end)");
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : Lines(ReadLog())) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
    seen.insert({std::stoi(match[1].str()), std::stoi(match[2].str())});
  }
  // The set keeps only distinct (thread, index) pairs, so 8 * 250 = 2000 shows no line was lost or
  // merged.
  EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), seen.size());
}

// Compiles only when the compiler knows NOTREACHED() does not return (-Werror=return-type).
int ValueOrUnreachable(bool reachable) {
  // The destructor of the LogMessageFatal temporary is [[noreturn]] and runs at the end of the
  // full expression, so control cannot fall off the end.
  if (reachable)
    return 1;
  NOTREACHED() << "never";
}

TEST_F(LoggingTest, ChecksThatPassDoNothing) {
  CaptureMessages();
  int evaluated = 0;
  // !(true) is false, so the stream operand is never evaluated.
  CHECK(true) << ++evaluated;
  CHECK_EQ(2, 1 + 1);
  // Passes where DCHECK runs, because evaluated is 0. With NDEBUG the condition is never
  // evaluated.
  DCHECK(evaluated == 0);
  EXPECT_EQ(1, ValueOrUnreachable(true));
  EXPECT_EQ(0, evaluated);
  EXPECT_TRUE(captured_.empty());
}

TEST_F(LoggingTest, FatalWritesTheLineAndEndsTheProcess) {
  base::FilePath helper;
  ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &helper));
  // The helper is expected to write one line and then fail a CHECK, logging into the file named by
  // its "fatal-log" switch.
  base::CommandLine command_line(helper.Append(L"base_test_echo_args.exe"));
  command_line.AppendSwitchPath("fatal-log", log_file());
  std::string output;
  int exit_code = 0;
  ASSERT_TRUE(base::test::GetAppOutputWithExitCode(command_line, &output, &exit_code));
  // The exit code arrives as an int and is cast to unsigned to compare it with 0xC0000409.
  EXPECT_EQ(kFatalExitCode, static_cast<unsigned int>(exit_code));

  const std::vector<std::string> lines = Lines(ReadLog());
  // Two lines show that the FATAL line was written to the file before the process ended.
  ASSERT_EQ(2u, lines.size()) << ReadLog();
  EXPECT_TRUE(lines[0].ends_with("] before the check")) << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(\[\d+:\d+:\d{4}/\d{6}\.\d{3}:FATAL:echo_args_main\.cc\(\d+\)\] Check failed: .*no-such-switch.*\. from the helper)")))
      << lines[1];
}

}  // namespace
}  // namespace logging
