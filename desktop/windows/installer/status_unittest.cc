/*
 * Tests Status::Initialize against real folders in a temporary directory, with shell folders
 * redirected into it. The drive-type and access hooks are replaced so that CD-ROM drives and
 * access checks can be arranged. Each test builds an install folder (install log, shortcuts,
 * preference files), runs Compute, and checks the resulting facts. Many also check the verbose log
 * lines naming the branch Initialize took. The fixture initialises COM on the test thread as
 * Status requires and records every access check the code asks for.
 */
#include "desktop/windows/installer/status.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/test_installation.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"
#include "gtest/gtest.h"

namespace {

using base::win::ScopedWindowsVersionOverride;
using base::win::Version;
using installer_test::BrowserExe;
using installer_test::MakeInstallLog;
using installer_test::MakeShortcut;
using installer_test::WriteInstallation;

// The same rights the code asks for on an existing folder, for comparing with the recorded access
// checks.
constexpr ACCESS_MASK kFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;

// A registry value that an installation of this product writes.
InstallLogRegistryKey OwnedKey() {
  // One registry entry, enough to make a log non-empty for the install-mode normalisation.
  return {0, "Software\\Varnu Software", {{"REG_SZ", "Last Stable Install Path", "C:\\x"}}};
}

// A letter that names no drive.
wchar_t MissingDriveLetter() {
  // GetLogicalDrives sets bit 0 for A:, so letter minus 'A' is each letter's bit. The search runs
  // from Z: down to D: and gives 0 when every one of those is in use.
  const DWORD drives = ::GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter) {
    if (!(drives & (1u << (letter - L'A')))) return letter;
  }
  return 0;
}

class StatusTest : public testing::Test {
 protected:
  void SetUp() override {
    // Status reads shortcuts and install logs through COM, which needs a single-threaded apartment
    // on this thread.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Desktop, start-menu and quick-launch folders are redirected below the temporary directory,
    // so shortcuts are made without touching the user's own.
    shell_ = std::make_unique<installer_test::ScopedShellFolders>(temp_dir_.GetPath().Append(L"shell"));
    folder_ = temp_dir_.GetPath().Append(L"Varnu");
    internal::StatusHooks hooks;
    // Only the root stored in cd_rom_root_ reports a CD-ROM, so a case turns the temporary
    // directory's drive into one by setting it.
    hooks.get_drive_type = [this](const std::wstring& root) {
      return cd_rom_root_ == root ? DRIVE_CDROM : static_cast<UINT>(DRIVE_FIXED);
    };
    // Every check is recorded and granted, so tests can assert which folder and rights were asked
    // for whatever the real access lists say.
    hooks.has_access = [this](const base::FilePath& folder, ACCESS_MASK rights) {
      access_checks_.emplace_back(folder, rights);
      return true;
    };
    hooks_ = std::make_unique<internal::ScopedStatusHooks>(std::move(hooks));
    // Verbose level 1 lets the VLOG lines of Initialize reach the log captures the tests inspect.
    logging::SetVlogLevel(1);
  }

  void TearDown() override {
    logging::SetVlogLevel(0);
    // Pins live in the real roaming profile, so they are removed explicitly; the hooks and shell
    // folders are then dropped in the reverse order of SetUp.
    for (const base::FilePath& pin : pins_) base::DeleteFile(pin);
    hooks_.reset();
    shell_.reset();
    ::CoUninitialize();
  }

  // Clearing the recorded checks first makes access_checks_ reflect this computation only.
  std::unique_ptr<Status> Compute(const base::FilePath& path, bool replace_tarvex = false) {
    access_checks_.clear();
    auto status = std::make_unique<Status>(replace_tarvex);
    status->Initialize(path);
    return status;
  }

