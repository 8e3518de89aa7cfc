#include "base/test/start_process.h"
#include "desktop/windows/installer/settings.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/base64.h"
#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/command_line_round_trip.h"
#include "base/test/echo_args_escape.h"
#include "base/test/registry_override.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/stats.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/test_installation.h"
#include "desktop/windows/installer/tracking_data_actions.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace {

using base::win::ScopedWindowsVersionOverride;
using base::win::Version;
using installer_test::MakeInstallLog;
using installer_test::MakeShortcut;
using installer_test::WriteInstallation;
using Flag = SettingsFlag;
using Operation = Settings::Operation;
using Mode = Settings::Mode;

// Long enough for a loaded machine, short enough that a missing notification fails the test.
constexpr base::TimeDelta kPathChangedTimeout = base::TimeDelta::FromSeconds(15);

// Every SettingsFlag in bit order, eighteen entries to match kSettingsFlagCount; FlagDump and the
// FlagNames test walk this array, so a flag missing here is missing from every dump comparison.
constexpr Flag kAllFlags[] = {
    Flag::COPY_ONLY,          Flag::SINGLE_PROFILE,        Flag::LAUNCH_VARNU,
    Flag::ALL_USERS_FLAG,     Flag::DEFAULT_BROWSER,       Flag::IMPORT_BROWSER_DATA,
    Flag::INSTALL_ASSISTANT,  Flag::ENABLE_VARNU_STATS,    Flag::ENABLE_INSTALLER_STATS,
    Flag::DESKTOP_SHORTCUT,   Flag::START_MENU_SHORTCUT,   Flag::QUICK_LAUNCH_SHORTCUT,
    Flag::PINNED_SHORTCUT,    Flag::UNINSTALL_FLAG,        Flag::SILENT,
    Flag::AUTOUPDATE,         Flag::DELETE_PROFILE,        Flag::REPLACE_TARVEX_INSTALLATION,
};

// All flags as "NAME=0|1" lines, so that a difference names the flag.
std::string FlagDump(const Settings& settings, bool with_install_assistant = true) {
  // Built up one line per flag, for example "COPY_ONLY=0\nSINGLE_PROFILE=1\n", so that a failed
  // EXPECT_EQ between two dumps shows exactly the flag that differs.
  std::string dump;
  for (Flag flag : kAllFlags) {
    // The round trip passes false here because the install-assistant choice belongs to the
    // window's own download and is not compared with the backend's.
    if (flag == Flag::INSTALL_ASSISTANT && !with_install_assistant) continue;
    dump += GetSettingsFlagName(static_cast<int>(flag)) + "=" + (settings.GetFlag(flag) ? "1" : "0") +
            "\n";
  }
  return dump;
}

// A child that prints the arguments it was started with, started with |switches|.
base::CommandLine EchoChild(const base::CommandLine& switches) {
  // The echo program is looked for next to the test executable, so the two must be built into the
  // same folder.
  base::FilePath exe_dir;
  EXPECT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
  base::CommandLine child(exe_dir.Append(L"base_test_echo_args.exe"));
  // false leaves out the program part of |switches|, so the child gets only their switches and
  // arguments, behind its own program path.
  child.AppendArguments(switches, false);
  return child;
}

// Runs |child|; |*args| receives the arguments as it printed them (base::test::EscapeEchoedArg).
void RunEchoChild(const base::CommandLine& child, std::string* output,
                  std::vector<std::string>* args) {
  // GetAppOutput runs the child to its end and collects what it printed; a failed start ends the
  // calling test through ASSERT_NO_FATAL_FAILURE at the call site.
  ASSERT_TRUE(base::test::GetAppOutput(child, output));
  for (const std::string& line : base::SplitString(*output, "\n", base::TRIM_WHITESPACE,
                                                   base::SPLIT_WANT_NONEMPTY)) {
    // Only lines that begin with "arg:" are arguments; the four characters of that prefix are cut
    // off and the rest is kept in the child's escaped form.
    if (base::StartsWith(line, "arg:")) args->push_back(line.substr(4));
  }
}

// Counts each kind of notification so a test can check how often it came, including the case where
// it came zero times.
class RecordingObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override { ++settings_changed; }
  void OnLanguageChanged() override { ++language_changed; }
  void OnPathChanged() override {
    ++path_changed;
    // quit is set only while WaitForPathChanged runs; a notification outside a wait, for example
    // during FlushStatusComputations, is only counted.
    if (quit) quit.Run();
  }

  int settings_changed = 0;
  int language_changed = 0;
  int path_changed = 0;
  base::RepeatingClosure quit;
};

// The arguments with which RunInstaller makes the settings.
struct Arguments {
  // The fields follow the order of the Settings constructor's parameters, so brace lists such as
  // {false, false, c.autoupdate, {}, c.replace} fill them by position.
  bool uninstall = false;
  bool silent = false;
  bool autoupdate = false;
  base::FilePath install_folder;
  bool replace_tarvex = false;
  int x64 = 0;
};

