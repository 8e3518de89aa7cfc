#include "base/test/start_process.h"
#include "desktop/windows/installer/temp_installer_folder.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "gtest/gtest.h"

namespace installer {
namespace {

constexpr wchar_t kFolderName[] = L"Varnu Installer";
constexpr wchar_t kRecorder[] = L"installer_service_command_line_recorder.exe";
constexpr wchar_t kSleeper[] = L"installer_sleeping_program.exe";
// Writes its arguments to its standard output.
constexpr wchar_t kEcho[] = L"base_test_echo_args.exe";
constexpr GUID kDownloadsId = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

// Stands in for SHGetKnownFolderPath: knows only the Downloads folder.
struct FakeKnownFolders {
  static inline base::FilePath downloads;
  // The folder is given only when asked to be made (a user who has never had one).
  static inline bool only_when_created = false;
  static inline std::vector<DWORD> flags_asked;

  static HRESULT WINAPI Get(const GUID& id, DWORD flags, HANDLE token, wchar_t** path) {
    flags_asked.push_back(flags);
    *path = nullptr;
    if (id != kDownloadsId || token || downloads.empty())
      return E_INVALIDARG;
    if (only_when_created && flags != (KF_FLAG_CREATE | KF_FLAG_INIT))
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const std::wstring& text = downloads.value();
    *path = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(*path, text.c_str(), text.size() + 1);
    return S_OK;
  }
};

base::FilePath TestProgram(const wchar_t* name) {
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  return exe_dir.Append(name);
}

// This process's user, as SDDL text.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return L"<no token>";
  base::win::ScopedHandle owned(token);
  std::vector<BYTE> buffer(512);
  DWORD size = 0;
  wchar_t* text = nullptr;
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                             &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return L"<no user>";
  }
  const std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

std::set<std::wstring> Contents(const base::FilePath& folder) {
  std::set<std::wstring> names;
  base::FileEnumerator enumerator(folder, false,
                                  base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    names.insert(path.BaseName().value());
  return names;
}

// The four candidates are folders of the test; the path keys, the Downloads lookup, the folder facts
// and the start of the copy go through the seams, everything else is real. The copy to try is the
// command-line recorder, which exits with 1: a failing program still proves its folder.
class TempInstallerFolderTest : public testing::Test {
 protected:
  enum Candidate { kTemp, kDownloads, kHome, kExe, kNone };

  void SetUp() override {
    ASSERT_TRUE(root_.CreateUniqueTempDir());
    for (Candidate c : {kTemp, kDownloads, kHome, kExe}) {
      candidates_[c] = root_.GetPath().Append(L"candidate" + std::to_wstring(c));
      ASSERT_TRUE(base::CreateDirectory(candidates_[c]));
    }
    FakeKnownFolders::downloads = candidates_[kDownloads];
    FakeKnownFolders::only_when_created = false;
    FakeKnownFolders::flags_asked.clear();
    record_ = root_.GetPath().Append(L"record.txt");
    ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", record_.value().c_str());
    ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", L"1");

    internal::TempFolderSystem system = internal::DefaultTempFolderSystem();
    system.get_path = [this](int key, base::FilePath* path) {
      const std::map<int, Candidate> kKeys = {
          {base::DIR_TEMP, kTemp}, {base::DIR_HOME, kHome}, {base::DIR_EXE, kExe}};
      const auto it = kKeys.find(key);
      if (it == kKeys.end() || missing_.count(it->second))
        return false;
      *path = candidates_[it->second];
      return true;
    };
    system.known_folder_path = &FakeKnownFolders::Get;
    system.read_folder_facts = [this, real = system.read_folder_facts](
                                   HANDLE folder, DWORD* attributes, std::wstring* owner,
                                   std::wstring* access) {
      if (!real(folder, attributes, owner, access))
        return false;
      return !present_folder_as_ || present_folder_as_(folder, attributes, owner, access);
    };
    system.create_folder = [this, real = system.create_folder](const base::FilePath& folder,
                                                               SECURITY_ATTRIBUTES* attributes) {
      wchar_t* text = nullptr;
      std::wstring sddl = L"<none>";
      if (attributes && attributes->lpSecurityDescriptor &&
          ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
              attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
              nullptr)) {
        sddl = text;
        ::LocalFree(text);
      }
      made_.push_back({folder, sddl});
      return real(folder, attributes);
    };
    system.launch = [this](const base::CommandLine& command_line) {
      started_.push_back(command_line.GetProgram());
      if (candidates_[kTemp].IsParent(command_line.GetProgram()) && !programs_start_in_temp_)
        return base::Process();
      base::Process process = base::test::StartProcess(command_line, base::LaunchOptions());
      if (process.IsValid())
        last_process_ = process.Duplicate();
      return process;
    };
    system_ = std::make_unique<internal::ScopedTempFolderSystemForTesting>(system);
  }

  void TearDown() override {
    // A copy that outlived its test run must not keep the test's output open.
    if (last_process_.IsValid())
      last_process_.Terminate(0, /*wait=*/true);
    system_.reset();
    ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", nullptr);
    ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", nullptr);
  }

  base::FilePath Prepared(Candidate c) const { return candidates_.at(c).Append(kFolderName); }

  // The command lines that the recorder saw, as argument lists.
  std::vector<std::vector<std::wstring>> Recorded() const {
    std::vector<std::vector<std::wstring>> runs;
    std::string text;
    if (!base::ReadFileToString(record_, &text))
      return runs;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      int argc = 0;
      wchar_t** argv = ::CommandLineToArgvW(
          base::UTF8ToWide(std::string_view(text).substr(start, end - start)).c_str(), &argc);
      runs.emplace_back(argv, argv + argc);
      ::LocalFree(argv);
    }
    return runs;
  }