  // A taskbar pin to |target| in the user's real pins folder (the pin lookup reads that one).
  void PinToTaskbar(const base::FilePath& target) {
    base::FilePath roaming;
    // The taskbar pin folder is not among the redirected ones, so the pin goes to the real folder.
    // Naming it after the unique temporary directory keeps runs from colliding.
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &roaming, false));
    const base::FilePath pins =
        roaming.Append(L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
    ASSERT_TRUE(base::CreateDirectory(pins));
    const base::FilePath pin = pins.Append(temp_dir_.GetPath().BaseName().value() + L".lnk");
    MakeShortcut(pin, target);
    pins_.push_back(pin);
  }

  base::ShadowingAtExitManager at_exit_;
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<installer_test::ScopedShellFolders> shell_;
  std::unique_ptr<internal::ScopedStatusHooks> hooks_;
  base::FilePath folder_;
  std::wstring cd_rom_root_;
  std::vector<std::pair<base::FilePath, ACCESS_MASK>> access_checks_;
  std::vector<base::FilePath> pins_;
};

// The defaults before Initialize: every tri-state -1 and no folder; all_users reads true from a
// default InstallLog.
TEST_F(StatusTest, ANewStatusHasNoFacts) {
  const Status status(true);
  EXPECT_FALSE(status.valid_install_path());
  EXPECT_FALSE(status.existing_installation());
  EXPECT_EQ(-1, status.import_browser_data());
  EXPECT_EQ(-1, status.enable_stats());
  EXPECT_EQ(-1, status.single_profile());
  EXPECT_EQ(-1, status.old_product_type());
  EXPECT_TRUE(status.install_folder().empty());
  EXPECT_TRUE(status.install_log().all_users);
  EXPECT_FALSE(status.IsFeatureEnabled("installer-experiment-test"));
  EXPECT_TRUE(status.replace_tarvex_installation());
}

// Each case must stop before any access check and log the reason of its branch. Dot-dot and a
// forbidden character fail IsValidPath, while a drive-relative path and a rooted path without a
// drive fail IsAbsolute.
TEST_F(StatusTest, PathsThatCannotTakeAnInstallation) {
  const base::FilePath file = temp_dir_.GetPath().Append(L"file.txt");
  ASSERT_TRUE(base::WriteFile(file, "x"));
  const wchar_t missing_drive = MissingDriveLetter();
  ASSERT_NE(0, missing_drive);
  const struct {
    const char* label;
    std::wstring path;
    const char* log_line;
    bool on_cd_rom = false;
  } kCases[] = {
      {"empty", L"", "Path is empty"},
      {"a forbidden character", temp_dir_.GetPath().value() + L"\\a|b", "Path is not a valid Win32 path"},
      {"a dot-dot component", temp_dir_.GetPath().value() + L"\\..\\x", "Path is not a valid Win32 path"},
      {"relative", L"Programs\\Varnu", "Path is relative"},
      {"rooted without a drive", L"\\Programs\\Varnu", "Path is relative"},
      {"relative to a drive", L"C:Varnu", "Path is relative"},
      {"a file", file.value(), "Path is a file path"},
      {"below a file", file.value() + L"\\sub\\Varnu", "Path is child of a file (invalid)"},
      {"on a missing drive", std::wstring(1, missing_drive) + L":\\Programs\\Varnu",
       "Path is a root folder that's not valid(probably invalid drive letter)"},
      {"a new folder on a CD-ROM", temp_dir_.GetPath().value() + L"\\cd\\Varnu",
       "Path is to a non-writable CD-ROM", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The temporary directory's drive root, such as C:\, becomes a CD-ROM only for the case that
    // asks. Its cd folder does not exist, so it cannot be opened for writing and the drive type
    // decides.
    cd_rom_root_ = c.on_cd_rom ? temp_dir_.GetPath().value().substr(0, 3) : L"";
    rc_l10n::ScopedLogCapture log;
    const std::unique_ptr<Status> status = Compute(base::FilePath(c.path));
    EXPECT_EQ(c.path, status->install_folder().value());
    EXPECT_FALSE(status->valid_install_path());
    EXPECT_FALSE(status->existing_installation());
    EXPECT_FALSE(status->has_write_access());
    // Every rejection returns before ReadInstallation, so no access check is made.
    EXPECT_TRUE(access_checks_.empty());
    EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, c.log_line)) << log.All();
  }
}