// What RunInstaller gives the Settings of a process started with |command_line|.
Arguments ArgumentsOf(const base::CommandLine& command_line, int x64) {
  Arguments arguments;
  arguments.uninstall = command_line.HasSwitch("uninstall");
  arguments.silent = command_line.HasSwitch("silent");
  arguments.autoupdate = command_line.HasSwitch("autoupdate");
  arguments.install_folder = command_line.GetSwitchValuePath("installfolder");
  arguments.replace_tarvex = command_line.HasSwitch("replacetarvexinstallation");
  arguments.x64 = x64;
  return arguments;
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // COM is set up apartment-threaded for the test thread here and torn down with CoUninitialize
    // at the end of TearDown.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The pool must exist before any Settings is built, because the constructor already starts the
    // Status computation of the first install folder on the worker pool.
    base::ThreadPoolInstance::Create("SettingsTestPool");
    base::ThreadPoolInstance::Get()->Start(4);
    // The registry overrides keep every write of the tests (last install path, uninstall entries,
    // URL associations, class commands) out of the real machine's registry.
    ASSERT_TRUE(registry_.Override(HKEY_CURRENT_USER));
    ASSERT_TRUE(registry_.Override(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(registry_.OverrideClassesRoot(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    // The shell folders are redirected under the temporary directory, so the shortcuts made by
    // Install land there as well.
    shell_ = std::make_unique<installer_test::ScopedShellFolders>(root.Append(L"shell"));
    program_files_ = root.Append(L"Program Files");
    program_files_x86_ = root.Append(L"Program Files (x86)");
    local_app_data_ = root.Append(L"Local");
    user_programs_ = root.Append(L"UserPrograms");
    // PathService gets the three temporary folders; the expected default folders below, for
    // example program_files_x86_.Append(L"Varnu"), are derived from these overrides.
    for (const auto& [key, folder] :
         {std::pair{base::DIR_PROGRAM_FILES6432, program_files_},
          std::pair{base::DIR_PROGRAM_FILESX86, program_files_x86_},
          std::pair{base::DIR_LOCAL_APP_DATA, local_app_data_}}) {
      ASSERT_TRUE(base::CreateDirectory(folder));
      ASSERT_TRUE(base::PathService::Override(key, folder));
    }
    // fresh_folder_ is never created on disk; installation_ is where Install writes a product and
    // what get_own_installation_folder reports for an uninstallation.
    fresh_folder_ = root.Append(L"Fresh\\Varnu");
    installation_ = root.Append(L"Installed\\Varnu");

    // Makes sure ForCurrentProcess exists before it is saved, because the tests replace the
    // process command line and TearDown restores the copy taken here.
    if (!base::CommandLine::InitializedForCurrentProcess()) base::CommandLine::Init(0, nullptr);
    saved_command_line_ = *base::CommandLine::ForCurrentProcess();
    // Each test starts without switches; a test that needs some calls SetCommandLine again before
    // it builds the Settings.
    SetCommandLine(L"");

    // Records each use_linked_token value asked for, so tests can see that an interactive run asks
    // with true and a silent one with false; the answer is admin_.
    environment_.is_user_admin = [this](bool use_linked_token) {
      linked_token_asked_.push_back(use_linked_token);
      return admin_;
    };
    // Always succeeds with user_programs_, a folder that is not created, so a current-user default
    // is user_programs_ plus the product folder name.
    environment_.get_user_program_files = [this](base::FilePath* folder) {
      *folder = user_programs_;
      return true;
    };
    environment_.get_own_installation_folder = [this] { return installation_; };
    // drives_ is a bit mask of logical drives, zero by default so that no drive offers a
    // stand-alone folder; every drive that is set reports as fixed with a medium present.
    environment_.drive_probe.get_logical_drives = [this] { return drives_; };
    environment_.drive_probe.get_drive_type = [](const std::wstring&) {
      return static_cast<UINT>(DRIVE_FIXED);
    };
    environment_.drive_probe.has_medium = [](wchar_t) { return true; };
    // draw_ defaults to 50; the statistics tests set 0 or 1 to choose whether the start of a
    // broken install log is sent.
    environment_.draw_percent = [this] { return draw_; };
  }

  // The order matters: the Settings go first, dropping any pending Status, then the pool is shut
  // down and its remaining replies run, and only then is the pool joined and unset.
  void TearDown() override {
    settings_.reset();
    FlushStatusComputations();
    base::ThreadPoolInstance::Get()->JoinForTesting();
    base::ThreadPoolInstance::Set(nullptr);
    *base::CommandLine::ForCurrentProcess() = saved_command_line_;
    for (int key : {base::DIR_PROGRAM_FILES6432, base::DIR_PROGRAM_FILESX86, base::DIR_LOCAL_APP_DATA})
      base::PathService::RemoveOverride(key);
    shell_.reset();
    ::CoUninitialize();
  }

  // FromString takes the first token as the program, so a program name is put in front and every
  // following token is read as a switch.
  static void SetCommandLine(const std::wstring& switches) {
    *base::CommandLine::ForCurrentProcess() =
        base::CommandLine::FromString(L"installer.exe " + switches);
  }

  // Only one fixture-owned Settings exists at a time; the previous one is destroyed before the
  // next is built.
  Settings* Create(const Arguments& arguments) {
    settings_.reset();
    settings_ = std::make_unique<Settings>(arguments.uninstall, arguments.silent,
                                           arguments.autoupdate, arguments.install_folder,
                                           arguments.replace_tarvex, arguments.x64, environment_);
    // Registered after the constructor, so notifications sent during construction are not counted;
    // those that follow the first Status adoption are.
    settings_->AddObserver(&observer_);
    // Assigning a fresh RecordingObserver zeroes the counters and clears quit, while the object's
    // address, which the observer list holds, stays the same and the registration therefore stays
    // valid.
    observer_ = RecordingObserver();
    return settings_.get();
  }

  // Settings for |folder| once its Status is in place.
  Settings* CreateAndWait(const base::FilePath& folder, Arguments arguments = {}) {
    // The folder given here replaces any install_folder in |arguments|, so callers that pass brace
    // lists with an empty folder still get |folder|.
    arguments.install_folder = folder;
    Create(arguments);
    EXPECT_TRUE(WaitForPathChanged());
    return settings_.get();
  }

  // Settings of their own (the fixture's are the backend's in the round trips), once their first
  // Status is in place.
  std::unique_ptr<Settings> NewSettings(const Arguments& arguments) {
    // Not kept in settings_, so a later CreateAndWait for the backend does not destroy it; it
    // shares observer_ and its counters with the fixture's Settings.
    auto settings = std::make_unique<Settings>(arguments.uninstall, arguments.silent,
                                               arguments.autoupdate, arguments.install_folder,
                                               arguments.replace_tarvex, arguments.x64, environment_);
    settings->AddObserver(&observer_);
    EXPECT_TRUE(WaitForPathChanged());
    return settings;
  }

  // Runs the main thread's tasks until the next OnPathChanged; false when none comes in time.
  bool WaitForPathChanged() {
    // Counts relative to the number before the wait, so earlier notifications do not satisfy it.
    const int before = observer_.path_changed;
    base::RunLoop run_loop;
    observer_.quit = run_loop.QuitClosure();
    // The delayed quit is the timeout; whichever quit comes first ends the loop, and the return
    // value tells which of the two it was.
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kPathChangedTimeout);
    run_loop.Run();
    observer_.quit.Reset();
    return observer_.path_changed > before;
  }

  // Lets every Status computation end and its reply run (or be dropped).
  void FlushStatusComputations() {
    // A pool can be shut down only once, so a second flush in the same test skips this step; tests
    // call it after their last folder change.
    if (!base::ThreadPoolInstance::Get()->IsShutdownStarted())
      base::ThreadPoolInstance::Get()->Shutdown();
    // Once the pool is shut down, RunUntilIdle runs every reply that the computations have posted
    // back to the main thread, so counters read afterwards are final.
    base::RunLoop().RunUntilIdle();
  }

  // Holds the Status computation of |folder| at its access check until the returned event is
  // signalled.
  std::shared_ptr<base::WaitableEvent> Gate(const base::FilePath& folder) {
    // Shared so that the hook, which runs on a worker, and the test, which signals it, both keep
    // the event alive.
    auto gate = std::make_shared<base::WaitableEvent>();
    // FilePathCompareKey makes the match independent of spelling differences such as letter case.
    gates_[base::FilePathCompareKey(folder)] = gate;
    // The hook is installed once per test; later gates are only added to gates_, which the
    // installed hook reads on every check.
    if (!status_hooks_) {
      internal::StatusHooks hooks;
      // Runs on the worker that computes the Status and blocks that worker, not the main thread,
      // until the test signals the matching gate. Example: a gate on a missing folder under the
      // temp dir also stops a check on the temp dir itself, because the gate's key starts with the
      // temp dir's key followed by a backslash.
      hooks.has_access = [this](const base::FilePath& checked, ACCESS_MASK) {
        for (const auto& [key, event] : gates_) {
          // The check is made on the folder or, for a new one, on its nearest existing ancestor.
          if (key == base::FilePathCompareKey(checked) ||
              base::StartsWith(key, base::FilePathCompareKey(checked) + L"\\"))
            event->Wait();
        }
        // Access is always granted, so a gated folder otherwise looks like a writable one.
        return true;
      };
      status_hooks_ = std::make_unique<internal::ScopedStatusHooks>(std::move(hooks));
    }
    return gate;
  }

  void WriteLastInstallPath(const base::FilePath& folder) {
    // The value that Settings reads back as registry_install_folder(), as DefaultInstallFolder
    // asserts.
    base::win::RegKey key(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, key.WriteValue(L"Last Stable Install Path", folder.value().c_str()));
  }

  // An installation in |folder|: per user, a desktop shortcut to the launcher, the choices
  // stored by the installer.
  void Install(const base::FilePath& folder, const std::string& prefs = "{}",
               const wchar_t* log_name = L"installation_status.xml", bool copy_only = false) {
    // The log describes a per-user installation; copy-only installations get neither the HKCU key
    // nor a desktop shortcut.
    InstallLog log = MakeInstallLog(folder);
    log.copy_only = copy_only;
    log.all_users = false;
    // Only this branch makes a shortcut; UpgradeTakesTheInstallationsChoices relies on the desktop
    // shortcut being the only one present.
    if (!copy_only) {
      log.hkcu_keys = {{0, "Software\\Varnu Software", {{"REG_SZ", "Last Stable Install Path", "x"}}}};
      // A name of the product's own, one for each installation of the test.
      static int installations = 0;
      // A static counter gives each installation of the whole test program a shortcut name of its
      // own, so a second installation in the same run does not collide with the first.
      log.desktop_shortcut =
          shell_->desktop().Append(L"Varnu " + std::to_wstring(++installations) + L".lnk");
    }
    ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder, log, log_name));
    // The shortcut points at launcher.exe inside the installation, which is what ties the shortcut
    // to this folder.
    if (!copy_only) MakeShortcut(log.desktop_shortcut, folder.Append(L"launcher.exe"));
    // The stored choices, such as single_profile, enable_stats and language, that an upgrade takes
    // over when the Status is adopted.
    ASSERT_TRUE(base::WriteFile(folder.Append(L"installer_prefs.json"), prefs));
  }

  base::ShadowingAtExitManager at_exit_;
  // The main thread's task runner; Settings posts the Status replies to it, and WaitForPathChanged
  // runs it.
  base::SingleThreadTaskExecutor executor_;
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<installer_test::ScopedShellFolders> shell_;
  std::unique_ptr<internal::ScopedStatusHooks> status_hooks_;
  // Keyed by FilePathCompareKey; read by the access hook on the workers while a test adds gates on
  // the main thread before building or changing the Settings.
  std::map<std::wstring, std::shared_ptr<base::WaitableEvent>> gates_;
  base::FilePath program_files_;
  base::FilePath program_files_x86_;
  base::FilePath local_app_data_;
  base::FilePath user_programs_;
  base::FilePath fresh_folder_;
  base::FilePath installation_;
  // A program-less placeholder until SetUp copies the real process command line into it.
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  SettingsEnvironment environment_;
  // Default is an administrator, which makes all users the default mode; tests that need a plain
  // user set it to false first.
  bool admin_ = true;
  std::vector<bool> linked_token_asked_;
  // No drives by default, so no stand-alone folder is offered unless a test sets a bit, for
  // example 1u << 2.
  DWORD drives_ = 0;
  int draw_ = 50;
  RecordingObserver observer_;
  std::unique_ptr<Settings> settings_;
};

// Worked cases: "0x1" reads the 0 and stops at x, so false; "1junk" reads 1, so true; "junk1" has
// no leading digit, so 0; "yes " with a trailing blank is not a yes word and has no digits; "-1"
// and a twenty-digit value are nonzero, so true.
TEST(SettingsFunctionsTest, ParseBoolSwitchValue) {
  const struct {
    const wchar_t* value;
    bool expected;
  } kCases[] = {
      {L"", false},     {L"Yes", true},   {L"yES", true},   {L"TRUE", true}, {L"true", true},
      {L"2", true},     {L"1", true},     {L"-1", true},    {L"+3", true},   {L" \t7", true},
      {L"0", false},    {L"no", false},   {L"false", false}, {L"0x1", false}, {L"00", false},
      {L"007", true},   {L"1junk", true}, {L"junk1", false}, {L"y", false},  {L"yes ", false},
      {L"-", false},    {L"   ", false},  {L"99999999999999999999", true},
  };
  // The value is printed as UTF-8 so that a failing case names its own input.
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, ParseBoolSwitchValue(c.value)) << base::WideToUTF8(c.value);
}

// Bit 18 is kSettingsFlagCount itself, just past the last flag, and -1 is below the first; both
// give an empty name.
TEST(SettingsFunctionsTest, FlagNames) {
  for (Flag flag : kAllFlags) EXPECT_FALSE(GetSettingsFlagName(static_cast<int>(flag)).empty());
  EXPECT_EQ("COPY_ONLY", GetSettingsFlagName(0));
  EXPECT_EQ("QUICK_LAUNCH_SHORTCUT", GetSettingsFlagName(11));
  EXPECT_EQ("REPLACE_TARVEX_INSTALLATION", GetSettingsFlagName(17));
  EXPECT_EQ("", GetSettingsFlagName(18));
  EXPECT_EQ("", GetSettingsFlagName(-1));
}

