#ifndef DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_
#define DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/observer_list.h"
#include "desktop/windows/installer/install_folder_scans.h"

class Stats;
class Status;
class StatusRequest;

// The choices of one installer run, by bit index. The names are what GetSettingsFlagName gives.
enum class SettingsFlag {
  COPY_ONLY = 0,
  SINGLE_PROFILE = 1,
  LAUNCH_VARNU = 2,
  ALL_USERS_FLAG = 3,
  DEFAULT_BROWSER = 4,
  IMPORT_BROWSER_DATA = 5,
  INSTALL_ASSISTANT = 6,
  ENABLE_VARNU_STATS = 7,
  ENABLE_INSTALLER_STATS = 8,
  DESKTOP_SHORTCUT = 9,
  START_MENU_SHORTCUT = 10,
  QUICK_LAUNCH_SHORTCUT = 11,
  PINNED_SHORTCUT = 12,
  UNINSTALL_FLAG = 13,
  SILENT = 14,
  AUTOUPDATE = 15,
  DELETE_PROFILE = 16,
  REPLACE_TARVEX_INSTALLATION = 17,
};
inline constexpr int kSettingsFlagCount = 18;

// "COPY_ONLY" for bit 0 and so on; empty for any other number.
std::string GetSettingsFlagName(int bit);

// An installer switch value as a boolean: true for "yes" or "true" in any ASCII case, else whether
// the value read as a decimal integer (leading white space and a sign allowed, up to the first
// character that is not a digit; no digits read as 0) is not 0.
bool ParseBoolSwitchValue(std::wstring_view value);

// Told about changes of the Settings, on the thread that changes them.
class SettingsObserver {
 public:
  virtual ~SettingsObserver() = default;
  // A flag was set (also when it kept its value).
  virtual void OnSettingsChanged() = 0;
  virtual void OnLanguageChanged() = 0;
  // The Status of a new install folder is in place (also when the folder is not valid).
  virtual void OnPathChanged() = 0;
};

// What the system tells the Settings that a test cannot arrange for real. Members left empty use
// the system.
struct SettingsEnvironment {
  SettingsEnvironment();
  SettingsEnvironment(const SettingsEnvironment&);
  SettingsEnvironment& operator=(const SettingsEnvironment&);
  ~SettingsEnvironment();

  // IsUserAdmin.
  std::function<bool(bool use_linked_token)> is_user_admin;
  // base::PathService::Get, for the program and application data folders.
  std::function<bool(int key, base::FilePath* path)> get_path;
  // The user's own program folder (known folder UserProgramFiles, created when missing).
  std::function<bool(base::FilePath* folder)> get_user_program_files;
  // The folder of the installation that this program belongs to (uninstalling).
  std::function<base::FilePath()> get_own_installation_folder;
  // The drive scan of the stand-alone folders.
  internal::DriveProbe drive_probe;
  // A uniformly drawn integer from 0 to 99.
  std::function<int()> draw_percent;
};

// The choices of one installer run: the operation, the flags, the install language, the install
// folder (as its Status), the profile folder and the installation id. Created on the main thread
// from the process's switches, changed there through the setters until the installation starts,
// written out as switches for the backend process (ToCommandLine) and read back there.
//
// Whenever the install folder changes, its Status is computed on the worker pool and adopted on the
// main thread; observers learn of it through OnPathChanged. Only the last folder asked for is
// adopted.
class Settings {
 public:
  enum class Operation {
    NONE = 0,
    INSTALL = 1,
    UPGRADE = 2,
    UNINSTALL = 3,
    REGISTER_PROTOCOL_HANDLER = 4,
  };
  enum class Mode {
    ALL_USERS = 0,
    CURRENT_USER = 1,
    STANDALONE = 2,
  };
  // Sources of the default install folder, as a bit mask.
  static constexpr int kStandardFolder = 1;
  static constexpr int kRegistryFolder = 2;
  static constexpr int kCommandLineFolder = 4;
  static constexpr int kAllFolderSources = 7;

  // Reads the switches of the process command line and starts the Status computation of the
  // first install folder (the main thread must run a task runner, and the worker pool must exist).
  Settings(bool uninstall, bool silent, bool autoupdate, const base::FilePath& install_folder,
           bool replace_tarvex_installation, int x64);
  Settings(bool uninstall, bool silent, bool autoupdate, const base::FilePath& install_folder,
           bool replace_tarvex_installation, int x64, const SettingsEnvironment& environment);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;
  // A Status computation under way is dropped.
  ~Settings();

