/*
 * Tests the taskbar pinning code by swapping its hooks for test ones. A recorder executable is
 * copied under the helper's name. It writes each command line it is started with to the file named
 * in VN_RECORDER_OUTPUT and exits with the code in VN_RECORDER_EXIT_CODE. The fixture points the
 * hooks at a registry key of this process under HKCU\Software, a private temporary root and a verb
 * lambda that logs its shortcut. Tests call PinToTaskbarWithHelper or PinToTaskbar, then check the
 * recorded command lines, the stored time value, the logged messages and that the temporary root
 * is empty again.
 */
#include "desktop/windows/installer/service/taskbar_pin.h"

#include "desktop/windows/installer/service/security_utils.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "gtest/gtest.h"

namespace {

using base::win::Version;
using base::win::WindowsArchitecture;

// Found next to the test executable by RecorderPath; Prepare copies it into the helper folder
// under the helper's name.
constexpr wchar_t kRecorderName[] = L"installer_service_command_line_recorder.exe";
// Used in place of the product's value name, so the tests read and write only their own time
// value.
constexpr wchar_t kValueName[] = L"Test Last Band Check";

// The folder's DACL as SDDL ("" on failure).
std::wstring GetDaclSddl(const base::FilePath& path) {
  // GetNamedSecurityInfoW allocates the descriptor; wrapping it below frees it on both later
  // return paths.
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetNamedSecurityInfoW(path.value().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return std::wstring();
  }
  std::unique_ptr<wchar_t, base::win::LocalAllocDeleter> owned_text(text);
  // The returned wstring is built from text before owned_text frees the buffer at scope exit.
  return text;
}

// One DACL entry reduced to comparable fields; the defaulted == lets HelperFolderDescriptor
// compare whole vectors of entries, order included.
struct AclEntry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::wstring sid;
  bool operator==(const AclEntry&) const = default;
};

// The entries of |descriptor|'s DACL; |is_protected| receives whether it ignores inheritance.
std::vector<AclEntry> GetAclEntries(PSECURITY_DESCRIPTOR descriptor, bool* is_protected) {
  std::vector<AclEntry> entries;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  *is_protected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // A missing or null DACL gives an empty list rather than a failure, but is_protected has already
  // been set from the control bits.
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
    return entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // Stops at the first entry that cannot be read, returning the entries read so far.
    if (!::GetAce(dacl, i, &ace))
      break;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    // Allow and deny entries share this layout.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* sid_text = nullptr;
    std::wstring sid;
    // If the SID cannot be turned into text, sid stays empty, so the entry is still listed but
    // matches none of the expected SIDs.
    if (::ConvertSidToStringSidW(&allowed->SidStart, &sid_text)) {
      sid = sid_text;
      ::LocalFree(sid_text);
    }
    entries.push_back({header->AceType, header->AceFlags, allowed->Mask, sid});
  }
  return entries;
}