// kDefaults are the flags of a new installation by an administrator without switches; each case
// lists only the flags that differ from them.
TEST_F(SettingsTest, SwitchesOfANewInstallation) {
  // UNINSTALL_FLAG, SILENT, DELETE_PROFILE and REPLACE_TARVEX_INSTALLATION are left out and so are
  // not checked by this test.
  const std::map<Flag, bool> kDefaults = {
      {Flag::COPY_ONLY, false},          {Flag::SINGLE_PROFILE, false},
      {Flag::LAUNCH_VARNU, true},        {Flag::ALL_USERS_FLAG, true},
      {Flag::DEFAULT_BROWSER, true},     {Flag::IMPORT_BROWSER_DATA, true},
      {Flag::INSTALL_ASSISTANT, false},  {Flag::ENABLE_VARNU_STATS, true},
      {Flag::ENABLE_INSTALLER_STATS, true}, {Flag::DESKTOP_SHORTCUT, true},
      {Flag::START_MENU_SHORTCUT, true}, {Flag::QUICK_LAUNCH_SHORTCUT, true},
      {Flag::PINNED_SHORTCUT, true},     {Flag::AUTOUPDATE, false},
  };
  // Cases of note: an explicit true allusers keeps all users for a non-administrator; copy only
  // turns off all users, the default browser and every shortcut and turns on single profile, and a
  // desktopshortcut=1 switch does not bring the shortcut back; --install-assistant counts by its
  // presence, even with the value 0.
  const struct {
    const char* label;
    std::wstring switches;
    bool admin = true;
    bool autoupdate = false;
    std::map<Flag, bool> changed;
  } kCases[] = {
      {"no switches", L""},
      {"no switches, not an administrator", L"", false, false, {{Flag::ALL_USERS_FLAG, false}}},
      {"Yes is true", L"--allusers=Yes", false, false, {}},
      {"2 is true", L"--allusers=2", false, false, {}},
      {"no is false", L"--allusers=no", true, false, {{Flag::ALL_USERS_FLAG, false}}},
      {"0x1 is false", L"--allusers=0x1", true, false, {{Flag::ALL_USERS_FLAG, false}}},
      {"a switch without a value is false", L"--allusers", true, false,
       {{Flag::ALL_USERS_FLAG, false}}},
      {"a malformed value is false", L"--allusers=maybe --bogus=1 /pintotaskbar=off", true, false,
       {{Flag::ALL_USERS_FLAG, false}, {Flag::PINNED_SHORTCUT, false}}},
      {"copy only with all users", L"--copyonly=1 --allusers=1", true, false,
       {{Flag::COPY_ONLY, true}, {Flag::ALL_USERS_FLAG, false}, {Flag::SINGLE_PROFILE, true},
        {Flag::DEFAULT_BROWSER, false}, {Flag::DESKTOP_SHORTCUT, false},
        {Flag::START_MENU_SHORTCUT, false}, {Flag::QUICK_LAUNCH_SHORTCUT, false},
        {Flag::PINNED_SHORTCUT, false}}},
      {"copy only, single profile refused", L"--copyonly=1 --allusers=1 --singleprofile=0 "
       L"--desktopshortcut=1 --install-assistant", true, false,
       {{Flag::COPY_ONLY, true}, {Flag::ALL_USERS_FLAG, false}, {Flag::DEFAULT_BROWSER, false},
        {Flag::DESKTOP_SHORTCUT, false}, {Flag::START_MENU_SHORTCUT, false},
        {Flag::QUICK_LAUNCH_SHORTCUT, false}, {Flag::PINNED_SHORTCUT, false}}},
      {"statistics off", L"--enable-stats=0", true, false,
       {{Flag::ENABLE_VARNU_STATS, false}, {Flag::ENABLE_INSTALLER_STATS, false}}},
      {"installer statistics kept", L"--enable-stats=0 --enable-installer-stats=1", true, false,
       {{Flag::ENABLE_VARNU_STATS, false}}},
      {"installer statistics alone", L"--enable-installer-stats=false", true, false,
       {{Flag::ENABLE_INSTALLER_STATS, false}}},
      {"launchvarnu before launchbrowser", L"--launchvarnu=0 --launchbrowser=1", true, false,
       {{Flag::LAUNCH_VARNU, false}}},
      {"launchbrowser alone", L"--launchbrowser=0", true, false, {{Flag::LAUNCH_VARNU, false}}},
      {"autoupdate does not make the default browser", L"", true, true,
       {{Flag::DEFAULT_BROWSER, false}, {Flag::AUTOUPDATE, true}}},
      {"unless asked", L"--setdefaultbrowser=1", true, true, {{Flag::AUTOUPDATE, true}}},
      {"shortcuts", L"--desktopshortcut=0 --startmenushortcut=NO --quicklaunchshortcut=-2 "
       L"--pintotaskbar=0", true, false,
       {{Flag::DESKTOP_SHORTCUT, false}, {Flag::START_MENU_SHORTCUT, false},
        {Flag::PINNED_SHORTCUT, false}}},
      {"the assistant is asked by presence", L"--install-assistant=0", true, false,
       {{Flag::INSTALL_ASSISTANT, true}}},
      {"single profile", L"--singleprofile=1 --import-browser-data=0", true, false,
       {{Flag::SINGLE_PROFILE, true}, {Flag::IMPORT_BROWSER_DATA, false}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    SetCommandLine(c.switches);
    admin_ = c.admin;
    // Cleared per case, so the check at the end of the loop sees only what this case's Settings
    // asked.
    linked_token_asked_.clear();
    Arguments arguments;
    arguments.autoupdate = c.autoupdate;
    // The folder does not exist, yet it is a valid new folder, which makes the operation INSTALL.
    Settings* settings = CreateAndWait(fresh_folder_, arguments);
    EXPECT_EQ(Operation::INSTALL, settings->operation());
    EXPECT_EQ(fresh_folder_, settings->GetStatus().install_folder());
    std::map<Flag, bool> expected = kDefaults;
    for (const auto& [flag, value] : c.changed) expected[flag] = value;
    // Every flag of kDefaults is checked, also those a case does not name, so an unintended change
    // of another flag fails.
    for (const auto& [flag, value] : expected)
      EXPECT_EQ(value, settings->GetFlag(flag)) << GetSettingsFlagName(static_cast<int>(flag));
    // An interactive installer counts an administrator who has not elevated yet.
    EXPECT_EQ(std::vector<bool>({true}), linked_token_asked_);
  }
}

TEST_F(SettingsTest, ValuesThatAreNoPlainBooleanAreNamedInTheLog) {
  // A mix of values: ones that are no plain boolean (maybe, 0x1, a missing value) and ones that
  // are (No, a number after a blank, TRUE), which must not be warned about.
  SetCommandLine(L"--allusers=maybe --pintotaskbar=0x1 --desktopshortcut --startmenushortcut=No "
                 L"--quicklaunchshortcut=\" -12\" --import-browser-data=TRUE");
  rc_l10n::ScopedLogCapture log;
  Settings* settings = CreateAndWait(fresh_folder_);
  EXPECT_FALSE(settings->GetFlag(Flag::ALL_USERS_FLAG));
  EXPECT_FALSE(settings->GetFlag(Flag::PINNED_SHORTCUT));
  EXPECT_FALSE(settings->GetFlag(Flag::DESKTOP_SHORTCUT));
  // The warning quotes the value and says it was read as 0, as ParseBoolSwitchValue does for text
  // without leading digits.
  EXPECT_TRUE(log.Has(logging::LOGGING_WARNING,
                      "Switch allusers has no yes, no or number as its value: \"maybe\"; read as 0"));
  EXPECT_TRUE(log.Has(logging::LOGGING_WARNING, "Switch pintotaskbar has no yes, no or number"));
  EXPECT_TRUE(log.Has(logging::LOGGING_WARNING, "Switch desktopshortcut has no yes, no or number"));
  // No warning for these, although their values differ in case or carry a leading blank.
  for (const char* plain : {"startmenushortcut", "quicklaunchshortcut", "import-browser-data"})
    EXPECT_FALSE(log.Has(logging::LOGGING_WARNING, std::string("Switch ") + plain)) << plain;
}

TEST_F(SettingsTest, QuickLaunchShortcutIsOnOnEveryWindowsVersion) {
  for (Version version : {Version::XP, Version::VISTA, Version::WIN7, Version::WIN8, Version::WIN10}) {
    SCOPED_TRACE(static_cast<int>(version));
    // The version override lasts for one loop pass, and a new Settings is built under each
    // version.
    ScopedWindowsVersionOverride windows(version);
    EXPECT_TRUE(CreateAndWait(fresh_folder_)->GetFlag(Flag::QUICK_LAUNCH_SHORTCUT));
  }
}

TEST_F(SettingsTest, ValuesOfTheSwitches) {
  // The niuid switch holds non-ASCII text, which niuid() must give back as UTF-8: each é becomes
  // the two bytes C3 A9.
  SetCommandLine(L"--profile-folder=\"D:\\Profiles\\My Varnu\" --niuid=\x00e9t\x00e9-1 --language=DE");
  Arguments arguments;
  arguments.silent = true;
  Settings* settings = CreateAndWait(fresh_folder_, arguments);
  EXPECT_EQ(L"D:\\Profiles\\My Varnu", settings->profile_folder().value());
  // Two bytes per accented character plus "t-1" makes eight bytes in all.
  EXPECT_EQ("\xc3\xa9t\xc3\xa9-1", settings->niuid());
  EXPECT_EQ(L"DE", settings->language());
  EXPECT_TRUE(settings->GetFlag(Flag::SILENT));
  // A silent installer does not count an administrator who has not elevated.
  EXPECT_EQ(std::vector<bool>({false}), linked_token_asked_);
  // A language that is not offered falls back to "en".
  SetCommandLine(L"--language=xx-unknown");
  EXPECT_EQ(L"en", CreateAndWait(fresh_folder_)->language());
}

// Install writes a desktop shortcut and no other one, plus stored choices; an upgrade of that
// folder takes both over when the Status is adopted.
TEST_F(SettingsTest, UpgradeTakesTheInstallationsChoices) {
  ASSERT_NO_FATAL_FAILURE(Install(installation_, R"({"single_profile": true,
      "import_browser_data": false, "enable_stats": false, "language": "de"})"));
  Settings* settings = CreateAndWait(installation_);
  EXPECT_EQ(Operation::UPGRADE, settings->operation());
  EXPECT_FALSE(settings->GetFlag(Flag::ALL_USERS_FLAG));
  EXPECT_TRUE(settings->GetFlag(Flag::SINGLE_PROFILE));
  EXPECT_TRUE(settings->GetFlag(Flag::DESKTOP_SHORTCUT));
  // Shortcuts that the installation lacks are turned off for the upgrade, while PINNED_SHORTCUT
  // stays on for a run that is not an autoupdate.
  EXPECT_FALSE(settings->GetFlag(Flag::START_MENU_SHORTCUT));
  EXPECT_FALSE(settings->GetFlag(Flag::QUICK_LAUNCH_SHORTCUT));
  EXPECT_TRUE(settings->GetFlag(Flag::PINNED_SHORTCUT));
  EXPECT_FALSE(settings->GetFlag(Flag::IMPORT_BROWSER_DATA));
  EXPECT_FALSE(settings->GetFlag(Flag::ENABLE_VARNU_STATS));
  EXPECT_FALSE(settings->GetFlag(Flag::ENABLE_INSTALLER_STATS));
  EXPECT_EQ(L"de", settings->language());
  // Taking over the stored language is reported once, through OnLanguageChanged.
  EXPECT_EQ(1, observer_.language_changed);

  // The switches still decide what they name.
  SetCommandLine(L"--desktopshortcut=0 --enable-stats=1 --enable-installer-stats=0 --language=pt-BR");
  // A new Settings reads the changed switches; enable-stats=1 with enable-installer-stats=0 shows
  // that each statistics switch decides its own flag.
  settings = CreateAndWait(installation_);
  EXPECT_FALSE(settings->GetFlag(Flag::DESKTOP_SHORTCUT));
  EXPECT_TRUE(settings->GetFlag(Flag::ENABLE_VARNU_STATS));
  EXPECT_FALSE(settings->GetFlag(Flag::ENABLE_INSTALLER_STATS));
  EXPECT_EQ(L"pt-BR", settings->language());

  // An autoupdate without a pinned shortcut keeps it so.
  SetCommandLine(L"");
  Arguments arguments;
  arguments.autoupdate = true;
  // An autoupdate keeps the pinned shortcut off when the installation has none.
  EXPECT_FALSE(CreateAndWait(installation_, arguments)->GetFlag(Flag::PINNED_SHORTCUT));
}

// An installation of the earlier generation (Status::kTarvexInstallLogName) whose ini says Multi
// User=0, which gives single profile.
TEST_F(SettingsTest, InstallationOfTheEarlierGeneration) {
  ASSERT_NO_FATAL_FAILURE(Install(installation_, "{}", Status::kTarvexInstallLogName));
  // "\r\n" line ends, as the ini file is read in that form.
  ASSERT_TRUE(base::WriteFile(installation_.Append(L"varnuprefs_default.ini"),
                              "[System]\r\nMulti User=0\r\n"));
  ASSERT_TRUE(base::WriteFile(installation_.Append(L"varnu.exe"), "browser"));
  const std::wstring browser = installation_.Append(L"varnu.exe").value();
  // Left alone it is an INSTALL beside it; replaced it is an UPGRADE whose default-browser flag
  // follows whether the old browser handles http; launching is on only for an autoupdate over it
  // that is not a replacement, although --launchvarnu=0 is given.
  const struct {
    const char* label;
    bool replace;
    bool autoupdate;
    bool http_handler;
    Operation operation;
    bool default_browser;
    bool launch;
  } kCases[] = {
      {"left alone, its choices taken", false, false, false, Operation::INSTALL, true, false},
      {"updated over it, launched, still the default", false, true, true, Operation::INSTALL, true,
       true},
      {"replaced by an update, not the default", true, true, false, Operation::UPGRADE, false, false},
      {"replaced by an update, the default", true, true, true, Operation::UPGRADE, true, false},
  };
  SetCommandLine(L"--launchvarnu=0");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The browser handles web links when the user chose its class for them.
    base::win::RegKey(HKEY_LOCAL_MACHINE, L"Software\\Classes\\VarnuTarvex\\shell\\open\\command",
                      KEY_ALL_ACCESS)
        .WriteValue(nullptr, (L"\"" + browser + L"\" \"%1\"").c_str());
    base::win::RegKey(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\"
                      L"UserChoice",
                      KEY_ALL_ACCESS)
        .WriteValue(L"ProgId", c.http_handler ? L"VarnuTarvex" : L"Other");
    // The empty folder in the brace list is replaced by installation_ inside CreateAndWait.
    Settings* settings =
        CreateAndWait(installation_, {false, false, c.autoupdate, {}, c.replace});
    // In every case the Status recognises the installation of the earlier generation and reports
    // the http handler as written in the registry for that case.
    EXPECT_TRUE(settings->GetStatus().tarvex_installation());
    EXPECT_EQ(c.http_handler, settings->GetStatus().is_http_handler());
    EXPECT_EQ(c.operation, settings->operation());
    EXPECT_EQ(c.default_browser, settings->GetFlag(Flag::DEFAULT_BROWSER));
    EXPECT_EQ(c.launch, settings->GetFlag(Flag::LAUNCH_VARNU));
    EXPECT_TRUE(settings->GetFlag(Flag::SINGLE_PROFILE));
    EXPECT_FALSE(settings->GetFlag(Flag::ALL_USERS_FLAG));
  }
}

TEST_F(SettingsTest, UpgradeRefusesTheModeSetters) {
  ASSERT_NO_FATAL_FAILURE(Install(installation_));
  Settings* settings = CreateAndWait(installation_);
  ASSERT_EQ(Operation::UPGRADE, settings->operation());
  const std::string before = FlagDump(*settings);
  // Each mode setter is refused for an upgrade and changes no flag; the flag dump before and after
  // is compared below.
  EXPECT_FALSE(settings->SetAllUsers(true));
  EXPECT_FALSE(settings->SetCopyOnly(true));
  EXPECT_FALSE(settings->SetSingleProfile(true));
  EXPECT_FALSE(settings->SetMode(Mode::ALL_USERS));
  EXPECT_FALSE(settings->SetMode(Mode::STANDALONE));
  EXPECT_EQ(before, FlagDump(*settings));
  EXPECT_EQ(0, observer_.settings_changed);
  // A setter outside the mode rule is still accepted, and it is the only change the observer hears
  // of.
  EXPECT_TRUE(settings->SetImportBrowserData(false));
  EXPECT_EQ(1, observer_.settings_changed);

  // The backend takes the mode from the installation, not from the switches.
  const base::CommandLine command_line = settings->ToCommandLine(false);
  for (const char* name : {"allusers", "copyonly", "singleprofile"})
    EXPECT_FALSE(command_line.HasSwitch(name)) << name;
  EXPECT_EQ(installation_, command_line.GetSwitchValuePath("installfolder"));
  EXPECT_TRUE(command_line.HasSwitch("install"));
}

// Copy only means stand-alone mode, which refuses all users and the default browser; the assistant
// is refused as well, and deleting the profile is refused because this run does not uninstall.
TEST_F(SettingsTest, SettersAndTheirRules) {
  SetCommandLine(L"--copyonly=1");
  Settings* settings = CreateAndWait(fresh_folder_);
  EXPECT_FALSE(settings->SetAllUsers(true));
  EXPECT_FALSE(settings->SetDefaultBrowser(true));
  EXPECT_FALSE(settings->SetInstallAssistant(true));
  EXPECT_FALSE(settings->SetDeleteProfile(true));  // not uninstalling
  EXPECT_EQ(0, observer_.settings_changed);
  // A setter tells the observers also when the value stays.
  EXPECT_TRUE(settings->SetFlag(Flag::IMPORT_BROWSER_DATA, true));
  EXPECT_TRUE(settings->SetEnableStats(true));
  EXPECT_EQ(2, observer_.settings_changed);
  // Leaving copy only undoes what it forced: the shortcuts return to their defaults although no
  // switch names them, and all users is accepted again.
  EXPECT_TRUE(settings->SetCopyOnly(false));
  EXPECT_TRUE(settings->SetAllUsers(true));
  EXPECT_TRUE(settings->GetFlag(Flag::DESKTOP_SHORTCUT));  // back without their switches

  // Past this point the run counts as started; each call below must be refused or ignored,
  // including ReadCommandLine.
  settings->SetUnchangeable();
  const std::string before = FlagDump(*settings);
  EXPECT_FALSE(settings->SetFlag(Flag::IMPORT_BROWSER_DATA, false));
  EXPECT_FALSE(settings->SetCopyOnly(true));
  EXPECT_FALSE(settings->SetMode(Mode::CURRENT_USER));
  // These return nothing, so only the unchanged dump and the zero language count show that they
  // were ignored.
  settings->SetLanguage(L"de");
  settings->SetInstallFolder(installation_);
  settings->ReadCommandLine();
  EXPECT_EQ(before, FlagDump(*settings));
  EXPECT_EQ(0, observer_.language_changed);
  // The flush shows that SetInstallFolder started no adoption: the count stays at the one adoption
  // from CreateAndWait.
  FlushStatusComputations();
  EXPECT_EQ(1, observer_.path_changed);
  EXPECT_EQ(fresh_folder_, settings->GetStatus().install_folder());
}

// The campaign's choices arrive as Base64 of a JSON object; only texts count, compared exactly.
TEST_F(SettingsTest, TrackingDataActions) {
  // Cases: both choices as texts run at once and set both flags; "TRUE" counts as false; choices
  // that are not texts, data that are not Base64, a JSON array or empty data run nothing and
  // change nothing; a default-browser choice without the statistics choice also changes nothing,
  // yet its uuid is still taken.
  const struct {
    const char* name;
    std::string data;  // Base64-encoded unless it is meant to be malformed
    bool run_immediately;
    // -1: the flag keeps the value it had before.
    int default_browser;
    int enable_stats;
    const char* niuid;
  } kCases[] = {
      {"both choices and an id", base::Base64Encode(R"({"utm":{"defbr":"true","fsce":"false"},"uuid":"u-1"})"),
       true, 1, 0, "u-1"},
      {"the opposite choices", base::Base64Encode(R"({"utm":{"defbr":"false","fsce":"true"}})"),
       true, 0, 1, ""},
      {"default browser without the statistics choice",
       base::Base64Encode(R"({"utm":{"defbr":"true"},"uuid":"u-2"})"), false, -1, -1, "u-2"},
      {"an upper-case TRUE is not true", base::Base64Encode(R"({"utm":{"defbr":"TRUE","fsce":"TRUE"}})"),
       true, 0, 0, ""},
      {"choices that are not texts", base::Base64Encode(R"({"utm":{"defbr":true,"fsce":true}})"),
       false, -1, -1, ""},
      {"text around the object", base::Base64Encode(R"(x{"utm":{"defbr":"true","fsce":"true"}}y)"),
       true, 1, 1, ""},
      {"not Base64", R"({"utm":{"defbr":"true","fsce":"true"},"uuid":"u-3"})", false, -1, -1, ""},
      {"no object", base::Base64Encode("[1,2]"), false, -1, -1, ""},
      {"empty", "", false, -1, -1, ""},
  };
  // Each case gets a new Settings, so the niuid of a previous case cannot carry over.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Settings* settings = CreateAndWait(fresh_folder_);
    // Start from the opposite of what the case sets, so that a change shows.
    if (c.default_browser >= 0) {
      // Example: for an expected default_browser of 1 the flag is first set to false, so a true
      // afterwards can only come from the tracking data.
      ASSERT_TRUE(settings->SetDefaultBrowser(c.default_browser == 0));
    }
    if (c.enable_stats >= 0) {
      ASSERT_TRUE(settings->SetEnableStats(c.enable_stats == 0));
    }
    const bool default_browser = settings->GetFlag(Flag::DEFAULT_BROWSER);
    const bool enable_stats = settings->GetFlag(Flag::ENABLE_VARNU_STATS);

    // The return value tells whether the run should start at once, which is true only in the cases
    // where both choices arrived as texts.
    EXPECT_EQ(c.run_immediately, ApplyTrackingDataActions(c.data, settings));
    EXPECT_EQ(c.default_browser < 0 ? default_browser : c.default_browser == 1,
              settings->GetFlag(Flag::DEFAULT_BROWSER));
    EXPECT_EQ(c.enable_stats < 0 ? enable_stats : c.enable_stats == 1,
              settings->GetFlag(Flag::ENABLE_VARNU_STATS));
    // An empty expected niuid also checks that no id was taken from data that failed to parse.
    EXPECT_EQ(c.niuid, settings->niuid());
  }
}