TEST_F(StatusTest, WritableFolderOnACdRomDriveIsUsable) {
  // The drive type matters only where the path cannot be written.
  cd_rom_root_ = temp_dir_.GetPath().value().substr(0, 3);
  ASSERT_TRUE(base::CreateDirectory(folder_));
  // The existing folder opens for writing, so its drive's CD-ROM type is never asked.
  EXPECT_TRUE(Compute(folder_)->valid_install_path());
}

TEST_F(StatusTest, FoldersWithoutAnInstallation) {
  const base::FilePath empty = temp_dir_.GetPath().Append(L"Empty");
  const base::FilePath traces = temp_dir_.GetPath().Append(L"Traces");
  ASSERT_TRUE(base::CreateDirectory(empty));
  ASSERT_TRUE(base::CreateDirectory(traces));
  ASSERT_TRUE(base::WriteFile(traces.Append(L"launcher.exe"), "launcher"));
  const base::FilePath drive_root(temp_dir_.GetPath().value().substr(0, 3));
  // Two missing levels right below the drive root: the ancestor walk climbs twice before reaching
  // the root, which then becomes the valid parent.
  const base::FilePath two_below_root =
      drive_root.Append(temp_dir_.GetPath().BaseName().value() + L"-new").Append(L"Varnu");
  const struct {
    const char* label;
    base::FilePath path;
    base::FilePath valid_parent;
    ACCESS_MASK rights;
    bool traces;
    const char* log_line;
  } kCases[] = {
      {"an empty folder", empty, empty, kFolderRights, false, "Path is not an existing installation"},
      {"a launcher without an install log", traces, traces, kFolderRights, true,
       "Path is not an existing installation"},
      {"a new folder in an existing one", temp_dir_.GetPath().Append(L"New"), temp_dir_.GetPath(),
       FILE_ADD_SUBDIRECTORY, false, "Path is valid"},
      {"two new levels below a drive root", two_below_root, drive_root, FILE_ADD_SUBDIRECTORY, false,
       "Path is valid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    rc_l10n::ScopedLogCapture log;
    const std::unique_ptr<Status> status = Compute(c.path);
    EXPECT_TRUE(status->valid_install_path());
    EXPECT_FALSE(status->existing_installation());
    EXPECT_FALSE(status->tarvex_installation());
    EXPECT_EQ(c.traces, status->existing_installation_traces());
    EXPECT_EQ(c.valid_parent, status->valid_parent_folder());
    EXPECT_TRUE(status->has_write_access());
    // Exactly one check is made: full rights on the folder itself when it exists,
    // FILE_ADD_SUBDIRECTORY on the nearest existing ancestor otherwise.
    ASSERT_EQ(1u, access_checks_.size());
    EXPECT_EQ(c.valid_parent, access_checks_[0].first);
    EXPECT_EQ(c.rights, access_checks_[0].second);
    EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, c.log_line)) << log.All();
    // The walk only inspects ancestors and must create none of them.
    EXPECT_FALSE(base::PathExists(two_below_root.DirName()));
  }
  // An existing folder without either log still records why it is not an installation.
  EXPECT_EQ("The status file does not exist", Compute(empty)->install_log_parse_error());
}