// Lists only the direct children (not recursive), files and folders alike; the tests use it to
// check that the pinning left nothing in the temporary root.
std::vector<base::FilePath> ListFolder(const base::FilePath& folder) {
  std::vector<base::FilePath> entries;
  base::FileEnumerator enumerator(folder, false,
                                  base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    entries.push_back(path);
  return entries;
}

// Depends on the recorder being built in the same folder as the running test executable.
base::FilePath RecorderPath() {
  base::FilePath exe;
  base::PathService::Get(base::FILE_EXE, &exe);
  return exe.DirName().Append(kRecorderName);
}

// A helper folder holding the recording stand-in under the helper's name, a private temporary
// folder, a registry key of its own and hooks that record the verb and run the stand-in.
class TaskbarPinningTest : public testing::Test {
 protected:
  void SetUp() override { Prepare(); }
  void TearDown() override { CleanUp(); }

  // For tables whose cases each need a fresh fixture.
  void Reset() {
    CleanUp();
    Prepare();
  }

  // Fresh ScopedTempDir objects replace those of a previous case, so each case gets new unique
  // folders and no leftovers.
  void Prepare() {
    helper_dir_ = base::ScopedTempDir();
    temp_root_ = base::ScopedTempDir();
    output_dir_ = base::ScopedTempDir();
    verb_calls_.clear();
    // The verb path reports failure unless a test sets verb_result_ to true.
    verb_result_ = false;
    ASSERT_TRUE(helper_dir_.CreateUniqueTempDir());
    ASSERT_TRUE(temp_root_.CreateUniqueTempDir());
    ASSERT_TRUE(output_dir_.CreateUniqueTempDir());
    // Copied only under the X64 name because hooks_.architecture is X64 below; the "other
    // architecture" failure case depends on no X86-named copy existing.
    ASSERT_TRUE(base::CopyFile(RecorderPath(), helper_dir_.GetPath().Append(GetTaskbarPinHelperName(
                                                   WindowsArchitecture::X64))))
        << RecorderPath();
    // The record file sits in its own folder, so it never counts against the emptiness checks on
    // temp_root_ or appears in the helper folder.
    record_ = output_dir_.GetPath().Append(L"record.txt");
    ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", record_.value().c_str());
    ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", nullptr);
    shortcut_ = base::FilePath(L"C:\\Users\\Public\\Desktop\\Varnu browser.lnk");

    hooks_ = internal::DefaultTaskbarPinHooks();
    // The process id in the name keeps concurrently running test processes from sharing one key.
    key_name_ = L"VnTaskbarPinningTest" +
                base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
    // A run that crashed may have left the key behind, and process ids come round again.
    base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS).DeleteKey(key_name_.c_str());
    hooks_.company_key = L"Software\\" + key_name_;
    hooks_.last_band_check_value = kValueName;
    hooks_.temp_folder = temp_root_.GetPath();
    hooks_.architecture = WindowsArchitecture::X64;
    // Captures this, so each verb call is seen through verb_calls_ and answered with the current
    // verb_result_.
    hooks_.pin_with_verb = [this](const base::FilePath& shortcut) {
      verb_calls_.push_back(shortcut);
      return verb_result_;
    };
  }

  // Runs in TearDown and at the start of every Reset; the environment is cleared so later tests do
  // not start a recorder with this fixture's settings. key_name_ is empty only before the first
  // Prepare.
  void CleanUp() {
    ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", nullptr);
    ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", nullptr);
    if (!key_name_.empty())
      base::win::RegKey(HKEY_CURRENT_USER, L"Software", KEY_ALL_ACCESS)
          .DeleteKey(key_name_.c_str());
  }

  // The recorder exits with this code; a non-zero code such as 1 makes the pin report failure.
  void SetHelperExitCode(int code) {
    ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", base::NumberToWString(code).c_str());
  }

  // The command lines that the stand-in recorded, one per run.
  std::vector<std::string> Recorded() const {
    std::string text;
    // No record file means the helper never ran, which gives an empty list.
    if (!base::ReadFileToString(record_, &text))
      return {};
    // SPLIT_WANT_NONEMPTY drops the empty piece after the last line end, so N runs give N entries.
    return base::SplitString(text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  }

  // With KEY_SET_VALUE, base::win::RegKey creates the key when it is missing, which tests that
  // write values before any pinning rely on.
  base::win::RegKey CompanyKey() const {
    return base::win::RegKey(HKEY_CURRENT_USER, hooks_.company_key.c_str(),
                             KEY_READ | KEY_SET_VALUE);
  }

  void WriteRecordedTime(base::Time time) {
    // Stores the internal time value as decimal text in a REG_SZ value. An ASSERT here ends only
    // this helper, not the calling test.
    ASSERT_EQ(ERROR_SUCCESS,
              CompanyKey().WriteValue(
                  kValueName,
                  base::NumberToWString(static_cast<long long>(time.ToInternalValue())).c_str()));
  }

  // The recorded time, or null when there is no valid one.
  base::Time ReadRecordedTime() const {
    base::Time time;
    // A null Time for an invalid value lets the throttle test compare directly with its own unset
    // `recorded`.
    return GetLastBandCheckTime(CompanyKey().Handle(), kValueName, &time) ? time : base::Time();
  }

  // Goes straight to the helper path, with no Windows version check.
  bool Pin(bool throttled) {
    return internal::PinToTaskbarWithHelper(hooks_, helper_dir_.GetPath(), shortcut_, throttled);
  }

  // Holds the copied helper that the pinning copies again into its private folder.
  base::ScopedTempDir helper_dir_;
  // Becomes hooks_.temp_folder; the pinning makes its private helper folder inside it.
  base::ScopedTempDir temp_root_;
  // Holds only the record file.
  base::ScopedTempDir output_dir_;
  base::FilePath record_;
  base::FilePath shortcut_;
  // The test's company key, under HKCU\Software.
  std::wstring key_name_;
  // Starts from the default hooks each Prepare; tests replace single members, and Reset brings the
  // defaults back.
  internal::TaskbarPinHooks hooks_;
  bool verb_result_ = false;
  std::vector<base::FilePath> verb_calls_;
};

TEST_F(TaskbarPinningTest, HelperRunsLockedFromAPrivateFolderThatIsRemoved) {
  const std::wstring user_sid = GetProcessUserSidString();
  ASSERT_FALSE(user_sid.empty());
  bool inspected = false;
  // The default launcher is kept so the wrapper can still start the real process after inspecting
  // the folder.
  const auto launch = hooks_.launch_helper;
  hooks_.launch_helper = [&](const base::CommandLine& command_line) {
    // The program is the private copy of the helper, expected to be named explorer.exe, one level
    // below the temporary root.
    const base::FilePath copy = command_line.GetProgram();
    const base::FilePath folder = copy.DirName();
    EXPECT_EQ(L"explorer.exe", copy.BaseName().value());
    EXPECT_EQ(temp_root_.GetPath(), folder.DirName());
    // The private folder must contain only the copy.
    EXPECT_EQ(std::vector<base::FilePath>{copy}, ListFolder(folder));
    // Only the user, SYSTEM and Administrators appear, and nobody is denied anything (Wine shows
    // the folder's access as its Unix mode makes it, so Administrators may be missing there).
    PSECURITY_DESCRIPTOR raw = nullptr;
    EXPECT_EQ(
        static_cast<DWORD>(ERROR_SUCCESS),
        ::GetNamedSecurityInfoW(folder.value().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &raw));
    std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw);
    bool is_protected = false;
    const std::vector<AclEntry> entries =
        raw ? GetAclEntries(raw, &is_protected) : std::vector<AclEntry>();
    bool user_has_full_access = false;
    for (const AclEntry& entry : entries) {
      // Every entry must belong to the user, SYSTEM (S-1-5-18) or Administrators (S-1-5-32-544),
      // and be an allow entry.
      EXPECT_TRUE(entry.sid == user_sid || entry.sid == L"S-1-5-18" || entry.sid == L"S-1-5-32-544")
          << GetDaclSddl(folder);
      EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, entry.type);
      // At least one entry must give the user full access.
      user_has_full_access |= entry.sid == user_sid && entry.mask == FILE_ALL_ACCESS;
    }
    EXPECT_TRUE(user_has_full_access) << GetDaclSddl(folder);

    // Nobody may change, delete or replace the copy before it has started.
    HANDLE writer = ::CreateFileW(copy.value().c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    if (writer != INVALID_HANDLE_VALUE)
      ::CloseHandle(writer);
    // Deleting and renaming the copy must fail as well while the launch is pending.
    EXPECT_FALSE(::DeleteFileW(copy.value().c_str()));
    EXPECT_FALSE(
        ::MoveFileExW(copy.value().c_str(), folder.Append(L"moved.exe").value().c_str(), 0));
    inspected = true;
    // Forwards to the real launcher, so the recorder actually runs and writes its line.
    return launch(command_line);
  };

  EXPECT_TRUE(Pin(/*throttled=*/false));
  EXPECT_TRUE(inspected);
  const std::vector<std::string> recorded = Recorded();
  ASSERT_EQ(1u, recorded.size());
  // The program, then the shortcut as the only argument.
  const base::CommandLine command_line =
      base::CommandLine::FromString(base::UTF8ToWide(recorded[0]));
  EXPECT_EQ(L"explorer.exe", command_line.GetProgram().BaseName().value());
  ASSERT_EQ(1u, command_line.GetArgs().size());
  EXPECT_EQ(shortcut_.value(), command_line.GetArgs()[0]);
  // The private folder is removed after the run.
  EXPECT_TRUE(ListFolder(temp_root_.GetPath()).empty());
  // Unthrottled runs leave the recorded time alone.
  EXPECT_FALSE(CompanyKey().HasValue(kValueName));
}