TEST_F(SettingsTest, LanguageIsChosenFromWhatIsOffered) {
  Settings* settings = CreateAndWait(fresh_folder_);
  settings->SetLanguage(L"de");
  EXPECT_EQ(L"de", settings->language());
  EXPECT_EQ(1, observer_.language_changed);
  // Asking for the current language again sends no notification.
  settings->SetLanguage(L"de");
  EXPECT_EQ(1, observer_.language_changed);
  settings->SetLanguage(L"pt-br");
  EXPECT_EQ(L"pt-br", settings->language());
  // An unknown language becomes "en", a change from pt-br, so the third notification is sent.
  settings->SetLanguage(L"xx");
  EXPECT_EQ(L"en", settings->language());
  EXPECT_EQ(3, observer_.language_changed);
}

// What the backend makes of the switches that the window's settings write: the same run.
class SettingsRoundTripTest : public SettingsTest {
 protected:
  // Starts a backend's settings from |ui|'s command line and compares them with |ui|'s.
  void ExpectSameInBackend(const Settings& ui, bool suppress_launch = false) {
    // The backend's whole input is these switches behind a program path, exactly as a started
    // backend would see them.
    const base::CommandLine switches = ui.ToCommandLine(suppress_launch);
    base::CommandLine command_line(base::FilePath(L"C:\\Temp\\installer.exe"));
    command_line.AppendArguments(switches, false);
    // base::test::ExpectRoundTrip is run on the full command line before the backend reads it.
    base::test::ExpectRoundTrip(command_line);
    // Copied before the backend is built, so the comparison holds even if |ui| were the fixture's
    // settings_, which Create destroys.
    const std::string ui_flags = FlagDump(ui, false);
    const Operation ui_operation = ui.operation();
    const base::FilePath ui_folder = ui.GetStatus().install_folder();
    const std::wstring ui_language = ui.language();
    const base::FilePath ui_profile = ui.profile_folder();
    const std::string ui_niuid = ui.niuid();

    *base::CommandLine::ForCurrentProcess() =
        base::CommandLine::FromString(command_line.GetCommandLineString());
    // The backend's constructor arguments come from the switches alone, and x64 is handed over as
    // the window had it.
    Arguments arguments = ArgumentsOf(*base::CommandLine::ForCurrentProcess(), ui.x64());
    // The backend of an uninstallation runs from the installation.
    Settings* backend = CreateAndWait(arguments.install_folder, arguments);
    // Operation, flags (without the assistant), folder, language, profile folder and niuid must
    // all match.
    EXPECT_EQ(ui_operation, backend->operation());
    EXPECT_EQ(ui_flags, FlagDump(*backend, false));
    EXPECT_EQ(ui_folder, backend->GetStatus().install_folder());
    EXPECT_EQ(ui_language, backend->language());
    EXPECT_EQ(ui_profile, backend->profile_folder());
    EXPECT_EQ(ui_niuid, backend->niuid());
  }
};