  base::ScopedTempDir root_;
  std::map<Candidate, base::FilePath> candidates_;
  base::FilePath record_;
  std::set<Candidate> missing_;
  bool programs_start_in_temp_ = true;
  // Replaces the facts of a folder, as read for real, when set.
  std::function<bool(HANDLE, DWORD*, std::wstring*, std::wstring*)> present_folder_as_;
  std::vector<base::FilePath> started_;
  // The folders made, with the access list each was made with (SDDL).
  std::vector<std::pair<base::FilePath, std::wstring>> made_;
  base::Process last_process_;
  std::unique_ptr<internal::ScopedTempFolderSystemForTesting> system_;
};

TEST_F(TempInstallerFolderTest, ChoosesTheFirstCandidateThatCanBeHad) {
  const struct {
    const char* name;
    std::set<Candidate> missing;
    Candidate chosen;
  } kCases[] = {
      {"all there", {}, kTemp},
      {"no temporary folder", {kTemp}, kDownloads},
      {"no Downloads folder either", {kTemp, kDownloads}, kHome},
      {"only the executable's folder", {kTemp, kDownloads, kHome}, kExe},
      {"none", {kTemp, kDownloads, kHome, kExe}, kNone},
  };
  const base::FilePath program = TestProgram(kRecorder);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    missing_ = c.missing;
    FakeKnownFolders::downloads = c.missing.count(kDownloads) ? base::FilePath()
                                                              : candidates_[kDownloads];
    base::DeleteFile(record_);
    for (Candidate candidate : {kTemp, kDownloads, kHome, kExe})
      ASSERT_TRUE(base::DeletePathRecursively(Prepared(candidate)));

    base::FilePath result(L"untouched");
    EXPECT_EQ(c.chosen != kNone, ChooseTempInstallerFolder(kFolderName, program, &result));
    if (c.chosen == kNone) {
      EXPECT_EQ(L"untouched", result.value());
      EXPECT_TRUE(Recorded().empty());
      continue;
    }
    EXPECT_EQ(Prepared(c.chosen), result);
    // Proven by one run of its copy, with the one switch, from the folder; the copy is gone again.
    const std::vector<std::vector<std::wstring>> runs = Recorded();
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ((std::vector<std::wstring>{Prepared(c.chosen).Append(kRecorder).value(),
                                         L"--version"}),
              runs[0]);
    DWORD exit_code = 0;
    ASSERT_TRUE(::GetExitCodeProcess(last_process_.Handle(), &exit_code));
    EXPECT_EQ(1u, exit_code);
    EXPECT_TRUE(base::DirectoryExists(result));
    EXPECT_TRUE(Contents(result).empty());
    // Later candidates are not touched.
    for (Candidate later = static_cast<Candidate>(c.chosen + 1); later < kNone;
         later = static_cast<Candidate>(later + 1)) {
      EXPECT_FALSE(base::PathExists(Prepared(later))) << later;
    }
  }
}