TEST_F(TaskbarPinningTest, OnlyExitCodeZeroCountsAndTheFolderGoesEitherWay) {
  const struct {
    int exit_code;
    bool pinned;
  } kCases[] = {{0, true}, {1, false}, {-1, false}, {259, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exit_code);
    SetHelperExitCode(c.exit_code);
    EXPECT_EQ(c.pinned, Pin(/*throttled=*/false));
    // The private folder goes whether or not the helper succeeded.
    EXPECT_TRUE(ListFolder(temp_root_.GetPath()).empty());
  }
  // The fixture is not reset between cases, so there is one recorded line per case.
  EXPECT_EQ(std::size(kCases), Recorded().size());
}

// Set only while a Capture object in HelperFailures is alive.
std::vector<std::string>* g_messages = nullptr;

// Keeps the text of every message, without its header and line end.
bool KeepMessage(int, const char*, int, size_t message_start, const std::string& line) {
  // message_start skips the log header and the final character, the line end, is cut off.
  // Returning true stops the default logging of the message.
  g_messages->push_back(line.substr(message_start, line.size() - message_start - 1));
  return true;
}

// Each failure gives false, leaves no folder behind and logs its fixed text (at verbose level 2)
// exactly, with the error code on a line of its own.
TEST_F(TaskbarPinningTest, HelperFailures) {
  // Exact message texts, compared whole against each case's expected text.
  std::vector<std::string> messages;
  // Undone however the test ends: a failed assertion must not leave the handler writing to a vector
  // that is gone when the next test logs.
  struct Capture {
    // Saves the handler in place before this one, so the destructor can put it back.
    explicit Capture(std::vector<std::string>* messages)
        : previous(logging::GetLogMessageHandler()) {
      g_messages = messages;
      logging::SetLogMessageHandler(&KeepMessage);
      // Verbose level 2 lets the pinning code's VLOG(2) messages reach KeepMessage.
      logging::SetVlogLevel(2);
    }
    ~Capture() {
      logging::SetLogMessageHandler(previous);
      logging::SetVlogLevel(0);
      g_messages = nullptr;
    }
    const logging::LogMessageHandlerFunction previous;
  } capture(&messages);
  // The helper really runs (and has ended, so that its folder can go); the caller gets a handle to
  // it that cannot be waited for.
  auto launch_unwaitable = [](const base::CommandLine& command_line) {
    const base::Process helper = internal::DefaultTaskbarPinHooks().launch_helper(command_line);
    // Waiting here lets the helper end before the pinning code tries to remove its folder.
    EXPECT_TRUE(helper.WaitForExit(nullptr));
    HANDLE query_only = nullptr;
    // The duplicate has only PROCESS_QUERY_LIMITED_INFORMATION, without the right to wait on it,
    // so the pinning code's wait fails.
    EXPECT_TRUE(::DuplicateHandle(::GetCurrentProcess(), helper.Handle(), ::GetCurrentProcess(),
                                  &query_only, PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
    return base::Process(query_only);
  };
  // helper_runs says whether the recorder writes a line; error_code_follows says whether the
  // message right after the expected one must be "Windows error <number>".
  const struct {
    const char* name;
    std::function<void()> arrange;
    bool helper_runs;
    const char* logged;
    bool error_code_follows;
  } kCases[] = {
      {"helper of the other architecture only",
       [this] { hooks_.architecture = WindowsArchitecture::X86; }, false,
       "Could not copy the new helper", true},
      {"helper folder missing", [this] { ASSERT_TRUE(helper_dir_.Delete()); }, false,
       "Could not copy the new helper", true},
      {"temporary folder missing",
       [this] { hooks_.temp_folder = temp_root_.GetPath().Append(L"none"); }, false,
       "Could not create the helper folder", false},
      {"helper cannot be started",
       [this] { hooks_.launch_helper = [](const base::CommandLine&) { return base::Process(); }; },
       false, "Could not launch the helper process", true},
      {"helper cannot be waited for", [&] { hooks_.launch_helper = launch_unwaitable; }, true,
       "Could not wait for helper", true},
      {"helper fails", [this] { SetHelperExitCode(1); }, true, "The helper returned status 1",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each arrange changes hooks or folders, so each case starts from a fresh fixture and an empty
    // message list.
    Reset();
    messages.clear();
    c.arrange();
    EXPECT_FALSE(Pin(/*throttled=*/false));
    EXPECT_EQ(c.helper_runs ? 1u : 0u, Recorded().size());
    EXPECT_TRUE(ListFolder(temp_root_.GetPath()).empty());
    const auto logged = std::find(messages.begin(), messages.end(), c.logged);
    // The expected text must match one whole message, not just part of one.
    ASSERT_NE(messages.end(), logged) << testing::PrintToString(messages);
    if (c.error_code_follows) {
      // Checked before logged[1] is read, so a missing next message fails cleanly.
      ASSERT_NE(messages.end(), logged + 1);
      EXPECT_TRUE(std::regex_match(logged[1], std::regex(R"(Windows error \d+)"))) << logged[1];
    }
  }
}

TEST_F(TaskbarPinningTest, ReadingTheRecordedTime) {
  const base::Time now = base::Time::Now();
  // Three days before now: a valid past time.
  const std::wstring past = base::NumberToWString(
      static_cast<long long>((now - base::TimeDelta::FromDays(3)).ToInternalValue()));
  const std::wstring future = base::NumberToWString(
      static_cast<long long>((now + base::TimeDelta::FromDays(3)).ToInternalValue()));
  // Only decimal REG_SZ texts that parse fully as 64-bit numbers and are not zero and not in the
  // future count; "-5" is accepted as internal value -5.
  const struct {
    const char* name;
    DWORD type;
    std::wstring text;
    bool valid;
  } kCases[] = {
      {"past", REG_SZ, past, true},
      {"future", REG_SZ, future, false},
      {"zero", REG_SZ, L"0", false},
      {"negative", REG_SZ, L"-5", true},
      {"empty", REG_SZ, L"", false},
      {"trailing text", REG_SZ, past + L"x", false},
      {"not a number", REG_SZ, L"yesterday", false},
      {"beyond 64 bits", REG_SZ, L"99999999999999999999", false},
      {"not a string", REG_BINARY, past, false},
  };
  base::win::RegKey key = CompanyKey();
  base::Time unset;
  // Before any write the value is missing, which counts as invalid.
  EXPECT_FALSE(GetLastBandCheckTime(key.Handle(), kValueName, &unset)) << "missing value";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The size includes the terminator; the REG_BINARY case stores the same bytes as the past case
    // and must still be rejected because of its type.
    ASSERT_EQ(ERROR_SUCCESS,
              key.WriteValue(kValueName, c.text.c_str(),
                             static_cast<DWORD>((c.text.size() + 1) * sizeof(wchar_t)), c.type));
    base::Time time;
    EXPECT_EQ(c.valid, GetLastBandCheckTime(key.Handle(), kValueName, &time));
    if (c.valid) {
      int64_t expected = 0;
      // A valid text parses as int64, and that number must equal the time's internal value.
      ASSERT_TRUE(base::StringToInt64(c.text, &expected));
      EXPECT_EQ(expected, time.ToInternalValue());
    }
  }
}

TEST_F(TaskbarPinningTest, WritingTheRecordedTime) {
  base::win::RegKey key = CompanyKey();
  const base::Time before = base::Time::Now();
  // before and after bracket the moment the value is written, so the stored time must lie between
  // them.
  ASSERT_TRUE(SetLastBandCheckTime(key.Handle(), kValueName));
  const base::Time after = base::Time::Now();

  DWORD type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(ERROR_SUCCESS, key.ReadRawValue(kValueName, &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  // At least one digit plus the terminator, in whole wide characters.
  ASSERT_GE(data.size(), 2 * sizeof(wchar_t));
  ASSERT_EQ(0u, data.size() % sizeof(wchar_t));
  const std::wstring stored(reinterpret_cast<const wchar_t*>(data.data()),
                            data.size() / sizeof(wchar_t));
  EXPECT_EQ(L'\0', stored.back()) << "the terminator belongs to the stored size";
  int64_t value = 0;
  // The terminator is left out before parsing.
  ASSERT_TRUE(base::StringToInt64(stored.substr(0, stored.size() - 1), &value));
  EXPECT_GE(value, before.ToInternalValue());
  EXPECT_LE(value, after.ToInternalValue());

  // KEY_READ alone does not create the key; the Open below must still succeed, because the key
  // already exists from CompanyKey.
  base::win::RegKey read_only(HKEY_CURRENT_USER, hooks_.company_key.c_str(), KEY_READ);
  ASSERT_EQ(ERROR_SUCCESS, read_only.Open(HKEY_CURRENT_USER, hooks_.company_key.c_str(), KEY_READ));
  // A handle without KEY_SET_VALUE makes writing fail, and the function must report that.
  EXPECT_FALSE(SetLastBandCheckTime(read_only.Handle(), L"other"));
}

TEST_F(TaskbarPinningTest, ThrottleFollowsTheRecordedTime) {
  enum class Stored { kNone, kDaysAgo, kText };
  // A time counts as recent up to 181 days and as stale from 182. No, future, unparsable or zero
  // time writes a new time without running the helper.
  const struct {
    const char* name;
    Stored stored;
    int days_ago;  // negative: in the future
    const wchar_t* text;
    int helper_exit_code;
    bool helper_runs;
    bool pinned;
    // When false, the test expects the time from before the call, or null if there was none.
    bool time_renewed;  // else unchanged
  } kCases[] = {
      {"no recorded time", Stored::kNone, 0, nullptr, 0, false, false, true},
      {"recorded time in the future", Stored::kDaysAgo, -1, nullptr, 0, false, false, true},
      {"unparsable recorded time", Stored::kText, 0, L"soon", 0, false, false, true},
      {"zero recorded time", Stored::kText, 0, L"0", 0, false, false, true},
      {"181 days ago", Stored::kDaysAgo, 181, nullptr, 0, false, false, false},
      {"182 days ago", Stored::kDaysAgo, 182, nullptr, 0, true, true, true},
      {"a year ago, helper fails", Stored::kDaysAgo, 365, nullptr, 1, true, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Reset();
    SetHelperExitCode(c.helper_exit_code);
    // The company key is created by the pinning itself when there is nothing to record yet.
    base::Time recorded;
    if (c.stored == Stored::kDaysAgo) {
      // The extra minute keeps "181 days ago" one minute past 181 days, still throttled, and "182
      // days ago" one minute past 182, which runs. Future cases get no extra minute.
      recorded = base::Time::Now() - base::TimeDelta::FromDays(c.days_ago) -
                 base::TimeDelta::FromMinutes(c.days_ago > 0 ? 1 : 0);
      WriteRecordedTime(recorded);
    } else if (c.stored == Stored::kText) {
      // Written as a plain string through CompanyKey, which also creates the key.
      ASSERT_EQ(ERROR_SUCCESS, CompanyKey().WriteValue(kValueName, c.text));
    }

    const base::Time before = base::Time::Now();
    EXPECT_EQ(c.pinned, Pin(/*throttled=*/true));
    EXPECT_EQ(c.helper_runs ? 1u : 0u, Recorded().size());
    // Null when no valid time was stored.
    const base::Time after_call = ReadRecordedTime();
    if (c.time_renewed) {
      EXPECT_GE(after_call, before);
      EXPECT_LE(after_call, base::Time::Now());
    } else {
      EXPECT_EQ(recorded, after_call);
    }
    // The private folder is gone whatever the outcome, including runs that never started the
    // helper.
    EXPECT_TRUE(ListFolder(temp_root_.GetPath()).empty());
  }
}

TEST_F(TaskbarPinningTest, CompanyKeyThatCannotBeOpenedStopsAThrottledRun) {
  const std::wstring valid_key = hooks_.company_key;
  // Key names are limited to 255 characters.
  hooks_.company_key = valid_key + L"\\" + std::wstring(300, L'k');
  base::win::RegKey probe;
  // Confirms that the long key truly cannot be created, so the test does not pass for another
  // reason.
  const LONG probe_result = probe.Create(HKEY_CURRENT_USER, hooks_.company_key.c_str(), KEY_READ);
  const bool pinned = Pin(/*throttled=*/true);
  // Restored before any assertion can end the test early.
  hooks_.company_key = valid_key;
  ASSERT_NE(ERROR_SUCCESS, probe_result);
  EXPECT_FALSE(pinned);
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(TaskbarPinningTest, WindowsVersionsChooseVerbOrHelper) {
  const struct {
    Version version;
    bool verb_result;
    bool verb_used;
    bool helper_runs;
    bool pinned;
  } kCases[] = {
      {Version::XP, true, false, false, false},     {Version::VISTA, true, false, false, false},
      {Version::WIN7, true, true, false, true},     {Version::WIN8, true, true, false, true},
      {Version::WIN8_1, true, true, false, true},   {Version::WIN7, false, true, false, false},
      {Version::WIN8_1, false, true, false, false}, {Version::WIN10, true, false, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    SCOPED_TRACE(c.verb_result);
    Reset();
    // The version override ends with each iteration, so each case sees only its own version.
    base::win::ScopedWindowsVersionOverride version(c.version);
    verb_result_ = c.verb_result;
    EXPECT_EQ(c.pinned, internal::PinToTaskbar(hooks_, helper_dir_.GetPath(), shortcut_,
                                               /*throttled=*/false));
    EXPECT_EQ(c.verb_used ? std::vector<base::FilePath>{shortcut_} : std::vector<base::FilePath>{},
              verb_calls_);
    EXPECT_EQ(c.helper_runs ? 1u : 0u, Recorded().size());
  }
}

TEST_F(TaskbarPinningTest, ThrottledPinOnWindows10GoesThroughTheThrottle) {
  base::win::ScopedWindowsVersionOverride version(Version::WIN10);
  // With no time stored yet, a throttled run writes the time and reports false without starting
  // the helper.
  EXPECT_FALSE(
      internal::PinToTaskbar(hooks_, helper_dir_.GetPath(), shortcut_, /*throttled=*/true));
  EXPECT_TRUE(Recorded().empty());
  EXPECT_FALSE(ReadRecordedTime().is_null());
}

// The public entry with the real hooks: this process's temporary folder and the real process start.
TEST_F(TaskbarPinningTest, DefaultHooksRunTheHelperOfThisSystem) {
  // The public entry point uses these default hooks, so they must name the real company key, value
  // name and temporary folder.
  const internal::TaskbarPinHooks defaults = internal::DefaultTaskbarPinHooks();
  EXPECT_EQ(GetCompanyRegistryKey(), defaults.company_key);
  EXPECT_EQ(base::UTF8ToWide(ProductInfo::GetStreamName()) + L" Last Band Check",
            defaults.last_band_check_value);
  EXPECT_EQ(defaults.last_band_check_value, GetLastBandCheckValueName());
  base::FilePath temp;
  ASSERT_TRUE(base::GetTempDir(&temp));
  EXPECT_EQ(temp, defaults.temp_folder);

  // The default hooks use this machine's architecture, so the recorder is copied under that
  // architecture's helper name.
  const base::FilePath own_helper = helper_dir_.GetPath().Append(
      GetTaskbarPinHelperName(base::win::OSInfo::GetInstance().architecture()));
  ASSERT_TRUE(base::CopyFile(RecorderPath(), own_helper));
  // The public overload takes no hooks.
  EXPECT_TRUE(PinToTaskbarWithHelper(helper_dir_.GetPath(), shortcut_, /*throttled=*/false));
  ASSERT_EQ(1u, Recorded().size());
  const base::CommandLine command_line =
      base::CommandLine::FromString(base::UTF8ToWide(Recorded()[0]));
  // The helper ran from a folder under the system temporary folder, and that folder is gone
  // afterwards.
  EXPECT_TRUE(temp.IsParent(command_line.GetProgram())) << command_line.GetProgram();
  EXPECT_FALSE(base::PathExists(command_line.GetProgram().DirName()));
}

// Wine keeps no access lists on files (only what the Unix mode says), so the folder's descriptor is
// checked here as built.
TEST(TaskbarPinNamesTest, HelperFolderDescriptor) {
  // Any well-formed user SID works; only its position in the built descriptor is checked.
  const std::wstring user_sid = L"S-1-5-21-1-2-3-1001";
  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      internal::HelperFolderSddl(user_sid).c_str(), SDDL_REVISION_1, &raw, nullptr));
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw);
  bool is_protected = false;
  const std::vector<AclEntry> entries = GetAclEntries(raw, &is_protected);
  EXPECT_TRUE(is_protected) << "entries of the temporary folder must not be inherited";
  // Both inherit flags make files and folders created inside get the same entries.
  constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<AclEntry> expected = {
      {ACCESS_ALLOWED_ACE_TYPE, kInherited, FILE_ALL_ACCESS, user_sid},
      {ACCESS_ALLOWED_ACE_TYPE, kInherited, FILE_ALL_ACCESS, L"S-1-5-18"},
      {ACCESS_ALLOWED_ACE_TYPE, kInherited, FILE_ALL_ACCESS, L"S-1-5-32-544"},
  };
  // The order matters: user, then SYSTEM, then Administrators.
  EXPECT_EQ(expected, entries);
}

TEST(TaskbarPinNamesTest, HelperNameFollowsTheArchitecture) {
  EXPECT_EQ(L"installer_helper_64.exe", GetTaskbarPinHelperName(WindowsArchitecture::X64));
  EXPECT_EQ(L"installer_helper.exe", GetTaskbarPinHelperName(WindowsArchitecture::X86));
  // Any architecture other than X64 gets the plain name.
  EXPECT_EQ(L"installer_helper.exe", GetTaskbarPinHelperName(WindowsArchitecture::OTHER));
}

}  // namespace