TEST_F(SettingsRoundTripTest, Install) {
  SetCommandLine(L"--allusers=0 --desktopshortcut=0 --language=pt-BR --niuid=abc "
                 L"--profile-folder=C:\\Profiles --launchvarnu=0 --v=1 --initial-pid=77");
  // --v and --initial-pid are no settings, yet they must reach the backend, as the checks at the
  // end show.
  std::unique_ptr<Settings> ui = NewSettings({});
  ASSERT_EQ(Operation::INSTALL, ui->operation());
  // What the user changed in the window.
  ui->SetDefaultBrowser(false);
  ui->SetEnableStats(false);
  ui->SetSingleProfile(true);
  ui->SetFlag(Flag::QUICK_LAUNCH_SHORTCUT, false);
  ui->SetInstallAssistant(true);  // the window's own download, not the backend's
  // Setting the folder explicitly replaces the default from NewSettings({}), and the wait lets its
  // Status be adopted before the comparison.
  ui->SetInstallFolder(fresh_folder_);
  ASSERT_TRUE(WaitForPathChanged());
  // ExpectSameInBackend leaves the backend's command line installed as the process command line,
  // which the next lines read.
  ExpectSameInBackend(*ui);
  const base::CommandLine& backend = *base::CommandLine::ForCurrentProcess();
  EXPECT_EQ(L"77", backend.GetSwitchValueNative("initial-pid"));
  EXPECT_EQ(L"1", backend.GetSwitchValueNative("v"));
}

TEST_F(SettingsRoundTripTest, SilentAutoupdateWithLaunchSuppressed) {
  SetCommandLine(L"--import-browser-data=0 --enable-installer-stats=0");
  // Silent autoupdate into fresh_folder_, not replacing, with x64 set to 1.
  std::unique_ptr<Settings> ui = NewSettings({false, true, true, fresh_folder_, false, 1});
  ASSERT_TRUE(ui->GetFlag(Flag::LAUNCH_VARNU));
  // Suppressed for the backend only: the window's own choice stays.
  EXPECT_EQ(L"0", ui->ToCommandLine(true).GetSwitchValueNative("launchvarnu"));
  EXPECT_EQ(L"1", ui->ToCommandLine(false).GetSwitchValueNative("launchvarnu"));
  EXPECT_TRUE(ui->GetFlag(Flag::LAUNCH_VARNU));
  // After this the window's flags equal what a backend started with launching suppressed reads.
  ui->SetFlag(Flag::LAUNCH_VARNU, false);  // what the backend sees with launching suppressed
  ExpectSameInBackend(*ui, true);
}

TEST_F(SettingsRoundTripTest, CopyOnly) {
  SetCommandLine(L"--copyonly=1 --profile-folder=E:\\p");
  std::unique_ptr<Settings> ui = NewSettings({false, false, false, fresh_folder_});
  ASSERT_TRUE(ui->GetFlag(Flag::COPY_ONLY));
  ui->SetImportBrowserData(false);
  // Single profile can be turned off under copy only, as the "copy only, single profile refused"
  // switch case also shows.
  ui->SetSingleProfile(false);
  ExpectSameInBackend(*ui);
}

TEST_F(SettingsRoundTripTest, Upgrade) {
  ASSERT_NO_FATAL_FAILURE(Install(installation_, R"({"single_profile": true, "enable_stats": false})"));
  std::unique_ptr<Settings> ui = NewSettings({false, false, false, installation_});
  ASSERT_EQ(Operation::UPGRADE, ui->operation());
  ui->SetImportBrowserData(false);
  ui->SetFlag(Flag::DESKTOP_SHORTCUT, false);
  ui->SetFlag(Flag::START_MENU_SHORTCUT, true);
  ExpectSameInBackend(*ui);
}

TEST_F(SettingsRoundTripTest, CopyOnlyInstallationOfTheEarlierGeneration) {
  // Replacing it is an upgrade in the window, and must be one in the backend.
  ASSERT_NO_FATAL_FAILURE(Install(installation_, "{}", Status::kTarvexInstallLogName, true));
  // The fifth argument asks to replace the installation of the earlier generation, which makes
  // this run an upgrade.
  std::unique_ptr<Settings> ui = NewSettings({false, false, false, installation_, true});
  ASSERT_EQ(Operation::UPGRADE, ui->operation());
  // Copy only comes from the installation found, not from a switch.
  ASSERT_TRUE(ui->GetFlag(Flag::COPY_ONLY));
  ExpectSameInBackend(*ui);
}

TEST_F(SettingsRoundTripTest, Uninstall) {
  ASSERT_NO_FATAL_FAILURE(Install(installation_));
  SetCommandLine(L"--uninstall");
  std::unique_ptr<Settings> ui = NewSettings({true});
  ASSERT_EQ(Operation::UNINSTALL, ui->operation());
  ASSERT_FALSE(ui->GetFlag(Flag::DELETE_PROFILE));
  // Accepted only because this run uninstalls.
  ASSERT_TRUE(ui->SetDeleteProfile(true));
  ExpectSameInBackend(*ui);
}

TEST_F(SettingsTest, HostileValuesStayOneArgumentEach) {
  // Each value holds a quote, backslashes and a fake --uninstall switch; wrong quoting on the way
  // to the child would split it into several arguments.
  const std::wstring kNiuid = L"a\" --uninstall --x=\"\\";
  const std::wstring kProfile = L"C:\\p\" --uninstall \\";
  const std::wstring kTracking = L"{\"uuid\": \"x\\\" --uninstall\"}";
  // Written through AppendSwitchNative and parsed back from the string, so the Settings read the
  // values as a real process would.
  base::CommandLine ui_command_line(base::FilePath(L"installer.exe"));
  ui_command_line.AppendSwitchNative("niuid", kNiuid);
  ui_command_line.AppendSwitchNative("profile-folder", kProfile);
  ui_command_line.AppendSwitchNative("server-tracking-data", kTracking);
  ui_command_line.AppendSwitchNative("components", L"a b\\\\");
  *base::CommandLine::ForCurrentProcess() =
      base::CommandLine::FromString(ui_command_line.GetCommandLineString());
  Settings* ui = CreateAndWait(fresh_folder_);
  ASSERT_EQ(base::WideToUTF8(kNiuid), ui->niuid());
  ASSERT_EQ(Operation::INSTALL, ui->operation());
  // The switches the backend would get; "components" is no setting, yet it is expected among them.
  const base::CommandLine switches = ui->ToCommandLine(false);

  // The child gets every value as one argument.
  const base::CommandLine child = EchoChild(switches);
  // output keeps the child's full printout for the failure messages, args holds one entry per
  // argument.
  std::string output;
  std::vector<std::string> args;
  ASSERT_NO_FATAL_FAILURE(RunEchoChild(child, &output, &args));
  for (const auto& [name, value] : {std::pair{"niuid", kNiuid}, std::pair{"profile-folder", kProfile},
                                    std::pair{"server-tracking-data", kTracking},
                                    std::pair{"components", std::wstring(L"a b\\\\")}}) {
    SCOPED_TRACE(name);
    // Compared in the child's own escaped form, so an exact match means the value arrived whole as
    // a single argument.
    EXPECT_EQ(1, std::count(args.begin(), args.end(),
                            base::test::EscapeEchoedArg(L"--" + base::UTF8ToWide(name) + L"=" + value)))
        << output;
  }
  EXPECT_EQ(0, std::count(args.begin(), args.end(), "--uninstall")) << output;
  // One argument per switch: no value was split into extra arguments.
  EXPECT_EQ(switches.GetSwitches().size(), args.size()) << output;

  // And a backend reads them back unchanged.
  const base::CommandLine read_back = base::CommandLine::FromString(child.GetCommandLineString());
  // The same string parsed by CommandLine shows no injected switch either, and each value comes
  // back as it was written.
  EXPECT_FALSE(read_back.HasSwitch("uninstall"));
  EXPECT_EQ(kNiuid, read_back.GetSwitchValueNative("niuid"));
  EXPECT_EQ(kProfile, read_back.GetSwitchValueNative("profile-folder"));
  EXPECT_EQ(kTracking, read_back.GetSwitchValueNative("server-tracking-data"));
}