TEST_F(TempInstallerFolderTest, DownloadsFolderIsAskedToBeMadeWhenMissing) {
  missing_ = {kTemp};
  FakeKnownFolders::only_when_created = true;
  base::FilePath result;
  ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, base::FilePath(), &result));
  EXPECT_EQ(Prepared(kDownloads), result);
  EXPECT_EQ((std::vector<DWORD>{0, KF_FLAG_CREATE | KF_FLAG_INIT}), FakeKnownFolders::flags_asked);

  // Without SHGetKnownFolderPath the Downloads candidate is skipped.
  internal::TempFolderSystem system = internal::DefaultTempFolderSystem();
  system.get_path = [this](int key, base::FilePath* path) {
    *path = candidates_[kHome];
    return key == base::DIR_HOME;
  };
  system.known_folder_path = nullptr;
  internal::ScopedTempFolderSystemForTesting no_shell_function(system);
  ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, base::FilePath(), &result));
  EXPECT_EQ(Prepared(kHome), result);
}

TEST(TempInstallerFolderSystemTest, RealDownloadsFolder) {
  ASSERT_NE(nullptr, internal::DefaultTempFolderSystem().known_folder_path);
  const std::wstring name = L"temp installer folder test " + std::to_wstring(::GetCurrentProcessId());
  base::FilePath result;
  ASSERT_TRUE(TryDownloadsFolder(name, base::FilePath(), &result));
  EXPECT_EQ(name, result.BaseName().value());
  EXPECT_TRUE(result.IsAbsolute());
  EXPECT_TRUE(base::DirectoryExists(result));
  EXPECT_TRUE(::RemoveDirectoryW(result.value().c_str()));
}

// A temporary folder where programs may not be started: the next candidate is chosen, and of the
// folder tried first only what was there before stays.
TEST_F(TempInstallerFolderTest, FailedTestRunFallsThroughAndRemovesOnlyEmptyFolders) {
  const struct {
    const char* name;
    bool folder_there;
    const wchar_t* file_there;
  } kCases[] = {
      {"folder made for the try", false, nullptr},
      {"empty folder there before", true, nullptr},
      {"folder with a file there before", true, L"kept.txt"},
  };
  programs_start_in_temp_ = false;
  const base::FilePath program = TestProgram(kRecorder);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeletePathRecursively(Prepared(kTemp)));
    ASSERT_TRUE(base::DeletePathRecursively(Prepared(kDownloads)));
    if (c.folder_there) {
      ASSERT_TRUE(base::CreateDirectory(Prepared(kTemp)));
    }
    if (c.file_there) {
      ASSERT_TRUE(base::WriteFile(Prepared(kTemp).Append(c.file_there), "theirs"));
    }
    started_.clear();

    base::FilePath result;
    ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, program, &result));
    EXPECT_EQ(Prepared(kDownloads), result);
    ASSERT_EQ(2u, started_.size());
    EXPECT_EQ(Prepared(kTemp).Append(kRecorder), started_[0]);
    if (c.file_there) {
      // The copy that could not start is not left behind either.
      EXPECT_EQ(std::set<std::wstring>{c.file_there}, Contents(Prepared(kTemp)));
    } else {
      EXPECT_FALSE(base::PathExists(Prepared(kTemp)));
    }
  }
}

// The log folder is chosen without a program: the first candidate that exists or can be made wins.
TEST_F(TempInstallerFolderTest, EmptyProgramMeansNoTestRun) {
  base::FilePath result;
  ASSERT_TRUE(TryPathKeyFolder(kFolderName, base::FilePath(), &result, base::DIR_TEMP));
  EXPECT_EQ(Prepared(kTemp), result);

  // A temporary folder that is a file cannot hold one.
  ASSERT_TRUE(base::DeletePathRecursively(candidates_[kTemp]));
  ASSERT_TRUE(base::WriteFile(candidates_[kTemp], "a file"));
  ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, base::FilePath(), &result));
  EXPECT_EQ(Prepared(kDownloads), result);
  EXPECT_TRUE(base::DirectoryExists(result));
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(Recorded().empty());

  // An empty folder name: the candidate itself.
  ASSERT_TRUE(TryPathKeyFolder(L"", base::FilePath(), &result, base::DIR_HOME));
  EXPECT_EQ(candidates_[kHome], result);
}