TEST_F(StatusTest, ExistingInstallation) {
  // Windows 7 keeps the Windows 8 start-menu rule out, so re-creation here depends only on what
  // each shortcut points to.
  ScopedWindowsVersionOverride windows7(Version::WIN7);
  InstallLog log = MakeInstallLog(folder_);
  log.all_users = false;
  log.hkcu_keys = {OwnedKey()};
  // The desktop shortcut starts the launcher; the start-menu one the browser itself (made before
  // the launcher existed), so it is made again; the quick-launch one leads elsewhere.
  log.desktop_shortcut = shell_->desktop().Append(L"Varnu.lnk");
  log.start_menu_shortcut = shell_->start_menu().Append(L"Varnu\\Varnu.lnk");
  log.quick_launch_shortcut = shell_->quick_launch().Append(L"Varnu.lnk");
  ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder_, log));
  const base::FilePath browser = BrowserExe(folder_.Append(log.subfolder));
  MakeShortcut(log.desktop_shortcut, folder_.Append(L"launcher.exe"));
  ASSERT_TRUE(base::CreateDirectory(log.start_menu_shortcut.DirName()));
  MakeShortcut(log.start_menu_shortcut, browser);
  ASSERT_TRUE(base::WriteFile(temp_dir_.GetPath().Append(L"elsewhere.exe"), "x"));
  MakeShortcut(log.quick_launch_shortcut, temp_dir_.GetPath().Append(L"elsewhere.exe"));
  // Pinned to the browser rather than the launcher, so the pin is marked for re-creation.
  ASSERT_NO_FATAL_FAILURE(PinToTaskbar(browser));
  ASSERT_TRUE(base::CreateDirectory(shell_->start_menu().Append(L"Varnu Software")));

  const base::FilePath profile = temp_dir_.GetPath().Append(L"profile");
  ASSERT_TRUE(base::CreateDirectory(profile));
  ASSERT_TRUE(base::WriteFile(profile.Append(L"Local State"),
                              R"({"intl": {"app_locale": "pt-BR"}})"));
  std::string profile_json = base::WideToUTF8(profile.value());
  // The profile path's backslashes are doubled to stay valid inside the JSON string.
  base::ReplaceSubstringsAfterOffset(&profile_json, 0, "\\", "\\\\");
  // enable_stats holds a string and the experiment list holds a number, so values of the wrong
  // type must be ignored while the named experiment is still enabled.
  ASSERT_TRUE(base::WriteFile(folder_.Append(L"installer_prefs.json"),
                              R"({"single_profile": false, "import_browser_data": false,
                                  "enable_stats": "yes", "language": "de",
                                  "welcome-url": "https://www.varnu.example/welcome",
                                  "all-installer-experiments": ["installer-experiment-test@1", 7],
                                  "profile_path": ")" + profile_json + R"("})"));
  ASSERT_TRUE(base::WriteFile(folder_.Append(L"server_tracking_data"), R"({"uuid": "abc"})"));

  rc_l10n::ScopedLogCapture captured;
  const std::unique_ptr<Status> status = Compute(folder_);
  EXPECT_TRUE(status->valid_install_path());
  EXPECT_TRUE(status->existing_installation());
  EXPECT_FALSE(status->tarvex_installation());
  EXPECT_FALSE(status->existing_installation_traces());
  EXPECT_TRUE(status->install_log_parse_error().empty());
  EXPECT_EQ(log.app_id, status->install_log().app_id);
  EXPECT_FALSE(status->install_log().all_users);
  EXPECT_FALSE(status->install_log().copy_only);

  EXPECT_TRUE(status->desktop_shortcut_exists());
  // The desktop shortcut leads to the launcher, which never marks a shortcut for re-creation.
  EXPECT_FALSE(status->recreate_desktop_shortcut());
  EXPECT_TRUE(status->start_menu_shortcut_exists());
  EXPECT_TRUE(status->recreate_start_menu_shortcut());
  // A shortcut to another program counts as absent.
  EXPECT_FALSE(status->quick_launch_shortcut_exists());
  EXPECT_FALSE(status->recreate_quick_launch_shortcut());
  EXPECT_EQ(pins_, status->pinned_shortcut_paths());
  EXPECT_TRUE(status->recreate_pinned_shortcut());
  EXPECT_TRUE(status->temporary_shortcut_folder_exists());
  EXPECT_EQ(shell_->start_menu().Append(L"Varnu Software"), status->temporary_shortcut_folder());

  EXPECT_TRUE(status->has_write_access());
  // The first check is the write-access check of the existing folder itself, so full rights are
  // expected.
  EXPECT_EQ(folder_, access_checks_.at(0).first);
  EXPECT_EQ(kFolderRights, access_checks_.at(0).second);
  EXPECT_FALSE(status->is_http_handler());
  EXPECT_EQ(R"({"uuid": "abc"})", status->tracking_data());
  EXPECT_EQ(0, status->single_profile());
  EXPECT_EQ(0, status->import_browser_data());
  EXPECT_EQ(-1, status->enable_stats());  // not a boolean
  EXPECT_EQ("https://www.varnu.example/welcome", status->welcome_url());
  EXPECT_TRUE(status->IsFeatureEnabled("installer-experiment-test"));
  EXPECT_TRUE(captured.Has(logging::LOGGING_INFO, "Test experiment was enabled in install folder."));
  EXPECT_EQ(profile, status->profile_path());
  EXPECT_EQ(L"pt-BR", status->language());  // the profile's language wins over the installer's
  // No old ini file exists, so the product type keeps its -1 default.
  EXPECT_EQ(-1, status->old_product_type());
  EXPECT_TRUE(captured.Has(logging::LOGGING_VERBOSE, "Path is a existing installation"));
}