// An installation id from the tracking data can hold any text: line breaks, other blanks and
// non-ASCII text reach the backend as they are; a NUL, which would end the whole command line
// there, ends only the id. A folder with a blank, non-ASCII text and a trailing separator arrives
// whole.
TEST_F(SettingsTest, AnyInstallationIdStaysOneArgument) {
  // The trailing separator and the blank are part of what must arrive unchanged as the
  // installfolder argument.
  const base::FilePath folder = temp_dir_.GetPath().Append(L"\x00e9t\x00e9 Varnu\\");
  // The NUL case gives its length, 16, to std::string, so that the NUL and the text after it are
  // really in the niuid.
  const struct {
    const char* label;
    std::string niuid;
    std::wstring arrives;
  } kCases[] = {
      {"line breaks", "a\nb --uninstall\r\n", L"a\nb --uninstall\r\n"},
      {"other blanks", "a\tb\vc\fd --uninstall", L"a\tb\vc\fd --uninstall"},
      {"non-ASCII", "\xc3\xa9t\xc3\xa9 \xd0\x92", L"\x00e9t\x00e9 \x0412"},
      {"a NUL", std::string("id\0\" --uninstall", 16), L"id"},
  };
  // One Settings serves all cases; only its niuid changes between them.
  Settings* ui = CreateAndWait(folder);
  ASSERT_EQ(Operation::INSTALL, ui->operation());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // SetNiuid has no changeable check, so any text is stored as given.
    ui->SetNiuid(c.niuid);
    const base::CommandLine switches = ui->ToCommandLine(false);
    const base::CommandLine child = EchoChild(switches);
    std::string output;
    std::vector<std::string> args;
    ASSERT_NO_FATAL_FAILURE(RunEchoChild(child, &output, &args));
    // The argument count equal to the switch count shows that line breaks and other blanks split
    // nothing.
    EXPECT_EQ(switches.GetSwitches().size(), args.size()) << output;
    EXPECT_EQ(1, std::count(args.begin(), args.end(),
                            base::test::EscapeEchoedArg(L"--niuid=" + c.arrives)))
        << output;
    EXPECT_EQ(1, std::count(args.begin(), args.end(),
                            base::test::EscapeEchoedArg(L"--installfolder=" + folder.value())))
        << output;
    EXPECT_EQ(0, std::count(args.begin(), args.end(), "--uninstall")) << output;
    // The read-back value of the NUL case is "id", the text before the NUL.
    const base::CommandLine read_back = base::CommandLine::FromString(child.GetCommandLineString());
    EXPECT_EQ(c.arrives, read_back.GetSwitchValueNative("niuid"));
    // pintotaskbar is checked as well, showing that the switches after the niuid also arrive.
    EXPECT_EQ(L"1", read_back.GetSwitchValueNative("pintotaskbar"));
  }
}

// A, B and C exist, so only the gates, not missing folders, decide when each Status is done.
TEST_F(SettingsTest, OnlyTheLastFolderIsAdopted) {
  const base::FilePath a = temp_dir_.GetPath().Append(L"A");
  const base::FilePath b = temp_dir_.GetPath().Append(L"B");
  const base::FilePath c = temp_dir_.GetPath().Append(L"C");
  for (const base::FilePath& folder : {a, b, c}) ASSERT_TRUE(base::CreateDirectory(folder));
  // A and B are held; C is not, so C's answer comes first although it was asked for last.
  const auto gate_a = Gate(a);
  const auto gate_b = Gate(b);
  // Create without waiting, since A's computation is held and could not be adopted yet.
  Create({false, false, false, a});
  settings_->SetInstallFolder(b);
  settings_->SetInstallFolder(c);
  // The first notification is C's; A's and B's answers are still held at their gates.
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(c, settings_->GetStatus().install_folder());
  // The earlier answers arrive late and are dropped.
  gate_a->Signal();
  gate_b->Signal();
  // The flush runs A's and B's late replies on the main thread, where they are dropped.
  FlushStatusComputations();
  // A count of 1 shows that the late replies told no observer anything.
  EXPECT_EQ(1, observer_.path_changed);
  EXPECT_EQ(c, settings_->GetStatus().install_folder());
}

TEST_F(SettingsTest, GoingBackToTheAdoptedFolderWinsOverAPendingOne) {
  const base::FilePath x = temp_dir_.GetPath().Append(L"X");
  const base::FilePath y = temp_dir_.GetPath().Append(L"Y");
  ASSERT_TRUE(base::CreateDirectory(x));
  ASSERT_TRUE(base::CreateDirectory(y));
  const auto gate_y = Gate(y);
  // X's Status is adopted first; the observer counts 1 after this wait.
  CreateAndWait(x);
  settings_->SetInstallFolder(y);
  // Going back to the adopted folder while Y is still held must cancel Y's pending request.
  settings_->SetInstallFolder(x);
  // The switch back is reported without waiting for Y, which is still held; this is the second
  // notification.
  EXPECT_TRUE(WaitForPathChanged());
  gate_y->Signal();
  FlushStatusComputations();
  EXPECT_EQ(x, settings_->GetStatus().install_folder());
  // Y's late answer does not count: the total stays at two.
  EXPECT_EQ(2, observer_.path_changed);
}

TEST_F(SettingsTest, AFolderAskedForAgainIsNotComputedAgain) {
  CreateAndWait(fresh_folder_);
  // Asking for the adopted folder with no computation pending starts no new computation.
  settings_->SetInstallFolder(fresh_folder_);
  FlushStatusComputations();
  // Only the adoption from CreateAndWait is counted.
  EXPECT_EQ(1, observer_.path_changed);
}

TEST_F(SettingsTest, DestroyedSettingsDropTheirPendingStatus) {
  const base::FilePath a = temp_dir_.GetPath().Append(L"A");
  ASSERT_TRUE(base::CreateDirectory(a));
  // A is held, so the Settings are destroyed with its computation still running.
  const auto gate = Gate(a);
  Create({false, false, false, a});
  rc_l10n::ScopedLogCapture log;
  // The log capture starts before the reset, so a message from a late adoption would be caught.
  settings_.reset();
  gate->Signal();
  FlushStatusComputations();
  // observer_ was reset when the Settings were created, and no adoption reached it since.
  EXPECT_EQ(0, observer_.path_changed);
  // The answer never reached the destroyed settings.
  EXPECT_FALSE(log.Has(logging::LOGGING_INFO, "Install folder set")) << log.All();
}

// Once the installation has started, a Status that was on its way changes nothing: neither the
// folder, nor the operation, nor a flag, and no observer hears of it.
TEST_F(SettingsTest, StatusArrivingAfterTheStartIsIgnored) {
  // The run is an INSTALL into a new folder before the installation exists.
  CreateAndWait(fresh_folder_);
  ASSERT_EQ(Operation::INSTALL, settings_->operation());
  // Its Status would make the run an upgrade with the installation's choices.
  ASSERT_NO_FATAL_FAILURE(Install(installation_, R"({"import_browser_data": false})"));
  // Held so that SetUnchangeable comes before the answer for installation_ does.
  const auto gate = Gate(installation_);
  settings_->SetInstallFolder(installation_);
  // Plays the start of the installation while the Status that would make the run an upgrade is
  // still on its way.
  settings_->SetUnchangeable();
  const std::string flags = FlagDump(*settings_);
  gate->Signal();
  FlushStatusComputations();
  // Only the adoption from CreateAndWait; the late Status reached no observer.
  EXPECT_EQ(1, observer_.path_changed);
  EXPECT_EQ(fresh_folder_, settings_->GetStatus().install_folder());
  EXPECT_EQ(Operation::INSTALL, settings_->operation());
  EXPECT_EQ(flags, FlagDump(*settings_));
}

TEST_F(SettingsTest, NoDefaultFolderIsAnInvalidFolderNotASilence) {
  // A stand-alone installation on a machine that offers no drive for one.
  SetCommandLine(L"--copyonly=1");
  rc_l10n::ScopedLogCapture log;
  // Verbose messages are only written at vlog level 1, which the capture needs to see them; the
  // level is set back to 0 right after the wait.
  logging::SetVlogLevel(1);
  // No folder is given and drives_ is zero, so no default exists; a Status is still adopted and
  // reported.
  Create({});
  EXPECT_TRUE(WaitForPathChanged());
  logging::SetVlogLevel(0);
  EXPECT_EQ(Operation::NONE, settings_->operation());
  EXPECT_FALSE(settings_->GetStatus().valid_install_path());
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "Path is empty"));
  EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "Invalid install folder"));
  // With no drives there is no stand-alone candidate at all.
  EXPECT_TRUE(settings_->GetInstallFolderCandidates().empty());
}

TEST_F(SettingsTest, InvalidFoldersLeaveNoOperation) {
  const base::FilePath file = temp_dir_.GetPath().Append(L"file.txt");
  ASSERT_TRUE(base::WriteFile(file, "x"));
  for (const base::FilePath& folder :
       {file, file.Append(L"Varnu"), base::FilePath(L"Varnu"), base::FilePath(L"C:\\a\"b")}) {
    // A file, a folder below a file, a relative path and a path with a quote are each refused.
    SCOPED_TRACE(folder.value());
    Settings* settings = CreateAndWait(folder);
    // The Status keeps the folder as given, but no operation is chosen for it.
    EXPECT_EQ(Operation::NONE, settings->operation());
    EXPECT_EQ(folder, settings->GetStatus().install_folder());
    // An invalid folder is never written as a switch for the backend.
    EXPECT_FALSE(settings->ToCommandLine(false).HasSwitch("installfolder"));
  }
}