// A copy that never ends cannot hang the installer: it is ended, deleted, and the folder is not
// taken.
TEST_F(TempInstallerFolderTest, HungCopyIsEndedAndDeleted) {
  internal::TempFolderSystem system = internal::DefaultTempFolderSystem();
  system.test_run_timeout = std::chrono::seconds(1);
  system.launch = [this](const base::CommandLine& command_line) {
    base::Process process = base::test::StartProcess(command_line, base::LaunchOptions());
    if (process.IsValid())
      last_process_ = process.Duplicate();
    return process;
  };
  internal::ScopedTempFolderSystemForTesting short_bound(system);
  ASSERT_TRUE(base::CreateDirectory(Prepared(kTemp)));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(TestRunInFolder(Prepared(kTemp), TestProgram(kSleeper)));
  // Far below the ten minutes that the program sleeps.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_TRUE(last_process_.IsValid());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(last_process_.Handle(), 0));
  EXPECT_TRUE(Contents(Prepared(kTemp)).empty());
}

// The copy's answer must not reach those who read this process's output (a deployment tool
// reading a silent installation's): with this process's standard output and error in a file, the
// real start of the copy, a program that writes its arguments to its standard output, leaves the
// file empty.
TEST_F(TempInstallerFolderTest, TheCopysOutputGoesNowhere) {
  internal::ScopedTempFolderSystemForTesting real_start(internal::DefaultTempFolderSystem());
  ASSERT_TRUE(base::CreateDirectory(Prepared(kTemp)));
  const base::FilePath output = root_.GetPath().Append(L"output.txt");
  base::win::ScopedHandle file(::CreateFileW(output.value().c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.is_valid());
  const HANDLE previous_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE previous_error = ::GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_OUTPUT_HANDLE, file.get()));
  ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, file.get()));
  const bool proven = TestRunInFolder(Prepared(kTemp), TestProgram(kEcho));
  ::SetStdHandle(STD_OUTPUT_HANDLE, previous_output);
  ::SetStdHandle(STD_ERROR_HANDLE, previous_error);
  file.Close();

  EXPECT_TRUE(proven);
  EXPECT_TRUE(Contents(Prepared(kTemp)).empty());
  std::string written;
  ASSERT_TRUE(base::ReadFileToString(output, &written));
  EXPECT_EQ("", written) << "the copy wrote into this process's output";
}

// Whatever has the copy's name already is replaced without being written to: a link there (here a
// hard link) cannot make the test run overwrite the file it leads to.
TEST_F(TempInstallerFolderTest, CopyIsAlwaysANewFile) {
  const base::FilePath program = TestProgram(kRecorder);
  const base::FilePath folder = Prepared(kTemp);
  const base::FilePath copy = folder.Append(kRecorder);
  const base::FilePath elsewhere = root_.GetPath().Append(L"elsewhere.txt");
  const struct {
    const char* name;
    std::function<void()> plant;
    bool proven;
  } kCases[] = {
      {"hard link to a file elsewhere",
       [&] {
         ASSERT_TRUE(base::WriteFile(elsewhere, "not to be overwritten"));
         ASSERT_TRUE(::CreateHardLinkW(copy.value().c_str(), elsewhere.value().c_str(), nullptr));
       },
       true},
      {"read-only leftover",
       [&] {
         ASSERT_TRUE(base::WriteFile(copy, "left over"));
         ASSERT_TRUE(::SetFileAttributesW(copy.value().c_str(), FILE_ATTRIBUTE_READONLY));
       },
       true},
      {"folder of the copy's name", [&] { ASSERT_TRUE(base::CreateDirectory(copy)); }, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeletePathRecursively(folder));
    ASSERT_TRUE(base::CreateDirectory(folder));
    base::DeleteFile(record_);
    c.plant();

    EXPECT_EQ(c.proven, TestRunInFolder(folder, program));
    EXPECT_EQ(c.proven ? 1u : 0u, Recorded().size());
    if (c.proven) {
      EXPECT_TRUE(Contents(folder).empty());
    } else {
      EXPECT_TRUE(base::DirectoryExists(copy));
    }
  }
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(elsewhere, &text));
  EXPECT_TRUE(text == "not to be overwritten") << "overwritten with " << text.size() << " bytes";
}