// From Windows 8 on, the start-menu shortcut is re-created even though it points to the launcher.
// After it is deleted, re-creation is still set, because the rule runs for every existing target,
// not only when a shortcut is found.
TEST_F(StatusTest, StartMenuShortcutIsMadeAgainFromWindows8On) {
  InstallLog log = MakeInstallLog(folder_);
  log.start_menu_shortcut = shell_->start_menu().Append(L"Varnu.lnk");
  ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder_, log));
  MakeShortcut(log.start_menu_shortcut, folder_.Append(L"launcher.exe"));
  for (const Version version : {Version::WIN7, Version::WIN8, Version::WIN10}) {
    SCOPED_TRACE(static_cast<int>(version));
    ScopedWindowsVersionOverride windows(version);
    const std::unique_ptr<Status> status = Compute(folder_);
    EXPECT_TRUE(status->start_menu_shortcut_exists());
    EXPECT_EQ(version >= Version::WIN8, status->recreate_start_menu_shortcut());
  }
  ASSERT_TRUE(base::DeleteFile(log.start_menu_shortcut));
  ScopedWindowsVersionOverride windows8(Version::WIN8);
  const std::unique_ptr<Status> status = Compute(folder_);
  EXPECT_FALSE(status->start_menu_shortcut_exists());
  EXPECT_TRUE(status->recreate_start_menu_shortcut());
}

// First case traced: copy-only with nothing recorded stays copy-only, and all_users is cleared
// because copy-only excludes it. A machine key alone turns a current-user log into all users.
TEST_F(StatusTest, InstallModesFollowWhatTheLogHolds) {
  const struct {
    const char* label;
    bool copy_only;
    bool all_users;
    bool hkcu_key;
    bool hklm_key;
    bool desktop_shortcut;
    bool expected_copy_only;
    bool expected_all_users;
  } kCases[] = {
      {"stand-alone", true, true, false, false, false, true, false},
      {"stand-alone with user keys is not", true, false, true, false, false, false, false},
      {"stand-alone with a shortcut is not", true, false, false, false, true, false, false},
      {"current user with machine keys is all users", false, false, false, true, false, false, true},
      {"current user", false, false, true, false, true, false, false},
      {"all users", false, true, false, false, false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(base::DeletePathRecursively(folder_));
    InstallLog log = MakeInstallLog(folder_);
    log.copy_only = c.copy_only;
    log.all_users = c.all_users;
    if (c.hkcu_key) log.hkcu_keys = {OwnedKey()};
    if (c.hklm_key) log.hklm_keys = {OwnedKey()};
    if (c.desktop_shortcut) log.desktop_shortcut = shell_->desktop().Append(L"Varnu.lnk");
    ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder_, log));
    const std::unique_ptr<Status> status = Compute(folder_);
    ASSERT_TRUE(status->existing_installation());
    EXPECT_EQ(c.expected_copy_only, status->install_log().copy_only);
    EXPECT_EQ(c.expected_all_users, status->install_log().all_users);
  }
}