TEST_F(SettingsTest, DefaultInstallFolder) {
  const base::FilePath remembered = temp_dir_.GetPath().Append(L"Remembered");
  ASSERT_TRUE(base::CreateDirectory(remembered));
  ASSERT_NO_FATAL_FAILURE(WriteLastInstallPath(remembered));
  // Drive C offers the stand-alone folder C:\Varnu through the fixture's drive probe.
  drives_ = 1u << 2;  // C:
  const base::FilePath typed = temp_dir_.GetPath().Append(L"Typed");
  // typed is the command-line source and remembered the registry source of the cases below.
  Settings* settings = CreateAndWait(typed);
  ASSERT_EQ(remembered, settings->registry_install_folder());
  // Masks: 7 is all sources, 3 registry and standard, 2 registry only, 1 standard only; 7 & ~4 is
  // also 3.
  const base::FilePath standalone(L"C:\\Varnu");
  const struct {
    const char* label;
    int mask;
    int x64;
    bool all_users;
    bool copy_only;
    base::FilePath expected;
  } kCases[] = {
      {"the command line first", 7, 0, true, false, typed},
      {"then the registry", 3, 0, true, false, remembered},
      {"the registry only", 2, 0, true, false, remembered},
      {"no registry for a stand-alone installation", 2, 0, false, true, base::FilePath()},
      {"the 64-bit program folder", 1, 1, true, false, program_files_.Append(L"Varnu")},
      {"the 32-bit program folder", 1, 0, true, false, program_files_x86_.Append(L"Varnu")},
      {"the user's program folder", 1, 0, false, false, user_programs_.Append(L"Varnu")},
      {"the best stand-alone folder", 7 & ~4, 0, false, true, standalone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Worked case: the last one has no command-line source and is copy-only, so the registry is
    // skipped and the stand-alone scan gives C:\Varnu over remembered.
    EXPECT_EQ(c.expected, settings->ComputeDefaultInstallFolder(c.mask, c.x64, c.all_users, c.copy_only));
  }
  // The settings' own mode: all users (an administrator), no 64-bit installation.
  EXPECT_EQ(program_files_x86_.Append(L"Varnu"), settings->GetDefaultInstallFolder(1));
  // The candidates exclude the command-line folder; the registry's folder comes ahead of the
  // standard one.
  EXPECT_EQ(std::vector<base::FilePath>({remembered}), settings->GetInstallFolderCandidates());
}

TEST_F(SettingsTest, DefaultUserFolderIsNeverRelative) {
  Settings* settings = CreateAndWait(fresh_folder_);
  // The fallback when no usable user program folder exists: local application data plus
  // Programs\Varnu.
  const base::FilePath fallback = local_app_data_.Append(L"Programs\\Varnu");
  {
    // Before Windows 7 there is no user program folder to ask for.
    ScopedWindowsVersionOverride vista(Version::VISTA);
    // Only the version is overridden here, and the fallback is taken although
    // get_user_program_files would answer.
    EXPECT_EQ(fallback, settings->ComputeDefaultInstallFolder(1, 0, false, false));
  }
  // A known folder that is no absolute path is not taken.
  environment_.get_user_program_files = [](base::FilePath* folder) {
    *folder = base::FilePath(L"Programs");
    return true;
  };
  // The environment is copied into each Settings when it is built, so the changed lambda needs a
  // new Settings to take effect.
  EXPECT_EQ(fallback, CreateAndWait(fresh_folder_)->ComputeDefaultInstallFolder(1, 0, false, false));

  // The system's own answer: its user program folder, or where that folder is unless moved.
  environment_.get_user_program_files = nullptr;
  // With the lambda null the system's known folder is used, so the expectation depends on what
  // this machine reports.
  const base::FilePath result =
      CreateAndWait(fresh_folder_)->ComputeDefaultInstallFolder(1, 0, false, false);
  base::FilePath known;
  if (GetKnownFolderPath(FOLDERID_UserProgramFiles, -1, &known, true))
    EXPECT_EQ(known.Append(L"Varnu"), result);
  else
    EXPECT_EQ(fallback, result);
}

// Where the system gives no program or application data folder, or one that is no absolute path,
// the standard folder gives no default at all rather than a folder relative to wherever the
// installer runs; with nothing else to go by the settings then hold an invalid folder.
TEST_F(SettingsTest, NoStandardFolderWhereTheSystemGivesNone) {
  // No user program folder, so the current-user standard folder must come from PathService alone.
  environment_.get_user_program_files = [](base::FilePath*) { return false; };
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative folders" : "no folders");
    // Only the three folder keys are faked; every other key still goes to the real PathService.
    environment_.get_path = [relative](int key, base::FilePath* path) {
      if (key != base::DIR_PROGRAM_FILES6432 && key != base::DIR_PROGRAM_FILESX86 &&
          key != base::DIR_LOCAL_APP_DATA) {
        return base::PathService::Get(key, path);
      }
      *path = base::FilePath(L"Programs");
      // relative false means the lookup fails; true means it succeeds with the relative
      // "Programs", which must be refused as well.
      return relative;
    };
    // An empty folder and no registry value leave the Settings without a default, so the Status
    // holds an empty folder.
    Settings* settings = CreateAndWait(base::FilePath());
    EXPECT_TRUE(settings->GetStatus().install_folder().empty());
    EXPECT_EQ(Operation::NONE, settings->operation());
    // Both the 64-bit and the 32-bit lookups, for all users and for the current user, must give an
    // empty path.
    for (const int x64 : {0, 1}) {
      EXPECT_EQ(L"", settings->ComputeDefaultInstallFolder(1, x64, true, false).value()) << x64;
      EXPECT_EQ(L"", settings->ComputeDefaultInstallFolder(1, x64, false, false).value()) << x64;
    }
  }
}

TEST_F(SettingsTest, SixtyFourBitInstallationInThe32BitProgramFolder) {
  const base::FilePath old_place = program_files_x86_.Append(L"Varnu");
  ASSERT_NO_FATAL_FAILURE(Install(old_place));
  ASSERT_NO_FATAL_FAILURE(WriteLastInstallPath(old_place));
  // Found at once, on this thread.
  Create({false, false, false, base::FilePath(), false, 1});
  // The operation is already UPGRADE without waiting: the installation remembered in the registry
  // is found while the Settings are built.
  EXPECT_EQ(Operation::UPGRADE, settings_->operation());
  EXPECT_EQ(old_place, settings_->GetStatus().install_folder());

  // Without an installation there, a 64-bit installation goes to its own program folder.
  ASSERT_TRUE(base::DeletePathRecursively(old_place));
  // The folder is kept but emptied, so it no longer holds an installation.
  ASSERT_TRUE(base::CreateDirectory(old_place));
  Create({false, false, false, base::FilePath(), false, 1});
  // No operation until the default folder's Status is adopted.
  EXPECT_EQ(Operation::NONE, settings_->operation());
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(program_files_.Append(L"Varnu"), settings_->GetStatus().install_folder());
  EXPECT_EQ(Operation::INSTALL, settings_->operation());

  // A 32-bit installation stays where it was.
  Create({});
  // x64 is 0 here, and the 32-bit default is the emptied old_place.
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(old_place, settings_->GetStatus().install_folder());
}

TEST_F(SettingsTest, ModeMovesADefaultFolderButNotATypedOne) {
  // Drive C makes C:\Varnu the stand-alone default that SetMode(STANDALONE) moves to.
  drives_ = 1u << 2;  // C:
  Create({});
  ASSERT_TRUE(WaitForPathChanged());
  ASSERT_EQ(Mode::ALL_USERS, settings_->GetMode());
  ASSERT_EQ(program_files_x86_.Append(L"Varnu"), settings_->GetStatus().install_folder());

  // Each mode change moves the default folder, and its new Status arrives through OnPathChanged.
  EXPECT_TRUE(settings_->SetMode(Mode::CURRENT_USER));
  EXPECT_EQ(Mode::CURRENT_USER, settings_->GetMode());
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(user_programs_.Append(L"Varnu"), settings_->GetStatus().install_folder());

  // Stand-alone also forces single profile and turns the desktop shortcut off.
  EXPECT_TRUE(settings_->SetMode(Mode::STANDALONE));
  EXPECT_TRUE(settings_->GetFlag(Flag::SINGLE_PROFILE));
  EXPECT_FALSE(settings_->GetFlag(Flag::DESKTOP_SHORTCUT));
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(base::FilePath(L"C:\\Varnu"), settings_->GetStatus().install_folder());

  // Leaving stand-alone turns single profile off again, as no switch set it.
  EXPECT_TRUE(settings_->SetMode(Mode::ALL_USERS));
  EXPECT_FALSE(settings_->GetFlag(Flag::SINGLE_PROFILE));
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(program_files_x86_.Append(L"Varnu"), settings_->GetStatus().install_folder());

  // A single-profile switch is not overridden by the mode.
  SetCommandLine(L"--singleprofile=0");
  // A typed folder together with a --singleprofile=0 switch.
  CreateAndWait(fresh_folder_);
  // The single-profile switch wins over the stand-alone mode.
  EXPECT_TRUE(settings_->SetMode(Mode::STANDALONE));
  EXPECT_FALSE(settings_->GetFlag(Flag::SINGLE_PROFILE));

  // A folder that the user typed stays.
  EXPECT_TRUE(settings_->SetMode(Mode::CURRENT_USER));
  // The flush shows that the mode change started no computation for the typed folder.
  FlushStatusComputations();
  // Still only the adoption from CreateAndWait, so moving to another mode sent no path
  // notification.
  EXPECT_EQ(1, observer_.path_changed);
  EXPECT_EQ(fresh_folder_, settings_->GetStatus().install_folder());
}


