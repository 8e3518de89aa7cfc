// The folder-permission process: the host started with "set-folder-permission", as the backend
// starts it elevated, against a real folder and the events of a real installation.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

class FolderPermissionProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    // Like the machine's program folder, which the user only reads: an access list put back on a
    // folder in it takes this one's inherited entries, which give the user no full access.
    const base::FilePath programs = temp_.GetPath().Append(L"Programs");
    ASSERT_TRUE(base::CreateDirectory(programs));
    SetReadOnlyForUsers(programs);
    folder_ = programs.Append(L"Varnu");
    user_ = GetProcessUserSidString();
    ASSERT_FALSE(user_.empty());
    give_.Set(::CreateEventW(nullptr, FALSE, FALSE,
                             GetGiveInstallPermissionEventName(folder_).c_str()));
    undo_.Set(::CreateEventW(nullptr, FALSE, FALSE,
                             GetGiveInstallPermissionUndoEventName(folder_).c_str()));
    ASSERT_TRUE(give_.is_valid() && undo_.is_valid());
    backend_ = base::test::StartProcess(
        base::CommandLine(scenario::BinDir().Append(L"installer_sleeping_program.exe")),
        base::LaunchOptions());
    ASSERT_TRUE(backend_.IsValid());
  }
  void TearDown() override { backend_.Terminate(0, true); }

  // |switches| as the backend writes them, "--name=value"; |environment| adds to the process's.
  base::Process Start(const std::vector<std::wstring>& switches,
                      const std::map<std::wstring, std::wstring>& environment = {}) {
    std::vector<std::wstring> argv = {
        scenario::EditionDir("varnu").Append(L"installer.exe").value(),
        L"--set-folder-permission=" + folder_.value()};
    argv.insert(argv.end(), switches.begin(), switches.end());
    const base::CommandLine command_line(argv);
    base::LaunchOptions options;
    options.environment = environment;
    options.environment[L"TMP"] = temp_.GetPath().value();
    options.environment[L"TEMP"] = temp_.GetPath().value();
    return base::test::StartProcess(command_line, options);
  }

  static int WaitForEnd(base::Process& process) {
    int exit_code = -1;
    EXPECT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(60), &exit_code));
    return exit_code;
  }

  std::wstring ParentPid() const { return L"--parent-pid=" + std::to_wstring(backend_.Pid()); }

  // The system changes |folder|, everybody else only reads it; so do its files and subfolders,
  // unless they say otherwise.
  static void SetReadOnlyForUsers(const base::FilePath& folder) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)", SDDL_REVISION_1, &raw, nullptr));
    base::win::ScopedLocalAlloc descriptor(raw);
    ASSERT_TRUE(::SetFileSecurityW(folder.value().c_str(), DACL_SECURITY_INFORMATION, raw));
  }

  // Makes the folder anew, read-only for the user, or leaves it to the process to make; the access
  // list that the folder has, or that a new folder gets. (Wine keeps a folder's access list as its
  // Unix mode, so what the user, its owner, may do is what shows; and a new folder gives its
  // creator full access whatever the folder above it says.)
  std::wstring AccessListBeforeGrant(bool folder_exists) {
    EXPECT_TRUE(base::DeletePathRecursively(folder_));
    const base::FilePath model = folder_exists ? folder_ : folder_.DirName().Append(L"Model");
    EXPECT_TRUE(base::CreateDirectory(model));
    if (folder_exists) {
      SetReadOnlyForUsers(folder_);
      EXPECT_FALSE(UserHasFullAccess()) << AccessList();
    }
    const std::wstring access_list = scenario::FolderAccessList(model);
    if (!folder_exists) {
      EXPECT_TRUE(base::DeleteFile(model));
    }
    return access_list;
  }

  // Waits (bounded) for the give event; false when the process ended first.
  bool WaitForGrant(const base::Process& helper) {
    const HANDLE objects[] = {give_.get(), helper.Handle()};
    return ::WaitForMultipleObjects(2, objects, FALSE, 60 * 1000) == WAIT_OBJECT_0;
  }

  // The folder's access list as text.
  std::wstring AccessList() const { return scenario::FolderAccessList(folder_); }

  // Whether the folder's access list gives the user full access to the folder and to everything
  // that will be made in it.
  bool UserHasFullAccess() const {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder_.value().c_str(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    base::win::ScopedLocalAlloc owned(descriptor);
    PSID user = nullptr;
    if (!dacl || !::ConvertStringSidToSidW(user_.c_str(), &user))
      return false;
    base::win::ScopedLocalAlloc owned_user(user);
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    constexpr BYTE kInheritedByAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    bool on_folder = false;
    bool inherited = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
          ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !::EqualSid(&ace->SidStart, user)) {
        continue;
      }
      ACCESS_MASK mask = ace->Mask;
      ::MapGenericMask(&mask, &mapping);
      if ((mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS)
        continue;
      on_folder |= !(ace->Header.AceFlags & INHERIT_ONLY_ACE);
      inherited |= (ace->Header.AceFlags & kInheritedByAll) == kInheritedByAll;
    }
    return on_folder && inherited;
  }

  base::ScopedTempDir temp_;
  base::FilePath folder_;
  std::wstring user_;
  base::win::ScopedHandle give_;
  base::win::ScopedHandle undo_;
  base::Process backend_;
};