TEST_F(StatusTest, InstallationOfTheEarlierGeneration) {
  InstallLog log = MakeInstallLog(folder_);
  // Writing the log under the earlier name makes Initialize take the branch that sets
  // tarvex_installation_.
  ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder_, log, Status::kTarvexInstallLogName));
  // Its own preference file; the later one is not read for it.
  ASSERT_TRUE(base::WriteFile(folder_.Append(L"varnuprefs_default.ini"),
                              "[System]\r\nVarnu Product=2\r\nMulti User=0\r\n"
                              "[User Prefs]\r\nLanguage Files Directory=C:\\Varnu\\locale\\fr\\\r\n"));
  ASSERT_TRUE(base::WriteFile(folder_.Append(L"installer_prefs.json"),
                              R"({"language": "de", "single_profile": false})"));
  // Both constructor choices give the same facts except existing_installation, because the
  // preferences are read before that flag is replaced.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    const std::unique_ptr<Status> status = Compute(folder_, replace);
    EXPECT_TRUE(status->valid_install_path());
    EXPECT_TRUE(status->tarvex_installation());
    // It counts as an installation only when replacing it was asked for.
    EXPECT_EQ(replace, status->existing_installation());
    EXPECT_EQ(2, status->old_product_type());
    // Multi User=0 inverts to 1, the language is the last folder of Language Files Directory, and
    // the installer_prefs.json values are not read for this generation.
    EXPECT_EQ(1, status->single_profile());
    EXPECT_EQ(L"fr", status->language());
    // Never stored by the earlier engine, so it stays -1.
    EXPECT_EQ(-1, status->import_browser_data());
  }
}

TEST_F(StatusTest, PreferencesOfTheEarlierEngine) {
  const struct {
    const char* label;
    std::string ini;
    int product;
    int single_profile;
    std::wstring language;
  } kCases[] = {
      {"nothing stored", "[System]\r\n", 0, -1, L""},
      {"an unknown product, multi user", "[System]\r\nVarnu Product=7\r\nMulti User=1\r\n", 0, 0, L""},
      {"product 1", "[System]\r\nVarnu Product=1\r\n", 1, -1, L""},
      {"a cut language folder is ignored",
       "[User Prefs]\r\nLanguage Files Directory=C:\\" + std::string(300, 'x') + "\\en\r\n", 0, -1,
       L""},
  };
  // A folder without an install log: the preferences of the installation were not read.
  ASSERT_TRUE(base::CreateDirectory(folder_));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(base::WriteFile(folder_.Append(L"varnuprefs_default.ini"), c.ini));
    const std::unique_ptr<Status> status = Compute(folder_);
    // Product 7 falls back to 0, and Multi User=1 gives 0. The 306-character language directory
    // exceeds the 260 characters the buffer takes, so it is skipped and the language stays empty.
    EXPECT_EQ(c.product, status->old_product_type());
    EXPECT_EQ(c.single_profile, status->single_profile());
    EXPECT_EQ(c.language, status->language());
  }
}