// The installer folder that a run makes takes nothing from its parent, which in a shared temporary
// folder would let every user put files into it: it is for this user, SYSTEM and Administrators only.
// One that is there already is used as it is. (Checked on the access list it is made with: Wine keeps
// none.)
TEST_F(TempInstallerFolderTest, TheFolderIsMadeForThisUserAndTheSystemOnly) {
  base::FilePath chosen;
  ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, TestProgram(kRecorder), &chosen));
  ASSERT_EQ(Prepared(kTemp), chosen);
  ASSERT_EQ(1u, made_.size());
  EXPECT_EQ(Prepared(kTemp), made_[0].first);
  EXPECT_EQ(L"D:P(A;OICI;FA;;;" + UserSid() + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
            made_[0].second);

  made_.clear();
  ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, TestProgram(kRecorder), &chosen));
  EXPECT_EQ(Prepared(kTemp), chosen);
  EXPECT_TRUE(made_.empty());
}

// The host program loads its engine from its own folder, where another user may have put one: while
// the copy runs, the name holds the program's own engine, or an empty file when the program has
// none beside it, and afterwards nothing.
TEST_F(TempInstallerFolderTest, TheCopyNeverRunsBesideAnEngineOfOthers) {
  const base::FilePath folder = Prepared(kTemp);
  const base::FilePath planted = folder.Append(L"palvert.dll");
  const base::FilePath with_engine = root_.GetPath().Append(L"with_engine");
  ASSERT_TRUE(base::CreateDirectory(with_engine));
  ASSERT_TRUE(base::CopyFile(TestProgram(kRecorder), with_engine.Append(kRecorder)));
  ASSERT_TRUE(base::WriteFile(with_engine.Append(L"palvert.dll"), "the program's own engine"));
  const base::FilePath without_engine = root_.GetPath().Append(L"without_engine");
  ASSERT_TRUE(base::CreateDirectory(without_engine));
  ASSERT_TRUE(base::CopyFile(TestProgram(kRecorder), without_engine.Append(kRecorder)));
  std::string seen;
  internal::TempFolderSystem system = internal::DefaultTempFolderSystem();
  system.launch = [&](const base::CommandLine& command_line) {
    seen.clear();
    if (!base::ReadFileToString(planted, &seen))
      seen = "<nothing>";
    return base::test::StartProcess(command_line, base::LaunchOptions());
  };
  internal::ScopedTempFolderSystemForTesting seam(system);
  const struct {
    const char* name;
    base::FilePath program;
    std::string engine_seen;
  } kCases[] = {
      {"program with its engine", with_engine.Append(kRecorder), "the program's own engine"},
      {"program without one", without_engine.Append(kRecorder), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::CreateDirectory(folder));
    ASSERT_TRUE(base::WriteFile(planted, "planted by another user"));
    EXPECT_TRUE(TestRunInFolder(folder, c.program));
    EXPECT_TRUE(c.engine_seen == seen) << "the copy ran beside " << seen.size() << " bytes: "
                                       << seen.substr(0, 40);
    EXPECT_TRUE(Contents(folder).empty());
  }
}