// Whether the mode moves the folder is judged by the folder asked for last, also while its Status
// is still being computed: a folder typed just before the mode changes stays, a default asked for
// just before follows the mode.
TEST_F(SettingsTest, ModeJudgesTheFolderAskedForLast) {
  // The all-users default of an administrator without switches.
  const base::FilePath all_users_default = program_files_x86_.Append(L"Varnu");
  const base::FilePath typed = temp_dir_.GetPath().Append(L"Typed");
  Create({});
  ASSERT_TRUE(WaitForPathChanged());
  ASSERT_EQ(all_users_default, settings_->GetStatus().install_folder());
  // typed does not exist, so its check is made on its parent; the gate covers that check as well.
  const auto typed_gate = Gate(typed);
  settings_->SetInstallFolder(typed);
  // typed is still pending, yet the mode change treats it as typed by the user and leaves it.
  EXPECT_TRUE(settings_->SetMode(Mode::CURRENT_USER));
  typed_gate->Signal();
  ASSERT_TRUE(WaitForPathChanged());
  EXPECT_EQ(typed, settings_->GetStatus().install_folder());

  // The second half starts from an adopted typed folder and asks for the default next.
  CreateAndWait(typed);
  const auto default_gate = Gate(all_users_default);
  // The default is asked for but still held when the mode changes, and it must follow the mode.
  settings_->SetInstallFolder(all_users_default);
  EXPECT_TRUE(settings_->SetMode(Mode::CURRENT_USER));
  default_gate->Signal();
  ASSERT_TRUE(WaitForPathChanged());
  // The flush drops the late all-users answer, so the last folder adopted must be the user one.
  FlushStatusComputations();
  EXPECT_EQ(user_programs_.Append(L"Varnu"), settings_->GetStatus().install_folder());
}
TEST_F(SettingsTest, Uninstallation) {
  // The stored language "de" is what an uninstallation uses in every case below, whatever
  // --language says.
  ASSERT_NO_FATAL_FAILURE(Install(installation_, R"({"language": "de"})"));
  const struct {
    const char* label;
    std::wstring switches;
    int stable_entries;
    bool delete_profile;
    bool can_delete_profile;
  } kCases[] = {
      {"the profile is kept unless asked", L"--uninstall", 1, false, true},
      {"asked to delete the profile", L"--uninstall --deleteuserprofile=yes", 1, true, true},
      {"two installations of the stream share the profile", L"--uninstall", 2, false, false},
      {"the backend does not look", L"--uninstall --backend --deleteuserprofile=1", 2, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The whole uninstall key is deleted first, so the entries of an earlier case do not add to
    // this case's count.
    base::win::RegKey(HKEY_CURRENT_USER, L"", KEY_ALL_ACCESS).DeleteKey(GetUninstallRegistryKey().c_str());
    // Two entries mean two installations share the profile, which makes can_delete_profile false
    // unless the backend switch is given, in which case it is not checked.
    for (int i = 0; i < c.stable_entries; ++i) {
      base::win::RegKey entry(HKEY_CURRENT_USER,
                              (GetUninstallRegistryKey() + L"\\Varnu " + std::to_wstring(i)).c_str(),
                              KEY_ALL_ACCESS);
      ASSERT_EQ(ERROR_SUCCESS, entry.WriteValue(L"Publisher", L"Varnu Software"));
      ASSERT_EQ(ERROR_SUCCESS, entry.WriteValue(L"DisplayName", L"Varnu Stable 100.0"));
    }
    // --language=pt-BR is appended to every case to show that it is ignored.
    SetCommandLine(c.switches + L" --language=pt-BR");
    Arguments arguments;
    arguments.uninstall = true;
    // An uninstallation takes no folder from its arguments; its Status folder comes from
    // get_own_installation_folder.
    Settings* settings = CreateAndWait(base::FilePath(), arguments);
    EXPECT_EQ(Operation::UNINSTALL, settings->operation());
    EXPECT_EQ(installation_, settings->GetStatus().install_folder());
    EXPECT_EQ(c.delete_profile, settings->GetFlag(Flag::DELETE_PROFILE));
    // can_delete_profile is a separate answer from the DELETE_PROFILE flag: in the backend case
    // both are true.
    EXPECT_EQ(c.can_delete_profile, settings->can_delete_profile());
    // The installation's language, whatever was asked.
    EXPECT_EQ(L"de", settings->language());
    // The backend gets uninstall and deleteuserprofile, never installfolder.
    const base::CommandLine command_line = settings->ToCommandLine(false);
    EXPECT_TRUE(command_line.HasSwitch("uninstall"));
    EXPECT_EQ(c.delete_profile ? L"1" : L"0", command_line.GetSwitchValueNative("deleteuserprofile"));
    EXPECT_FALSE(command_line.HasSwitch("installfolder"));
  }

  // Nothing to uninstall in the program's folder.
  SetCommandLine(L"--uninstall");
  // get_own_installation_folder reads installation_ when called, so the next Settings look in an
  // empty folder and choose no operation.
  installation_ = fresh_folder_;
  Arguments arguments;
  arguments.uninstall = true;
  EXPECT_EQ(Operation::NONE, CreateAndWait(base::FilePath(), arguments)->operation());
}

TEST_F(SettingsTest, Statistics) {
  // A plain user who still asks for all users by switch, which the statistics count as a
  // privileged folder.
  admin_ = false;
  // A file of 100 KiB of '<' is far longer than the cap and no valid XML, yet the folder remains
  // one to install into.
  ASSERT_TRUE(base::CreateDirectory(program_files_x86_.Append(L"Varnu")));
  ASSERT_TRUE(base::WriteFile(program_files_x86_.Append(L"Varnu\\installation_status.xml"),
                              std::string(100 * 1024, '<')));
  SetCommandLine(L"--allusers=1");
  Settings* settings = CreateAndWait(base::FilePath());
  ASSERT_EQ(Operation::INSTALL, settings->operation());

  // A stale faulty-file entry is put in first, so the test can see WriteStats remove it.
  StatsTree tree;
  tree.root().SetString("xml_status_faulty_file", "stale");
  // A draw of 1 falls outside the one-in-a-hundred sampling, so no log text is sent.
  draw_ = 1;
  settings->WriteStats("settings.", tree.root());
  base::Value::Dict stats = tree.ToDict();
  EXPECT_EQ("all_users", *stats.FindStringByDottedPath("settings.installation_mode"));
  EXPECT_EQ("installing", *stats.FindStringByDottedPath("settings.installation_operation"));
  // Some keys, such as autoupdate, build_arch and the xml_status ones, are written at the root,
  // without the prefix.
  EXPECT_EQ(0, stats.FindInt("autoupdate"));
  EXPECT_EQ(1, stats.FindIntByDottedPath("settings.make_default"));
  EXPECT_EQ(1, stats.FindIntByDottedPath("settings.using_default_installation_folder"));
  EXPECT_EQ(1, stats.FindIntByDottedPath("settings.using_privileged_installation_folder"));
  // "X86" because x64() is 0 for these Settings.
  EXPECT_EQ("X86", *stats.FindString("build_arch"));
  EXPECT_TRUE(base::StartsWith(*stats.FindString("xml_status_parse_error"),
                               "Varnu Chromium status file, Cannot parse the file as XML"));
  // The entry written before the call is gone, although this draw sent no text.
  EXPECT_FALSE(stats.Find("xml_status_faulty_file"));

  // One run in a hundred sends the start of the broken log.
  draw_ = 0;
  // The same tree again, now with the empty prefix, so the mode key appears at the root.
  settings->WriteStats("", tree.root());
  stats = tree.ToDict();
  const std::string* faulty_file = stats.FindString("xml_status_faulty_file");
  ASSERT_TRUE(faulty_file);
  // Exactly kMaxFaultyTextSize bytes: the cap, filled only with '<' characters, which need no
  // cutting.
  EXPECT_EQ(Status::kMaxFaultyTextSize, faulty_file->size());
  EXPECT_TRUE(std::string(Status::kMaxFaultyTextSize, '<') == *faulty_file);
  EXPECT_EQ("all_users", *stats.FindString("installation_mode"));

  // An administrator, a stand-alone folder of the user's choice, no broken log.
  admin_ = true;
  // An administrator choosing copy only into a folder of their own, where none of the counted
  // conditions hold.
  SetCommandLine(L"--copyonly=1");
  settings = CreateAndWait(fresh_folder_);
  settings->WriteStats("", tree.root());
  stats = tree.ToDict();
  EXPECT_EQ("standalone", *stats.FindString("installation_mode"));
  // A stand-alone run never becomes the default browser.
  EXPECT_EQ(0, stats.FindInt("make_default"));
  EXPECT_EQ(0, stats.FindInt("using_default_installation_folder"));
  EXPECT_EQ(0, stats.FindInt("using_privileged_installation_folder"));
  EXPECT_FALSE(stats.Find("xml_status_parse_error"));
  EXPECT_FALSE(stats.Find("xml_status_faulty_file"));
}

// A user who is no administrator needs elevation for an installation for all users, and for one of
// their own only where they cannot write.
TEST_F(SettingsTest, PrivilegedFolderStatisticFollowsWriteAccess) {
  admin_ = false;
  bool writable = true;
  internal::StatusHooks hooks;
  // Every access check of every Status gives writable, whatever folder is checked.
  hooks.has_access = [&writable](const base::FilePath&, ACCESS_MASK) { return writable; };
  status_hooks_ = std::make_unique<internal::ScopedStatusHooks>(std::move(hooks));
  // For all users the folder counts as privileged even where it is writable.
  const struct {
    const char* label;
    const wchar_t* switches;
    bool writable;
    int privileged;
  } kCases[] = {
      {"own folder, writable", L"--allusers=0", true, 0},
      {"own folder, not writable", L"--allusers=0", false, 1},
      {"for all users, writable", L"--allusers=1", true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    SetCommandLine(c.switches);
    writable = c.writable;
    // Each case gets a new Settings, so its Status is computed with that case's writable value.
    Settings* settings = CreateAndWait(fresh_folder_);
    ASSERT_EQ(c.writable, settings->GetStatus().has_write_access());
    StatsTree tree;
    settings->WriteStats("", tree.root());
    // The answer is read at the root, because the prefix is empty.
    EXPECT_EQ(c.privileged, tree.ToDict().FindInt("using_privileged_installation_folder"));
  }
}

// The start of a broken install log goes to the statistics within the cap as the statistics keep it
// (well-formed UTF-8): a malformed byte becomes a three-byte replacement character, and a character
// is never cut in two.
TEST_F(SettingsTest, BrokenLogInTheStatisticsStaysWithinTheCap) {
  constexpr size_t kCap = Status::kMaxFaultyTextSize;
  // The leading '<' shifts each two-byte é to start at an odd offset, so whenever the cap is even
  // the last é straddles it and only kCap - 1 bytes can be kept.
  std::string accented = "<";
  while (accented.size() < kCap + 16) accented += "\xc3\xa9";  // "é" across the cap
  // Bytes of 0xE9 alone are no valid UTF-8; each becomes the three bytes EF BF BD, so whole
  // replacement characters fill between kCap - 2 and kCap bytes.
  const struct {
    const char* label;
    std::string contents;
    std::string expected_start;
  } kCases[] = {
      {"text of another code page", std::string(kCap + 16, '\xe9'), "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a character across the cap", accented, accented.substr(0, kCap - 1)},
  };
  const base::FilePath folder = program_files_x86_.Append(L"Varnu");
  ASSERT_TRUE(base::CreateDirectory(folder));
  SetCommandLine(L"--allusers=1");
  // A draw of 0 makes every run in this test send the start of the log.
  draw_ = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(base::WriteFile(folder.Append(L"installation_status.xml"), c.contents));
    // No folder given and no switch but allusers, so the all-users default holds the broken log.
    Settings* settings = CreateAndWait(base::FilePath());
    ASSERT_EQ(folder, settings->GetStatus().install_folder());
    StatsTree tree;
    settings->WriteStats("", tree.root());
    const base::Value::Dict stats = tree.ToDict();
    const std::string* sent = stats.FindString("xml_status_faulty_file");
    ASSERT_TRUE(sent);
    EXPECT_LE(sent->size(), kCap);
    // The lower bound kCap - 2 is the worst case for three-byte characters: a cap one byte past a
    // multiple of three leaves two bytes unused.
    EXPECT_GE(sent->size(), kCap - 2);
    EXPECT_TRUE(base::IsStringUTF8(*sent));
    // Also checks the content: for the é case, the characters from the log up to the last whole
    // one.
    EXPECT_TRUE(base::StartsWith(*sent, c.expected_start));
  }
}

}  // namespace