// Every unreadable log, of either generation, leaves a valid path without an installation. It also
// leaves a reason starting with the log's label and the start of the raw text.
TEST_F(StatusTest, InstallLogsThatCannotBeRead) {
  std::string valid;
  ASSERT_TRUE(InstallLogWriter::Serialize(MakeInstallLog(folder_), &valid));
  std::string other_folder;
  // A log written for the temporary directory itself, so the install path it names is not the
  // folder it sits in.
  ASSERT_TRUE(InstallLogWriter::Serialize(MakeInstallLog(temp_dir_.GetPath()), &other_folder));
  // Grown past 100 KiB, beyond the 64 KiB kept, so the kept text must be cut at
  // kMaxFaultyTextSize.
  std::string huge = "<install_log>";
  while (huge.size() < 100 * 1024) huge += "<file>x</file>";
  const struct {
    const char* label;
    const wchar_t* name;
    std::string contents;
    const char* error_start;
  } kCases[] = {
      {"not XML", Status::kInstallLogName, "not xml at all",
       "Varnu Chromium status file, Cannot parse the file as XML"},
      {"empty", Status::kInstallLogName, "", "Varnu Chromium status file, Cannot parse the file as XML"},
      {"truncated", Status::kInstallLogName, valid.substr(0, valid.size() / 2),
       "Varnu Chromium status file, Cannot parse the file as XML"},
      {"another installation's log", Status::kInstallLogName, other_folder,
       "Varnu Chromium status file, The install path is not the folder of the installation"},
      {"larger than what is kept", Status::kInstallLogName, huge, "Varnu Chromium status file, "},
      {"of the earlier generation", Status::kTarvexInstallLogName, "<install_log>",
       "Tarvex status file, Cannot parse the file as XML"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(base::DeletePathRecursively(folder_));
    ASSERT_TRUE(base::CreateDirectory(folder_));
    ASSERT_TRUE(base::WriteFile(folder_.Append(c.name), c.contents));
    // The launcher makes existing_installation_traces true once the log is rejected.
    ASSERT_TRUE(base::WriteFile(folder_.Append(L"launcher.exe"), "launcher"));
    rc_l10n::ScopedLogCapture log;
    // Replacing is asked for, yet the earlier-generation case still shows no installation, since
    // tarvex_installation_ copies the failed read.
    const std::unique_ptr<Status> status = Compute(folder_, true);
    EXPECT_TRUE(status->valid_install_path());
    EXPECT_FALSE(status->existing_installation());
    EXPECT_FALSE(status->tarvex_installation());
    EXPECT_TRUE(status->existing_installation_traces());
    EXPECT_TRUE(status->install_log().app_id.empty());
    EXPECT_TRUE(base::StartsWith(status->install_log_parse_error(), c.error_start))
        << status->install_log_parse_error();
    // Compared whole, shown by size only.
    EXPECT_EQ(std::min(c.contents.size(), Status::kMaxFaultyTextSize),
              status->faulty_install_log_text().size());
    EXPECT_TRUE(c.contents.substr(0, Status::kMaxFaultyTextSize) == status->faulty_install_log_text());
    EXPECT_TRUE(log.Has(logging::LOGGING_VERBOSE, "Path is not an existing installation"));
  }
}

// The temporary folder is looked for only in an existing installation; when it is missing, the
// returned path stays empty.
TEST_F(StatusTest, TemporaryShortcutFolder) {
  base::FilePath folder;
  ASSERT_TRUE(GetTemporaryShortcutFolder(&folder));
  EXPECT_EQ(shell_->start_menu().Append(L"Varnu Software"), folder);
  // Looked for only in an existing installation.
  ASSERT_TRUE(base::CreateDirectory(folder));
  ASSERT_NO_FATAL_FAILURE(WriteInstallation(folder_, MakeInstallLog(folder_)));
  EXPECT_TRUE(Compute(folder_)->temporary_shortcut_folder_exists());
  ASSERT_TRUE(base::DeletePathRecursively(folder));
  EXPECT_FALSE(Compute(folder_)->temporary_shortcut_folder_exists());
  EXPECT_TRUE(Compute(folder_)->temporary_shortcut_folder().empty());
}

}  // namespace