// A folder that is a junction or link, that another user owns (made beforehand where others may
// make folders), or whose access list lets others put files into it or change what is there (a
// folder of the system's that took a shared temporary folder's rights), is neither used nor removed;
// the folder facts are presented as such a folder's would be, which this platform cannot make.
TEST_F(TempInstallerFolderTest, FoldersOfOthersAndLinksAreRefused) {
  using Facts = std::function<bool(DWORD*, std::wstring*, std::wstring*)>;
  const auto owned_by = [](const wchar_t* sid) -> Facts {
    return [sid](DWORD*, std::wstring* owner, std::wstring*) {
      *owner = sid;
      return true;
    };
  };
  const auto system_with = [](const wchar_t* sddl) -> Facts {
    return [sddl](DWORD*, std::wstring* owner, std::wstring* access) {
      *owner = L"S-1-5-18";
      *access = sddl;
      return true;
    };
  };
  const struct {
    const char* name;
    Facts facts;
    bool used;
  } kCases[] = {
      {"another user's", owned_by(L"S-1-5-21-1004336348-1177238915-682003330-1001"), false},
      {"the users group's", owned_by(L"S-1-5-32-545"), false},
      {"owner unknown", [](DWORD*, std::wstring*, std::wstring*) { return false; }, false},
      {"junction",
       [](DWORD* attributes, std::wstring*, std::wstring*) {
         *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
         return true;
       },
       false},
      {"the system's", owned_by(L"S-1-5-18"), true},
      {"the administrators'", owned_by(L"S-1-5-32-544"), true},
      // What a folder made by the system in C:\Windows\Temp takes from it: users may add files
      // and folders.
      {"the system's, with a shared temporary folder's rights",
       system_with(L"D:AI(A;OICIIOID;FA;;;CO)(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)"
                   L"(A;CIID;0x100026;;;BU)"),
       false},
      {"the system's, without an access list", system_with(L"D:NO_ACCESS_CONTROL"), false},
      {"the system's, another user may delete what is there",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;;0x100040;;;S-1-5-21-1004336348-1177238915-682003330-1001)"),
       false},
      {"the system's, everyone may take ownership", system_with(L"D:P(A;OICI;FA;;;SY)(A;;WO;;;WD)"),
       false},
      {"the system's, signed-in users may add files",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;;0x100002;;;AU)"), false},
      {"the system's, interactive users may re-secure it",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;;WD;;;IU)"), false},
      {"the system's, everyone may delete it", system_with(L"D:P(A;OICI;FA;;;SY)(A;;SD;;;WD)"), false},
      // Enough to turn an empty folder into a junction.
      {"the system's, everyone may write its attributes",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;;0x100100;;;WD)"), false},
      // What the run makes in the folder would take these.
      {"the system's, users' rights handed down only",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)"), false},
      {"the system's, the creator's group's rights handed down",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;OICIIO;FA;;;CG)"), false},
      {"the system's, everyone may read", system_with(L"D:P(A;OICI;FA;;;SY)(A;OICI;FR;;;WD)"), true},
      {"the system's, the creator's rights handed down",
       system_with(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)"), true},
  };
  const base::FilePath program = TestProgram(kRecorder);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeletePathRecursively(Prepared(kDownloads)));
    ASSERT_TRUE(base::CreateDirectory(Prepared(kTemp)));
    started_.clear();
    present_folder_as_ = [this, facts = c.facts](HANDLE folder, DWORD* attributes,
                                                 std::wstring* owner, std::wstring* access) {
      // Only the temporary candidate's folder is presented otherwise.
      BY_HANDLE_FILE_INFORMATION info, temp_info;
      base::win::ScopedHandle temp(::CreateFileW(
          Prepared(kTemp).value().c_str(), FILE_READ_ATTRIBUTES,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      const bool is_temp = ::GetFileInformationByHandle(folder, &info) &&
                           ::GetFileInformationByHandle(temp.get(), &temp_info) &&
                           info.nFileIndexLow == temp_info.nFileIndexLow &&
                           info.nFileIndexHigh == temp_info.nFileIndexHigh;
      return is_temp ? facts(attributes, owner, access) : true;
    };

    base::FilePath result;
    ASSERT_TRUE(ChooseTempInstallerFolder(kFolderName, program, &result));
    EXPECT_EQ(Prepared(c.used ? kTemp : kDownloads), result);
    // A refused folder gets no copy, and stays although it is empty.
    EXPECT_EQ(c.used, !started_.empty() && Prepared(kTemp).IsParent(started_[0]));
    EXPECT_TRUE(base::DirectoryExists(Prepared(kTemp)));
  }
}

}  // namespace
}  // namespace installer
