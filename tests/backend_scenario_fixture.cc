/*
 * Runs the real installer host as a backend against a throwaway tree and a cleaned registry. SetUp
 * builds that tree under a temporary folder, points TMP, TEMP and the browser log variable into
 * it, swaps the process command line, gives the SettingsEnvironment fixed answers, and clears
 * registrations and shortcuts before recording a last install path and a pin time. A case calls
 * MakeSettings first and hands its result to RunBackend. Each of the two runs a nested run loop
 * that a posted timeout also ends. TearDown undoes SetUp in order: held processes first, then the
 * thread pool, then the command line, the environment and the registry.
 */
#include "tests/backend_scenario_fixture.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/process/launch.h"
#include "base/run_loop.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/taskbar_pin.h"
#include "tests/scenario_util.h"

namespace backend_scenario {

namespace {

// Only a path change ends MakeSettings' wait. The check on |quit| covers a call that comes before
// the closure is set.
class PathObserver : public SettingsObserver {
 public:
  void OnSettingsChanged() override {}
  void OnLanguageChanged() override {}
  void OnPathChanged() override {
    if (quit)
      quit.Run();
  }
  base::RepeatingClosure quit;
};

// Copies |from| into |to| with everything below it.
bool CopyTree(const base::FilePath& from, const base::FilePath& to) {
  if (!base::CreateDirectory(to))
    return false;
  base::FileEnumerator enumerator(from, true,
                                  base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  // Next yields an empty path once the tree is done. AppendRelativePath maps "from\b\c.txt" to
  // "to\b\c.txt", and a path outside |from| ends the copy with false.
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
    base::FilePath target = to;
    if (!from.AppendRelativePath(path, &target))
      return false;
    const bool ok = enumerator.IsDirectory() ? base::CreateDirectory(target)
                                                       : base::CopyFile(path, target);
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace

// For {"OnStep", "OnStep", "OnError(x)", "OnStep"} this gives {"OnStep x2", "OnError(x)", "OnStep
// x1"}. A single step still gets its count, and a trailing run is flushed after the loop.
Strings Summary(const Strings& calls) {
  Strings summary;
  int steps = 0;
  for (const std::string& call : calls) {
    if (call == "OnStep") {
      ++steps;
      continue;
    }
    if (steps)
      summary.push_back("OnStep x" + std::to_string(steps));
    steps = 0;
    summary.push_back(call);
  }
  if (steps)
    summary.push_back("OnStep x" + std::to_string(steps));
  return summary;
}

void RemoveRegistration(HKEY hive) {
  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  // Each parent is opened in |hive| and only the named child key is deleted, so sibling keys such
  // as other classes stay.
  const struct {
    const wchar_t* parent;
    std::wstring key;
  } kKeys[] = {
      {L"Software\\Classes", L"VarnuStable"},
      {L"Software\\Classes", L".vnx"},
      {L"Software\\Classes\\Applications", L"varnu.exe"},
      {L"Software\\Clients\\StartMenuInternet", L"VarnuStable"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", L"varnu.exe"},
  };
  for (const auto& key : kKeys)
    base::win::RegKey(hive, key.parent, KEY_ALL_ACCESS).DeleteKey(key.key.c_str());
  // Opened in the 32-bit view. The loop deletes "Varnu <version>" and "Varnu <version>1" to "Varnu
  // <version>9": for version "1.2", "Varnu 1.2" and "Varnu 1.21".
  base::win::RegKey uninstall(hive,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  for (int suffix = 0; suffix < 10; ++suffix) {
    uninstall.DeleteKey(
        (L"Varnu " + version + (suffix ? std::to_wstring(suffix) : std::wstring())).c_str());
  }
  // Only the VarnuStable value goes, so other handlers listed for these extensions are kept.
  for (const wchar_t* extension :
       {L".vndownload", L".htm", L".html", L".pdf", L".shtml", L".xht", L".xhtml"}) {
    base::win::RegKey(hive,
                      (std::wstring(L"Software\\Classes\\") + extension + L"\\OpenWithProgIDs")
                          .c_str(),
                      KEY_ALL_ACCESS)
        .DeleteValue(L"VarnuStable");
  }
  base::win::RegKey(hive, L"Software\\RegisteredApplications", KEY_ALL_ACCESS)
      .DeleteValue(L"Varnu Stable");
  // Always the user's hive whatever |hive| is, so RemoveRegistration() deletes this value on its
  // first call and finds it gone on the second.
  base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS)
      .DeleteValue(L"Last Stable Install Path");
  // The launchers of the tests' private folders.
  base::win::RegKey persisted(hive,
                              L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\"
                              L"Compatibility Assistant\\Persisted",
                              KEY_ALL_ACCESS);
  // Names are collected first and deleted afterwards: deleting while enumerating by index would
  // shift the later values down and skip some.
  std::vector<std::wstring> launchers;
  std::wstring name;
  for (DWORD i = 0; persisted.GetValueNameAt(i, &name) == ERROR_SUCCESS; ++i) {
    if (name.find(L"vn_scoped_dir") != std::wstring::npos)
      launchers.push_back(name);
  }
  for (const std::wstring& launcher : launchers)
    persisted.DeleteValue(launcher.c_str());
}

void RemoveRegistration() {
  RemoveRegistration(HKEY_CURRENT_USER);
  RemoveRegistration(HKEY_LOCAL_MACHINE);
}

// A folder whose lookup fails is left out, so the list can hold fewer than five. The application
// data entry is replaced by its Quick Launch subfolder.
std::vector<base::FilePath> ShortcutFolders() {
  std::vector<base::FilePath> folders;
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                    CSIDL_COMMON_PROGRAMS, CSIDL_APPDATA}) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
      continue;
    folders.emplace_back(path);
    if (csidl == CSIDL_APPDATA)
      folders.back() = folders.back().Append(L"Microsoft\\Internet Explorer\\Quick Launch");
  }
  return folders;
}

void RemoveShortcuts() {
  for (const base::FilePath& folder : ShortcutFolders()) {
    // Not recursive: only shortcuts directly in each folder that match "Varnu*.lnk" are deleted.
    base::FileEnumerator shortcuts(folder, false, base::FileEnumerator::FILES, L"Varnu*.lnk");
    for (base::FilePath path = shortcuts.Next(); !path.empty(); path = shortcuts.Next())
      base::DeleteFile(path);
  }
}

std::string LastInstallPath() {
  std::wstring value;
  base::win::RegKey key;
  if (key.Open(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_READ) != ERROR_SUCCESS ||
      key.ReadValue(L"Last Stable Install Path", &value) != ERROR_SUCCESS) {
    return "<none>";
  }
  return base::WideToUTF8(value);
}

// Records first, then runs the case's hook, so the hook sees the call among |calls|.
void Observer::OnTotalSteps(int total) {
  RecordingObserver::OnTotalSteps(total);
  if (on_total_steps)
    on_total_steps();
}

// Quitting here ends RunBackend's run loop once the termination is recorded.
void Observer::OnInstallerTerminated(bool success) {
  RecordingObserver::OnInstallerTerminated(success);
  if (quit)
    quit.Run();
}

BackendScenarioTest::BackendScenarioTest() = default;
BackendScenarioTest::~BackendScenarioTest() = default;

void BackendScenarioTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // Paired with Shutdown, Join and Set(nullptr) in TearDown, so the next case's Create finds no
  // instance.
  base::ThreadPoolInstance::Create("BackendScenarioPool");
  base::ThreadPoolInstance::Get()->Start(2);
  ASSERT_TRUE(temp_.CreateUniqueTempDir());
  package_ = temp_.GetPath().Append(L"Package");
  install_folder_ = temp_.GetPath().Append(L"Programs\\Varnu");
  ASSERT_TRUE(base::CreateDirectory(install_folder_.DirName()));
  // The backend's log goes below the temporary folder that it inherits.
  logs_ = temp_.GetPath().Append(L"Temp");
  ASSERT_TRUE(base::CreateDirectory(logs_));
  // The browser that the installation starts at its end, through the installed launcher, writes
  // down how it was started.
  browser_log_ = temp_.GetPath().Append(L"browser_command_lines.txt");
  // An unset variable is saved as empty, and TearDown restores it as unset.
  for (const auto& [name, value] : {std::pair<const wchar_t*, std::wstring>{L"TMP", logs_.value()},
                                    {L"TEMP", logs_.value()},
                                    {L"VN_STAND_IN_LOG_VARNU", browser_log_.value()}}) {
    wchar_t saved[MAX_PATH] = {};
    ::GetEnvironmentVariableW(name, saved, MAX_PATH);
    saved_environment_.emplace_back(name, saved);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  // Initialized only when needed. The command line is saved so TearDown can restore it, then
  // replaced by a bare "installer.exe".
  if (!base::CommandLine::InitializedForCurrentProcess())
    base::CommandLine::Init(0, nullptr);
  saved_command_line_ = *base::CommandLine::ForCurrentProcess();
  *base::CommandLine::ForCurrentProcess() = base::CommandLine::FromString(L"installer.exe");
  // Fixed answers: not an admin, user program files inside the temporary folder, no logical
  // drives, each drive fixed with a medium, and 50 to draw.
  environment_.is_user_admin = [](bool) { return false; };
  environment_.get_user_program_files = [this](base::FilePath* folder) {
    *folder = temp_.GetPath().Append(L"UserPrograms");
    return true;
  };
  environment_.get_own_installation_folder = [this] { return install_folder_; };
  environment_.drive_probe.get_logical_drives = [] { return DWORD{0}; };
  environment_.drive_probe.get_drive_type = [](const std::wstring&) {
    return static_cast<UINT>(DRIVE_FIXED);
  };
  environment_.drive_probe.has_medium = [](wchar_t) { return true; };
  environment_.draw_percent = [] { return 50; };
  // Leftovers of an earlier case are cleared before the last install path below is written.
  RemoveRegistration();
  RemoveShortcuts();
  // Where an earlier installation went: a failed one must leave it.
  ASSERT_EQ(ERROR_SUCCESS,
            base::win::RegKey(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS)
                .WriteValue(L"Last Stable Install Path", L"D:\\Earlier\\"));
  last_install_path_ = LastInstallPath();
  // An installed launcher that starts with no recorded taskbar pin time records one under the
  // company key. Recorded now, no launcher (of this test or another running beside it) changes
  // that key while a test compares it.
  base::Time pinned;
  base::win::RegKey company(HKEY_CURRENT_USER, L"Software\\Varnu Software", KEY_ALL_ACCESS);
  // Writes a time only when none is recorded yet, so an existing one is kept.
  if (!GetLastBandCheckTime(company.Handle(), GetLastBandCheckValueName(), &pinned)) {
    ASSERT_TRUE(SetLastBandCheckTime(company.Handle(), GetLastBandCheckValueName()));
  }
}

void BackendScenarioTest::TearDown() {
  // Held files are released before anything else is torn down.
  EndProcesses();
  ::SetEnvironmentVariableW(kFactsVariable, nullptr);
  settings_.reset();
  base::ThreadPoolInstance::Get()->Shutdown();
  // The pool shuts down after Settings is gone, and posted tasks are drained before the join.
  base::RunLoop().RunUntilIdle();
  base::ThreadPoolInstance::Get()->JoinForTesting();
  base::ThreadPoolInstance::Set(nullptr);
  *base::CommandLine::ForCurrentProcess() = saved_command_line_;
  for (const auto& [name, value] : saved_environment_)
    ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  RemoveRegistration();
  RemoveShortcuts();
  ::CoUninitialize();
}

Settings* BackendScenarioTest::MakeSettings(bool silent, bool uninstall) {
  // The old Settings is destroyed first, so a pointer returned by an earlier call dangles after
  // this.
  settings_.reset();
  settings_ = std::make_unique<Settings>(uninstall, silent, false, install_folder_, false, 0,
                                         environment_);
  PathObserver observer;
  settings_->AddObserver(&observer);
  base::RunLoop run_loop;
  observer.quit = run_loop.QuitClosure();
  // The wait ends on the path change or after kTimeout, whichever comes first. A timeout fails
  // nothing here.
  executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
  run_loop.Run();
  // The observer lives on this stack, so it is removed before returning.
  settings_->RemoveObserver(&observer);
  // Taking over the default browser is left to the tests of the shell registrations: these cases
  // keep the prefix's associations as they are.
  settings_->SetDefaultBrowser(false);
  return settings_.get();
}

Strings BackendScenarioTest::RunBackend(Settings* settings,
                                        std::function<void(InstallerRunner*)> on_total_steps,
                                        const base::FilePath& program_folder) {
  // An empty |program_folder| means the copied package.
  InstallerRunner runner(program_folder.empty() ? package_ : program_folder, suite_path_);
  Observer observer;
  runner.AddObserver(&observer);
  // Wrapped so the hook gets this runner, which lives only for this call.
  if (on_total_steps)
    observer.on_total_steps = [&] { on_total_steps(&runner); };
  base::RunLoop run_loop;
  observer.quit = run_loop.QuitClosure();
  runner.OnPackageReady();
  const bool started = runner.Start(settings);
  // A start that fails says why to the observer and ends nothing more.
  EXPECT_TRUE(started) << testing::PrintToString(observer.calls);
  // When the start fails, the loop is skipped and the calls heard so far are returned.
  if (started) {
    executor_.task_runner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(), kTimeout);
    run_loop.Run();
  }
  runner.RemoveObserver(&observer);
  return observer.calls;
}

InstallLog BackendScenarioTest::ReadInstallLog(const base::FilePath& path) const {
  InstallLog log;
  InstallLogReader reader;
  // A read failure is a non-fatal expectation carrying the reader's error, and a default
  // InstallLog is returned.
  EXPECT_TRUE(reader.ReadFromFile(&log, path, GetInstallLogScope(install_folder_)))
      << reader.error();
  return log;
}

base::FilePath BackendScenarioTest::InstalledVersionFolder() const {
  // The version folder is the install folder joined with the subfolder named in
  // installation_status.xml.
  return install_folder_.Append(
      ReadInstallLog(install_folder_.Append(L"installation_status.xml")).subfolder);
}

std::vector<std::string> BackendScenarioTest::BrowserCommandLines() const {
  std::string text;
  base::ReadFileToString(browser_log_, &text);
  // A missing file gives an empty list. Lines are trimmed and blank ones dropped.
  return base::SplitString(text, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
}

std::string BackendScenarioTest::BackendLog() const {
  // Only "*.log" files directly in "Varnu Installer" under |logs_| count. They are joined in
  // enumeration order, and the result is empty when there are none.
  base::FileEnumerator logs(logs_.Append(L"Varnu Installer"), false, base::FileEnumerator::FILES,
                            L"*.log");
  std::string all;
  for (base::FilePath log = logs.Next(); !log.empty(); log = logs.Next()) {
    std::string text;
    base::ReadFileToString(log, &text);
    all += text;
  }
  return all;
}

void BackendScenarioTest::CopySamplePackage() {
  ASSERT_TRUE(CopyTree(scenario::BinDir().Append(L"testdata\\sample_package"), package_));
}

void BackendScenarioTest::StartProcess(const base::FilePath& program,
                                       const std::vector<std::wstring>& arguments) {
  base::CommandLine command_line(program);
  for (const std::wstring& argument : arguments)
    command_line.AppendArgNative(argument);
  // Kept in |processes_| until EndProcesses. A failed start is a non-fatal expectation.
  processes_.push_back(base::test::StartProcess(command_line, base::LaunchOptions()));
  EXPECT_TRUE(processes_.back().IsValid()) << program.value();
}

void BackendScenarioTest::HoldFile(const base::FilePath& path, bool share_read) {
  // The process-wide counter gives each marker its own name, even across cases in one process.
  static int count = 0;
  const base::FilePath marker = temp_.GetPath().Append(L"held" + std::to_wstring(++count));
  std::vector<std::wstring> arguments{path.value(), marker.value()};
  if (share_read)
    arguments.push_back(L"share-read");
  StartProcess(scenario::BinDir().Append(L"installer_file_holder.exe"), arguments);
  // Polls every 10 ms up to 500 times, about 5 seconds, for the marker. It then fails fatally if
  // the marker never appeared.
  for (int i = 0; i < 500 && !base::PathExists(marker); ++i)
    ::Sleep(10);
  ASSERT_TRUE(base::PathExists(marker)) << path.value();
}

void BackendScenarioTest::EndProcesses() {
  // Each process is terminated with exit code 0, waiting for it to end, and the list is then
  // emptied.
  for (base::Process& process : processes_)
    process.Terminate(0, true);
  processes_.clear();
}

}  // namespace backend_scenario