  void AddObserver(SettingsObserver* observer);
  void RemoveObserver(SettingsObserver* observer);

  Operation operation() const { return operation_; }
  bool GetFlag(SettingsFlag flag) const { return flags_[static_cast<size_t>(flag)]; }
  const std::wstring& language() const { return language_; }
  const base::FilePath& profile_folder() const { return profile_folder_; }
  const std::string& niuid() const { return niuid_; }
  void SetNiuid(const std::string& niuid) { niuid_ = niuid; }
  bool can_delete_profile() const { return can_delete_profile_; }
  int x64() const { return x64_; }
  const base::FilePath& registry_install_folder() const { return registry_install_folder_; }
  const std::vector<StandaloneFolderCandidate>& standalone_folders() const {
    return standalone_folders_;
  }
  // The Status of the current install folder; an empty one until the first is adopted.
  const Status& GetStatus() const { return *status_; }
  // The Status of the last folder asked for is still being computed.
  bool status_pending() const { return pending_request_ != nullptr; }
  // The folder asked for last: the one still being answered, else the status's.
  base::FilePath requested_install_folder() const;
  Mode GetMode() const;

  // Once cleared, every setter refuses and a late Status is ignored. The installation clears it when
  // it starts.
  bool changeable() const { return changeable_; }
  void SetUnchangeable() { changeable_ = false; }
  // After a failed installation the user may choose again.
  void SetChangeable() { changeable_ = true; }

  // Each returns false, changing nothing, when the settings are not changeable or the setter's own
  // rule refuses.
  bool SetFlag(SettingsFlag flag, bool value);
  // Refused for an upgrade.
  bool SetCopyOnly(bool value);
  bool SetSingleProfile(bool value);
  // Refused for an upgrade or a stand-alone installation.
  bool SetAllUsers(bool value);
  // Refused for a stand-alone installation.
  bool SetDefaultBrowser(bool value);
  bool SetInstallAssistant(bool value);
  bool SetImportBrowserData(bool value);
  bool SetEnableStats(bool value);
  bool SetEnableInstallerStats(bool value);
  // Refused unless uninstalling.
  bool SetDeleteProfile(bool value);
  // Switches between all users, current user and stand-alone; a folder that was a default follows
  // the mode.
  bool SetMode(Mode mode);

  void SetInstallFolder(const base::FilePath& folder);
  void SetLanguage(const std::wstring& language);

  // The first folder that the sources in |mask| give, in the order command line, registry,
  // standard folder; empty when none does (never a relative path).
  base::FilePath GetDefaultInstallFolder(int mask) const;
  base::FilePath ComputeDefaultInstallFolder(int mask, int x64, bool all_users, bool copy_only) const;
  // The stand-alone folders for a stand-alone installation, else the default folder.
  std::vector<base::FilePath> GetInstallFolderCandidates() const;

  // The defaults, then the switches of the process command line.
  void ReadCommandLine();
  // The switches that make a backend process take these settings (no program part). Every value is
  // an argument of its own.
  base::CommandLine ToCommandLine(bool suppress_launch) const;
  void WriteStats(const std::string& prefix, const Stats& node) const;

 private:
  bool ReadFlagSwitch(SettingsFlag flag, const char* name, const base::CommandLine& command_line);
  void SetFlagDirectly(SettingsFlag flag, bool value) { flags_[static_cast<size_t>(flag)] = value; }
  void ApplyCopyOnly(bool value);
  void ReadUninstallSwitches();
  void ChangeInstallFolder(const base::FilePath& folder);
  void OnStatusFetched(std::unique_ptr<Status> status);
  void LogStatus() const;
  void LogSettings() const;
  void NotifySettingsChanged();

  Operation operation_ = Operation::NONE;
  std::bitset<kSettingsFlagCount> flags_;
  std::wstring language_;
  std::unique_ptr<Status> status_;
  // Whether status_ describes a folder that was asked for (the first one is empty).
  bool status_adopted_ = false;
  scoped_refptr<StatusRequest> pending_request_;
  base::ObserverList<SettingsObserver> observers_;
  bool changeable_ = true;
  bool can_delete_profile_ = true;
  const base::FilePath command_line_install_folder_;
  base::FilePath registry_install_folder_;
  base::FilePath profile_folder_;
  std::vector<StandaloneFolderCandidate> standalone_folders_;
  const int x64_;
  std::string niuid_;
  SettingsEnvironment environment_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SETTINGS_H_