// What the process refuses ends it quietly: no folder, no event.
TEST_F(FolderPermissionProcessTest, RefusalsLeaveEverythingAsItWas) {
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
  } kCases[] = {
      {"no user", {ParentPid()}},
      {"a user by name instead of SID", {L"--permissions-for-user=root", ParentPid()}},
      {"a temporary grant without the backend to outlive", {L"--permissions-for-user=" + user_}},
      {"a backend that has ended", {L"--permissions-for-user=" + user_, L"--parent-pid=0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Process helper = Start(c.arguments);
    ASSERT_TRUE(helper.IsValid());
    EXPECT_EQ(0, WaitForEnd(helper));
    EXPECT_FALSE(base::PathExists(folder_));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(give_.get(), 0));
  }
}

// A temporary grant lasts while the backend needs it: through the undo event until the backend
// has ended, or until a backend that never sets it ends; then the folder's access list is the one
// it had before, byte for byte (a folder that the process made keeps what it was made with).
TEST_F(FolderPermissionProcessTest, ATemporaryGrantIsUndoneWhenTheBackendEnds) {
  const struct {
    const char* name;
    bool folder_exists;
    bool backend_lets_go;
  } kCases[] = {
      {"a new folder, the backend lets go", false, true},
      {"an existing folder, the backend lets go", true, true},
      {"a new folder, the backend dies holding it", false, false},
      {"an existing folder, the backend dies holding it", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring before = AccessListBeforeGrant(c.folder_exists);
    if (!backend_.IsValid()) {
      backend_ = base::test::StartProcess(
          base::CommandLine(scenario::BinDir().Append(L"installer_sleeping_program.exe")),
          base::LaunchOptions());
      ASSERT_TRUE(backend_.IsValid());
    }

    base::Process helper = Start({L"--permissions-for-user=" + user_, ParentPid()});
    ASSERT_TRUE(helper.IsValid());
    ASSERT_TRUE(WaitForGrant(helper));
    EXPECT_TRUE(UserHasFullAccess()) << AccessList();
    if (c.backend_lets_go) {
      ASSERT_TRUE(::SetEvent(undo_.get()));
      // The backend still commits its work after it lets go.
      EXPECT_FALSE(helper.WaitForExitWithTimeout(std::chrono::milliseconds(200), nullptr));
      EXPECT_TRUE(UserHasFullAccess()) << AccessList();
    }
    ASSERT_TRUE(backend_.Terminate(0, true));
    backend_.Close();

    EXPECT_EQ(0, WaitForEnd(helper));
    ASSERT_TRUE(base::DirectoryExists(folder_));
    EXPECT_EQ(before, AccessList());
    ::ResetEvent(undo_.get());
  }
}

// A permanent grant stays on the folder after the process has ended, without any undo.
TEST_F(FolderPermissionProcessTest, APermanentGrantStays) {
  for (const bool folder_exists : {false, true}) {
    SCOPED_TRACE(folder_exists ? "an existing folder" : "a new folder");
    AccessListBeforeGrant(folder_exists);
    base::Process helper =
        Start({L"--permissions-for-user=" + user_, L"--permanent-permissions", ParentPid()});
    ASSERT_TRUE(helper.IsValid());
    ASSERT_TRUE(WaitForGrant(helper));
    EXPECT_EQ(0, WaitForEnd(helper));
    EXPECT_TRUE(UserHasFullAccess()) << AccessList();
  }
}

// The relay form, while the package is still on its way: only a package that became ready is handed
// to its installer, with the switches of the permission work; an installation given up, or a first
// process that ends while the package never comes, ends the relay without starting anything and
// leaves the folder alone.
TEST_F(FolderPermissionProcessTest, TheRelayHandsOnlyAReadyPackageToItsInstaller) {
  const base::FilePath package = temp_.GetPath().Append(L"Package");
  ASSERT_TRUE(base::CreateDirectory(package));
  ASSERT_TRUE(base::CopyFile(scenario::BinDir().Append(L"test_stand_in_program.exe"),
                             package.Append(L"installer.exe")));
  const base::FilePath started_log = temp_.GetPath().Append(L"package_installer.txt");
  enum class Outcome { kPackageReady, kInterrupted, kInitialProcessEnds };
  const struct {
    const char* name;
    Outcome outcome;
    bool permanent;
  } kCases[] = {
      {"the package is ready", Outcome::kPackageReady, false},
      {"the package is ready, for a grant for good", Outcome::kPackageReady, true},
      {"the installation is given up", Outcome::kInterrupted, false},
      {"the first process ends while the package never comes", Outcome::kInitialProcessEnds,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::DeleteFile(started_log);
    base::win::ScopedHandle ready(
        ::CreateEventW(nullptr, TRUE, FALSE, GetPackageReadyEventName(folder_).c_str()));
    base::win::ScopedHandle interrupted(::CreateEventW(
        nullptr, TRUE, FALSE, GetInstallationInterruptedEventName(folder_).c_str()));
    ASSERT_TRUE(ready.is_valid() && interrupted.is_valid());
    base::Process initial = base::test::StartProcess(
        base::CommandLine(scenario::BinDir().Append(L"installer_sleeping_program.exe")),
        base::LaunchOptions());
    ASSERT_TRUE(initial.IsValid());

    std::vector<std::wstring> arguments = {L"--permissions-for-user=" + user_,
                                           L"--wait-for-package=" + package.value(),
                                           L"--initial-pid=" + std::to_wstring(initial.Pid()),
                                           ParentPid()};
    if (c.permanent)
      arguments.push_back(L"--permanent-permissions");
    base::Process relay =
        Start(arguments, {{L"VN_STAND_IN_LOG_INSTALLER", started_log.value()}});
    ASSERT_TRUE(relay.IsValid());
    // The relay takes the first process's end as such also when it opens it afterwards.
    switch (c.outcome) {
      case Outcome::kPackageReady:
        ASSERT_TRUE(::SetEvent(ready.get()));
        break;
      case Outcome::kInterrupted:
        ASSERT_TRUE(::SetEvent(interrupted.get()));
        break;
      case Outcome::kInitialProcessEnds:
        ASSERT_TRUE(initial.Terminate(0, true));
        break;
    }
    EXPECT_EQ(0, WaitForEnd(relay));
    initial.Terminate(0, true);

    std::string text;
    base::ReadFileToString(started_log, &text);
    const std::vector<std::string> started =
        base::SplitString(text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    if (c.outcome != Outcome::kPackageReady) {
      EXPECT_TRUE(started.empty()) << text;
      EXPECT_FALSE(base::PathExists(folder_));
      continue;
    }
    ASSERT_EQ(1u, started.size());
    const base::CommandLine relayed =
        base::CommandLine::FromString(base::UTF8ToWide(started[0]));
    EXPECT_EQ(base::FilePathCompareKey(package.Append(L"installer.exe")),
              base::FilePathCompareKey(relayed.GetProgram()));
    EXPECT_EQ(base::FilePathCompareKey(folder_),
              base::FilePathCompareKey(relayed.GetSwitchValuePath("set-folder-permission")));
    EXPECT_EQ(user_, relayed.GetSwitchValueNative("permissions-for-user"));
    EXPECT_EQ(std::to_wstring(backend_.Pid()), relayed.GetSwitchValueNative("parent-pid"));
    EXPECT_EQ(c.permanent, relayed.HasSwitch("permanent-permissions")) << started[0];
    EXPECT_FALSE(relayed.HasSwitch("wait-for-package")) << started[0];
    EXPECT_FALSE(relayed.HasSwitch("initial-pid")) << started[0];
  }
}

}  // namespace
