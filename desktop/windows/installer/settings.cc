/*
 * Holds the installer's choices (flags, install folder, language, profile folder) and turns them
 * into a command line for the backend process and into statistics. The constructor sets flags from
 * its arguments, reads the remembered and stand-alone folders and the language, then reads either
 * the uninstall switches or the general switches before it picks an install folder. Each change of
 * folder goes through ChangeInstallFolder, which starts a StatusRequest. OnStatusFetched adopts
 * the resulting Status, picks the operation, lays the existing installation's settings over the
 * flags and then tells the observers. Public setters do nothing while changeable_ is false. System
 * lookups go through SettingsEnvironment hooks, and WithSystemDefaults fills in the ones the
 * caller left empty.
 */
#include "desktop/windows/installer/settings.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <utility>

#include "base/base_paths.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/rand_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/stats.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/status_request.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "desktop/windows/rc_l10n_handler/language_chooser.h"

namespace {

namespace switches = installer::switches;
using Flag = SettingsFlag;

// FlagName and GetSettingsFlagName index this array by the enumerator's value, so the names must
// stay in the order of SettingsFlag.
constexpr const char* kFlagNames[kSettingsFlagCount] = {
    "COPY_ONLY",
    "SINGLE_PROFILE",
    "LAUNCH_VARNU",
    "ALL_USERS_FLAG",
    "DEFAULT_BROWSER",
    "IMPORT_BROWSER_DATA",
    "INSTALL_ASSISTANT",
    "ENABLE_VARNU_STATS",
    "ENABLE_INSTALLER_STATS",
    "DESKTOP_SHORTCUT",
    "START_MENU_SHORTCUT",
    "QUICK_LAUNCH_SHORTCUT",
    "PINNED_SHORTCUT",
    "UNINSTALL_FLAG",
    "SILENT",
    "AUTOUPDATE",
    "DELETE_PROFILE",
    "REPLACE_TARVEX_INSTALLATION",
};

// The order of the flag dump in the log.
constexpr Flag kLoggedFlags[] = {
    Flag::ALL_USERS_FLAG,        Flag::COPY_ONLY,           Flag::DEFAULT_BROWSER,
    Flag::ENABLE_INSTALLER_STATS, Flag::ENABLE_VARNU_STATS, Flag::IMPORT_BROWSER_DATA,
    Flag::LAUNCH_VARNU,          Flag::SINGLE_PROFILE,      Flag::DESKTOP_SHORTCUT,
    Flag::PINNED_SHORTCUT,       Flag::QUICK_LAUNCH_SHORTCUT, Flag::START_MENU_SHORTCUT,
};

// The shortcut flags and the switches that set them.
constexpr struct {
  Flag flag;
  const char* name;
} kShortcutSwitches[] = {
    {Flag::DESKTOP_SHORTCUT, switches::kDesktopShortcut},
    {Flag::START_MENU_SHORTCUT, switches::kStartMenuShortcut},
    {Flag::QUICK_LAUNCH_SHORTCUT, switches::kQuickLaunchShortcut},
    {Flag::PINNED_SHORTCUT, switches::kPinToTaskbar},
};

// Switches of this process that the backend gets as they are.
constexpr const char* kPassedOnSwitches[] = {switches::kInitialPid, switches::kTempFolder,
                                             switches::kComponents, switches::kVerbose};
// ToCommandLine passes these on only for an install or upgrade, and only when this process has
// them.
constexpr const char* kImportSwitches[] = {switches::kImportBookmarks, switches::kImportSession,
                                           switches::kImportTopsitesToSpeeddial};

// DEFAULT_BROWSER starts on only for the stream with this id, and only when the run is no
// autoupdate.
constexpr int kStableStreamId = 4;
// Appended to the local application data folder when the user's program files folder cannot be
// had.
constexpr wchar_t kUserProgramsFolder[] = L"Programs";
// There is no shell folder for the user's programs: it is asked for from Windows 7 on only.
constexpr int kNoShellFolder = -1;

// No range check: only enumerators are passed in.
const char* FlagName(Flag flag) {
  return kFlagNames[static_cast<int>(flag)];
}

// Gives callers a command line even when the process has none, so they need no null check. The
// empty one is made once and never freed.
const base::CommandLine& CurrentCommandLine() {
  if (const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess())
    return *command_line;
  static const base::CommandLine* const kEmpty = new base::CommandLine(base::CommandLine::NO_PROGRAM);
  return *kEmpty;
}

// Used for both switch values and log lines; ParseBoolSwitchValue reads "1" and "0" back as true
// and false.
const char* OneOrZero(bool value) {
  return value ? "1" : "0";
}

// Both name a folder, and the same one as far as case goes.
bool IsSameFolderIgnoringCase(const base::FilePath& a, const base::FilePath& b) {
  // An empty path never matches, so a folder that could not be computed is never taken for a
  // candidate.
  return !a.empty() && !b.empty() && base::FilePathCompareKey(a) == base::FilePathCompareKey(b);
}

// Rejection sampling: 2^32 is 4294967296, so without the limit the remainders 0 to 95 would each
// have 42949673 sources and 96 to 99 only 42949672. Dropping the top 96 values leaves exactly
// 42949672 for each remainder, and a redraw is needed only about once in 45 million draws.
int DrawPercent() {
  // The largest multiple of 100 that a 32-bit number can hold: no remainder is favoured.
  constexpr uint32_t kLimit = 4294967200u;
  uint32_t number = 0;
  do {
    base::RandBytes(&number, sizeof(number));
  } while (number >= kLimit);
  return static_cast<int>(number % 100);
}

// At most |max_size| bytes of the start of |text| as the statistics keep it: well-formed UTF-8, in
// which a malformed byte takes three, cut between characters.
std::string StartForStats(std::string_view text, size_t max_size) {
  // The cut can split a character. The round trip replaces the broken bytes with U+FFFD, three
  // bytes in UTF-8, so the result can grow. Example: max_size 10, nine ASCII bytes and then the
  // lead byte of a two-byte character give EF BF BD at indices 9 to 11, 12 bytes in all.
  std::string utf8 = base::WideToUTF8(base::UTF8ToWide(text.substr(0, max_size)));
  if (utf8.size() > max_size) {
    size_t end = max_size;
    // Steps back over continuation bytes (10xxxxxx) to a character's first byte. In the example,
    // utf8[10] is BF, so end goes to 9, where EF stops the loop, and resize(9) drops the whole
    // replacement character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
      --end;
    utf8.resize(end);
  }
  return utf8;
}

// Whether |value| says plainly what it means: "yes", "true", "no", "false" or a decimal number.
bool IsPlainBoolSwitchValue(std::wstring_view value) {
  // The words match only as the whole value, ignoring case; only a number may have leading
  // whitespace.
  for (const wchar_t* word : {L"yes", L"true", L"no", L"false"}) {
    if (base::EqualsCaseInsensitiveASCII(value, word))
      return true;
  }
  // An empty or all-whitespace value leaves i at npos, so it is not plain. A bare switch therefore
  // logs a warning and reads as false.
  size_t i = value.find_first_not_of(base::kWhitespaceASCIIAs16);
  if (i != std::wstring_view::npos && (value[i] == L'+' || value[i] == L'-'))
    ++i;
  // Needs at least one digit and nothing but digits up to the end: "+" alone and "12abc" are not
  // plain.
  return i < value.size() &&
         value.find_first_not_of(L"0123456789", i) == std::wstring_view::npos;
}

// The switch's value as a boolean; a value that is no plain boolean is named in the log.
bool ReadBoolSwitch(const base::CommandLine& command_line, const char* name) {
  const std::wstring value = command_line.GetSwitchValueNative(name);
  const bool result = ParseBoolSwitchValue(value);
  // Only logs; the value is still read as ParseBoolSwitchValue decides.
  if (!IsPlainBoolSwitchValue(value)) {
    LOG(WARNING) << "Switch " << name << " has no yes, no or number as its value: \"" << value
                 << "\"; read as " << OneOrZero(result);
  }
  return result;
}

// Fills each hook the caller left empty, so a test can replace some system lookups and keep the
// rest. The drive probe is judged by its get_logical_drives member and replaced whole.
SettingsEnvironment WithSystemDefaults(SettingsEnvironment environment) {
  if (!environment.is_user_admin)
    environment.is_user_admin = [](bool use_linked_token) {
      return GetSystemFacts().is_user_admin(use_linked_token);
    };
  if (!environment.get_path)
    environment.get_path = &base::PathService::Get;
  if (!environment.get_user_program_files) {
    environment.get_user_program_files = [](base::FilePath* folder) {
      // kNoShellFolder gives the lookup no older shell folder to fall back on.
      return GetKnownFolderPath(FOLDERID_UserProgramFiles, kNoShellFolder, folder, true);
    };
  }
  if (!environment.get_own_installation_folder)
    environment.get_own_installation_folder = [] { return GetInstallInfo()->GetInstallFolder(); };
  if (!environment.drive_probe.get_logical_drives)
    environment.drive_probe = internal::SystemDriveProbe();
  if (!environment.draw_percent)
    environment.draw_percent = &DrawPercent;
  return environment;
}

}  // namespace

// Returns an empty string for a bit outside 0 to kSettingsFlagCount - 1.
std::string GetSettingsFlagName(int bit) {
  if (bit < 0 || bit >= kSettingsFlagCount)
    return std::string();
  return kFlagNames[bit];
}

// Only "yes" and "true" (ignoring case), or a number whose leading digits hold a nonzero digit,
// read as true. Examples: " -007" is true, "0x1" is false ('x' ends the digits after 0), "2abc" is
// true, and "no" or "" are false.
bool ParseBoolSwitchValue(std::wstring_view value) {
  if (value.empty())
    return false;
  if (base::EqualsCaseInsensitiveASCII(value, L"yes") ||
      base::EqualsCaseInsensitiveASCII(value, L"true")) {
    return true;
  }
  size_t i = value.find_first_not_of(base::kWhitespaceASCIIAs16);
  if (i == std::wstring_view::npos)
    return false;
  if (value[i] == L'+' || value[i] == L'-')
    ++i;
  // Returns true at the first nonzero digit; digits after the first non-digit are never looked at.
  for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
    if (value[i] != L'0')
      return true;
  }
  return false;
}

SettingsEnvironment::SettingsEnvironment() = default;
SettingsEnvironment::SettingsEnvironment(const SettingsEnvironment&) = default;
SettingsEnvironment& SettingsEnvironment::operator=(const SettingsEnvironment&) = default;
SettingsEnvironment::~SettingsEnvironment() = default;

// Uses an empty environment, so WithSystemDefaults puts the system version into every hook.
Settings::Settings(bool uninstall, bool silent, bool autoupdate, const base::FilePath& install_folder,
                   bool replace_tarvex_installation, int x64)
    : Settings(uninstall, silent, autoupdate, install_folder, replace_tarvex_installation, x64,
               SettingsEnvironment()) {}

Settings::Settings(bool uninstall, bool silent, bool autoupdate, const base::FilePath& install_folder,
                   bool replace_tarvex_installation, int x64,
                   const SettingsEnvironment& environment)
    : status_(std::make_unique<Status>(replace_tarvex_installation)),
      command_line_install_folder_(install_folder),
      x64_(x64),
      environment_(WithSystemDefaults(environment)) {
  // Set directly: not affected by changeable_, not logged and no observer is told.
  SetFlagDirectly(Flag::UNINSTALL_FLAG, uninstall);
  SetFlagDirectly(Flag::SILENT, silent);
  SetFlagDirectly(Flag::AUTOUPDATE, autoupdate);
  SetFlagDirectly(Flag::REPLACE_TARVEX_INSTALLATION, replace_tarvex_installation);

  // The registry folder and the stand-alone candidates are read once here; every later default
  // folder is computed from them.
  registry_install_folder_ = ReadLastInstallPath(x64_);
  standalone_folders_ = internal::FindStandaloneInstallFolders(
      environment_.drive_probe, base::UTF8ToWide(ProductInfo::GetVisibleProductName()));

  VLOG(1) << "Obtaining system language";
  // The system language comes first; a language switch, or later the existing installation's
  // language, can replace it through SetLanguage.
  rc_l10n::GetLanguageChooser()->ChooseLanguage(&language_);
  VLOG(1) << "Initializing settings";

  const base::CommandLine& command_line = CurrentCommandLine();
  // An uninstall reads only the uninstall switches and targets the folder of this installation, so
  // no other switch or default folder applies.
  if (uninstall) {
    ReadUninstallSwitches();
    SetInstallFolder(environment_.get_own_installation_folder());
    return;
  }

  if (command_line.HasSwitch(switches::kLanguage))
    SetLanguage(command_line.GetSwitchValueNative(switches::kLanguage));
  // Must come before the folder choice, because GetDefaultInstallFolder depends on the ALL_USERS
  // and COPY_ONLY flags this sets.
  ReadCommandLine();

  // A 64-bit installation may still live in the 32-bit program folder, where an earlier
  // installation remembered it: upgrade it there rather than install beside it.
  const base::FilePath remembered = GetDefaultInstallFolder(kRegistryFolder);
  // Checked only for a 64-bit run (x64_ == 1) with no folder switch, when the remembered folder
  // lies under the 32-bit program files folder.
  base::FilePath program_files_x86;
  if (x64_ == 1 && command_line_install_folder_.empty() &&
      environment_.get_path(base::DIR_PROGRAM_FILESX86, &program_files_x86) &&
      program_files_x86.IsParent(remembered)) {
    // This Status is filled at once rather than through a request, and is adopted directly only
    // when it finds an installation there.
    auto status = std::make_unique<Status>(GetFlag(Flag::REPLACE_TARVEX_INSTALLATION));
    status->Initialize(remembered);
    if (status->existing_installation()) {
      OnStatusFetched(std::move(status));
      return;
    }
    // No installation there: the remembered folder is skipped, and the standard default for the
    // current flags is used.
    SetInstallFolder(GetDefaultInstallFolder(kStandardFolder));
    return;
  }
  // The folder switch wins, then the registry folder, then the standard folder for the mode.
  SetInstallFolder(GetDefaultInstallFolder(kAllFolderSources));
}

Settings::~Settings() {
  VLOG(1) << "Destroying settings";
  // The pending request holds a callback bound to this object without a reference; it is cancelled
  // here as the object goes away.
  if (pending_request_)
    pending_request_->Cancel();
}

void Settings::AddObserver(SettingsObserver* observer) {
  observers_.AddObserver(observer);
}

void Settings::RemoveObserver(SettingsObserver* observer) {
  observers_.RemoveObserver(observer);
}

// COPY_ONLY is checked first because OnStatusFetched can set ALL_USERS from an install log after
// ApplyCopyOnly has set copy-only.
Settings::Mode Settings::GetMode() const {
  if (GetFlag(Flag::COPY_ONLY))
    return Mode::STANDALONE;
  return GetFlag(Flag::ALL_USERS_FLAG) ? Mode::ALL_USERS : Mode::CURRENT_USER;
}

void Settings::NotifySettingsChanged() {
  for (SettingsObserver& observer : observers_)
    observer.OnSettingsChanged();
}

// The common path of the public setters: refused while not changeable; on success it logs and
// tells every observer.
bool Settings::SetFlag(Flag flag, bool value) {
  if (!changeable_)
    return false;
  SetFlagDirectly(flag, value);
  VLOG(1) << FlagName(flag) << " set to: " << OneOrZero(value);
  NotifySettingsChanged();
  return true;
}

// Refused during an upgrade. ApplyCopyOnly also clears or restores the flags that depend on
// copy-only.
bool Settings::SetCopyOnly(bool value) {
  if (!changeable_ || operation_ == Operation::UPGRADE)
    return false;
  ApplyCopyOnly(value);
  LOG(INFO) << FlagName(Flag::COPY_ONLY) << " set to: " << OneOrZero(value);
  NotifySettingsChanged();
  return true;
}

bool Settings::SetSingleProfile(bool value) {
  // During an upgrade the short-circuit refuses without logging or telling observers.
  return operation_ != Operation::UPGRADE && SetFlag(Flag::SINGLE_PROFILE, value);
}

bool Settings::SetAllUsers(bool value) {
  // All-users cannot be switched on or off while copy-only is set.
  return operation_ != Operation::UPGRADE && !GetFlag(Flag::COPY_ONLY) &&
         SetFlag(Flag::ALL_USERS_FLAG, value);
}

bool Settings::SetDefaultBrowser(bool value) {
  return !GetFlag(Flag::COPY_ONLY) && SetFlag(Flag::DEFAULT_BROWSER, value);
}

bool Settings::SetInstallAssistant(bool value) {
  return !GetFlag(Flag::COPY_ONLY) && SetFlag(Flag::INSTALL_ASSISTANT, value);
}

bool Settings::SetImportBrowserData(bool value) {
  return SetFlag(Flag::IMPORT_BROWSER_DATA, value);
}

bool Settings::SetEnableStats(bool value) {
  return SetFlag(Flag::ENABLE_VARNU_STATS, value);
}

bool Settings::SetEnableInstallerStats(bool value) {
  return SetFlag(Flag::ENABLE_INSTALLER_STATS, value);
}

bool Settings::SetDeleteProfile(bool value) {
  // Accepted only in an uninstall run.
  return GetFlag(Flag::UNINSTALL_FLAG) && SetFlag(Flag::DELETE_PROFILE, value);
}

bool Settings::SetMode(Mode mode) {
  if (!changeable_)
    return false;
  VLOG(2) << "Changing Settings using SetMode";
  // A single-profile switch on the command line keeps the user's choice through mode changes.
  const bool adjust_single_profile = !CurrentCommandLine().HasSwitch(switches::kSingleProfile);
  // The folder asked for last, whose Status may still be on its way: the adopted one may be a
  // default that the user has just typed over.
  const base::FilePath folder =
      pending_request_ ? pending_request_->install_folder() : status_->install_folder();
  // Computed with the flags of the old mode, before the switch below changes them. If the folder
  // is one of that mode's defaults, it is moved to the new mode's default afterwards. Example:
  // moving from stand-alone to all users while the first stand-alone candidate is in use moves the
  // folder to the registry or program files folder.
  bool was_candidate = false;
  for (const base::FilePath& candidate : GetInstallFolderCandidates())
    was_candidate = was_candidate || IsSameFolderIgnoringCase(folder, candidate);

  bool result = false;
  switch (mode) {
    case Mode::ALL_USERS:
    case Mode::CURRENT_USER:
      // Its result is not used; during an upgrade it is refused, like SetCopyOnly.
      if (adjust_single_profile)
        SetSingleProfile(false);
      // SetCopyOnly(false) restores the shortcut flags from their switches. The mode counts as set
      // only if both calls succeed.
      if (SetCopyOnly(false))
        result = SetAllUsers(mode == Mode::ALL_USERS);
      break;
    case Mode::STANDALONE:
      if (adjust_single_profile)
        SetSingleProfile(true);
      result = SetCopyOnly(true);
      break;
  }
  // A folder that the user did not type follows the mode.
  if (was_candidate)
    ChangeInstallFolder(GetDefaultInstallFolder(kStandardFolder | kRegistryFolder));
  // The folder may have been moved to the new default even when result is false, because
  // was_candidate is checked apart from the mode change.
  return result;
}

// The folder of a request still in flight comes before the adopted one, so callers see the latest
// choice.
base::FilePath Settings::requested_install_folder() const {
  return pending_request_ ? pending_request_->install_folder() : status_->install_folder();
}

// Silently ignored while not changeable.
void Settings::SetInstallFolder(const base::FilePath& folder) {
  if (changeable_)
    ChangeInstallFolder(folder);
}

// Compared with language_ as the chooser last adjusted it. Observers get OnLanguageChanged, not
// OnSettingsChanged.
void Settings::SetLanguage(const std::wstring& language) {
  if (!changeable_ || language == language_)
    return;
  language_ = language;
  VLOG(1) << "Attempt setting install_language_ to: " << language_;
  rc_l10n::GetLanguageChooser()->ChooseLanguage(&language_);
  LOG(INFO) << "Actual install_language_ set: " << language_;
  for (SettingsObserver& observer : observers_)
    observer.OnLanguageChanged();
}

// Uses the current flags, so the result follows every mode change.
base::FilePath Settings::GetDefaultInstallFolder(int mask) const {
  return ComputeDefaultInstallFolder(mask, x64_, GetFlag(Flag::ALL_USERS_FLAG),
                                     GetFlag(Flag::COPY_ONLY));
}

// Looks in this order: the folder switch, the registry folder (never for copy-only), then the
// standard folder for the mode. Example: mask kStandardFolder | kRegistryFolder, no registry
// folder, all users and x64 == 1 gives the 64-bit program files folder plus the product name.
base::FilePath Settings::ComputeDefaultInstallFolder(int mask, int x64, bool all_users,
                                                     bool copy_only) const {
  VLOG(2) << "Retrieving default installation folder path";
  VLOG(2) << " - Using command line: " << ((mask & kCommandLineFolder) != 0);
  VLOG(2) << " - Using the registry: " << ((mask & kRegistryFolder) != 0);
  VLOG(2) << " - Using the standard folder: " << ((mask & kStandardFolder) != 0);

  if ((mask & kCommandLineFolder) && !command_line_install_folder_.empty())
    return command_line_install_folder_;
  VLOG(2) << "Default install folder: not from command line";

  // Skipping the registry is logged only when copy-only or the mask rules it out; an empty
  // registry folder falls through without a log line.
  if (!copy_only && (mask & kRegistryFolder)) {
    if (!registry_install_folder_.empty())
      return registry_install_folder_;
  } else {
    VLOG(2) << "Default install folder: not from registry";
  }

  // Without the standard-folder bit, the result is empty.
  if (!(mask & kStandardFolder))
    return base::FilePath();
  const std::wstring name = base::UTF8ToWide(ProductInfo::GetVisibleProductName());

  // A folder that cannot be had gives no default at all: a bare product name would be a path
  // relative to wherever the installer happens to run.
  if (all_users) {
    VLOG(2) << "Default install folder: for all users";
    base::FilePath program_files;
    // Any x64 value other than 1 takes the 32-bit program files folder.
    if (!environment_.get_path(x64 == 1 ? base::DIR_PROGRAM_FILES6432 : base::DIR_PROGRAM_FILESX86,
                                &program_files) ||
        !program_files.IsAbsolute()) {
      LOG(ERROR) << "No program files folder for the default install folder";
      return base::FilePath();
    }
    return program_files.Append(name);
  }

  // Stand-alone uses the first candidate that FindStandaloneInstallFolders returned, or nothing if
  // it found none.
  if (copy_only) {
    VLOG(2) << "Default install folder: for all standalone";
    return standalone_folders_.empty() ? base::FilePath() : standalone_folders_.front().path;
  }

  VLOG(2) << "Default install folder: for current user";
  // The user's program files folder is asked for only on Windows 7 or later; an earlier version,
  // or a failed or relative answer, falls through to the local application data folder.
  if (base::win::GetVersion() >= base::win::Version::WIN7) {
    base::FilePath user_programs;
    if (environment_.get_user_program_files(&user_programs) && user_programs.IsAbsolute())
      return user_programs.Append(name);
    // Where the user's program folder is unless moved.
    LOG(WARNING) << "No user program files folder; using the local application data folder";
  }
  base::FilePath local_app_data;
  if (!environment_.get_path(base::DIR_LOCAL_APP_DATA, &local_app_data) ||
      !local_app_data.IsAbsolute()) {
    LOG(ERROR) << "No local application data folder for the default install folder";
    return base::FilePath();
  }
  return local_app_data.Append(kUserProgramsFolder).Append(name);
}

std::vector<base::FilePath> Settings::GetInstallFolderCandidates() const {
  std::vector<base::FilePath> candidates;
  // Stand-alone offers every candidate. Otherwise there is one default, and the folder switch is
  // never a candidate, so in SetMode a folder given by switch follows the mode only if it equals a
  // default.
  if (GetFlag(Flag::COPY_ONLY)) {
    for (const StandaloneFolderCandidate& candidate : standalone_folders_)
      candidates.push_back(candidate.path);
  } else {
    const base::FilePath folder = GetDefaultInstallFolder(kStandardFolder | kRegistryFolder);
    if (!folder.empty())
      candidates.push_back(folder);
  }
  return candidates;
}

// Returns whether the switch is present, not its value; callers use this to try a second switch or
// to carry a value over to a related flag.
bool Settings::ReadFlagSwitch(Flag flag, const char* name, const base::CommandLine& command_line) {
  if (!command_line.HasSwitch(name))
    return false;
  SetFlagDirectly(flag, ReadBoolSwitch(command_line, name));
  return true;
}

void Settings::ApplyCopyOnly(bool value) {
  if (!changeable_)
    return;
  SetFlagDirectly(Flag::COPY_ONLY, value);
  // Turning copy-only on clears the flags a stand-alone installation does not use.
  if (value) {
    for (Flag flag : {Flag::ALL_USERS_FLAG, Flag::DEFAULT_BROWSER, Flag::DESKTOP_SHORTCUT,
                      Flag::START_MENU_SHORTCUT, Flag::QUICK_LAUNCH_SHORTCUT,
                      Flag::PINNED_SHORTCUT, Flag::INSTALL_ASSISTANT}) {
      SetFlagDirectly(flag, false);
    }
    return;
  }
  // Turning it off turns each shortcut flag back on unless its switch is present, in which case
  // the switch's value wins. ALL_USERS, DEFAULT_BROWSER and INSTALL_ASSISTANT are not restored
  // here.
  const base::CommandLine& command_line = CurrentCommandLine();
  for (const auto& shortcut : kShortcutSwitches) {
    if (!ReadFlagSwitch(shortcut.flag, shortcut.name, command_line))
      SetFlagDirectly(shortcut.flag, true);
  }
}

// Sets every flag to its default and then applies the switches. OnStatusFetched calls it again, so
// choices made in the window are reset before an existing installation's settings are laid over
// them.
void Settings::ReadCommandLine() {
  if (!changeable_)
    return;
  VLOG(1) << "Settings from command line";
  const base::CommandLine& command_line = CurrentCommandLine();

  // Asks with the linked token except in silent runs.
  SetFlagDirectly(Flag::ALL_USERS_FLAG, environment_.is_user_admin(!GetFlag(Flag::SILENT)));
  SetFlagDirectly(Flag::COPY_ONLY, false);
  SetFlagDirectly(Flag::LAUNCH_VARNU, true);
  SetFlagDirectly(Flag::DEFAULT_BROWSER,
                  ProductInfo::GetStreamId() == kStableStreamId && !GetFlag(Flag::AUTOUPDATE));
  SetFlagDirectly(Flag::IMPORT_BROWSER_DATA, true);
  SetFlagDirectly(Flag::ENABLE_INSTALLER_STATS, true);
  SetFlagDirectly(Flag::ENABLE_VARNU_STATS, true);
  SetFlagDirectly(Flag::SINGLE_PROFILE, false);
  SetFlagDirectly(Flag::DESKTOP_SHORTCUT, true);
  SetFlagDirectly(Flag::START_MENU_SHORTCUT, true);
  SetFlagDirectly(Flag::PINNED_SHORTCUT, true);

  // kLaunchBrowser is read only when kLaunchVarnu is absent.
  if (!ReadFlagSwitch(Flag::LAUNCH_VARNU, switches::kLaunchVarnu, command_line))
    ReadFlagSwitch(Flag::LAUNCH_VARNU, switches::kLaunchBrowser, command_line);

  ReadFlagSwitch(Flag::COPY_ONLY, switches::kCopyOnly, command_line);
  // With copy-only off, this also turns QUICK_LAUNCH_SHORTCUT on, since the defaults above leave
  // it unset, unless its switch says otherwise.
  ApplyCopyOnly(GetFlag(Flag::COPY_ONLY));

  ReadFlagSwitch(Flag::IMPORT_BROWSER_DATA, switches::kImportBrowserData, command_line);
  // A product-stats switch alone sets both flags. An installer-stats switch then wins for its own
  // flag: --enable-stats=0 gives 0 and 0, and adding --enable-installer-stats=1 gives 0 and 1.
  if (ReadFlagSwitch(Flag::ENABLE_VARNU_STATS, switches::kEnableStats, command_line))
    SetFlagDirectly(Flag::ENABLE_INSTALLER_STATS, GetFlag(Flag::ENABLE_VARNU_STATS));
  ReadFlagSwitch(Flag::ENABLE_INSTALLER_STATS, switches::kEnableInstallerStats, command_line);

  // In copy-only the all-users, default-browser and shortcut switches are ignored, so those flags
  // stay cleared.
  if (!GetFlag(Flag::COPY_ONLY)) {
    ReadFlagSwitch(Flag::ALL_USERS_FLAG, switches::kAllUsers, command_line);
    ReadFlagSwitch(Flag::DEFAULT_BROWSER, switches::kSetDefaultBrowser, command_line);
    for (const auto& shortcut : kShortcutSwitches)
      ReadFlagSwitch(shortcut.flag, shortcut.name, command_line);
  } else {
    SetFlagDirectly(Flag::SINGLE_PROFILE, true);
  }
  // The single-profile switch wins over both defaults: false normally, true in copy-only.
  ReadFlagSwitch(Flag::SINGLE_PROFILE, switches::kSingleProfile, command_line);

  if (command_line.HasSwitch(switches::kProfileFolder))
    profile_folder_ = command_line.GetSwitchValuePath(switches::kProfileFolder);
  // Presence alone turns it on. It goes through SetFlag, so observers are told, and it is refused
  // in copy-only.
  if (command_line.HasSwitch(switches::kInstallAssistant))
    SetInstallAssistant(true);
  if (command_line.HasSwitch(switches::kNiuid))
    niuid_ = base::WideToUTF8(command_line.GetSwitchValueNative(switches::kNiuid));

  LogSettings();
}

void Settings::ReadUninstallSwitches() {
  const base::CommandLine& command_line = CurrentCommandLine();
  // SetDeleteProfile needs UNINSTALL_FLAG, which the constructor has already set. A run without
  // the backend switch also clears can_delete_profile_ when IsStreamRegisteredTwice reports true.
  SetDeleteProfile(command_line.HasSwitch(switches::kDeleteUserProfile) &&
                   ReadBoolSwitch(command_line, switches::kDeleteUserProfile));
  // The backend was told by the window whether to delete the profile.
  if (!command_line.HasSwitch(switches::kBackend) && IsStreamRegisteredTwice())
    can_delete_profile_ = false;
}

void Settings::ChangeInstallFolder(const base::FilePath& folder) {
  VLOG(1) << "Setting install folder to: " << folder.value();
  // The paths are compared exactly, with case. Before the first Status is adopted, every folder
  // starts a request, even the one in status_.
  if (pending_request_ ? pending_request_->install_folder() == folder
                       : status_adopted_ && status_->install_folder() == folder) {
    return;
  }
  // Only the last folder asked for is adopted.
  if (pending_request_)
    pending_request_->Cancel();
  // Bound without a reference; the destructor and the next call both cancel the request held here.
  pending_request_ = base::MakeRefCounted<StatusRequest>(
      folder, GetFlag(Flag::REPLACE_TARVEX_INSTALLATION),
      base::BindOnce(&Settings::OnStatusFetched, base::Unretained(this)));
  FetchStatus(pending_request_);
}

void Settings::OnStatusFetched(std::unique_ptr<Status> status) {
  if (!changeable_)
    return;
  // Adopting clears the pending request. Setting operation_ to NONE first means that, if the
  // folder is rejected below, ToCommandLine adds no install or uninstall switches.
  pending_request_ = nullptr;
  status_ = std::move(status);
  status_adopted_ = true;
  const Operation old_operation = operation_;
  operation_ = Operation::NONE;
  LOG(INFO) << "Install folder set: " << status_->install_folder().value();

  const bool uninstall = GetFlag(Flag::UNINSTALL_FLAG);
  // An uninstall needs an existing installation in the folder; otherwise, as with an invalid path,
  // observers are told and the flags are left as they were.
  if (!status_->valid_install_path() || (uninstall && !status_->existing_installation())) {
    VLOG(1) << "Invalid install folder";
    for (SettingsObserver& observer : observers_)
      observer.OnPathChanged();
    return;
  }
  LogStatus();

  const base::CommandLine& command_line = CurrentCommandLine();
  const bool existing = status_->existing_installation();
  // Resets flags to defaults and switches when the new folder holds an installation, or when the
  // last one did. Moving from an upgrade to an empty folder thus drops the old installation's
  // settings before INSTALL is chosen.
  if (existing || old_operation == Operation::UPGRADE)
    ReadCommandLine();

  // Uninstall first; then an existing installation gives protocol-handler registration when that
  // switch is present, or an upgrade otherwise; an empty folder gives an install.
  if (uninstall)
    operation_ = Operation::UNINSTALL;
  else if (existing && command_line.HasSwitch(switches::kRegisterAsProtocolHandler))
    operation_ = Operation::REGISTER_PROTOCOL_HANDLER;
  else if (existing)
    operation_ = Operation::UPGRADE;
  else
    operation_ = Operation::INSTALL;
  LOG(INFO) << "Operation: " << static_cast<int>(operation_);

  // The settings of an existing or earlier-generation installation take over, but a switch on the
  // command line still wins for the shortcuts, pinning, import and stats.
  if (existing || status_->tarvex_installation()) {
    VLOG(1) << "Using settings from existing installation";
    const InstallLog& log = status_->install_log();
    ApplyCopyOnly(log.copy_only);
    SetFlagDirectly(Flag::ALL_USERS_FLAG, log.all_users);
    // Only 1 counts as single-profile; 0 and -1 read as false here.
    SetFlagDirectly(Flag::SINGLE_PROFILE, status_->single_profile() == 1);
    const struct {
      Flag flag;
      const char* name;
      bool exists;
    } kShortcuts[] = {
        {Flag::DESKTOP_SHORTCUT, switches::kDesktopShortcut, status_->desktop_shortcut_exists()},
        {Flag::START_MENU_SHORTCUT, switches::kStartMenuShortcut,
         status_->start_menu_shortcut_exists()},
        {Flag::QUICK_LAUNCH_SHORTCUT, switches::kQuickLaunchShortcut,
         status_->quick_launch_shortcut_exists()},
    };
    for (const auto& shortcut : kShortcuts) {
      if (!command_line.HasSwitch(shortcut.name))
        SetFlagDirectly(shortcut.flag, shortcut.exists);
    }
    // Pinned unless an autoupdate finds no pinned shortcut: an autoupdate keeps an unpinned
    // installation unpinned, while an interactive run pins it.
    if (!command_line.HasSwitch(switches::kPinToTaskbar)) {
      SetFlagDirectly(Flag::PINNED_SHORTCUT,
                      !(status_->pinned_shortcut_paths().empty() && GetFlag(Flag::AUTOUPDATE)));
    }
    if (!command_line.HasSwitch(switches::kImportBrowserData))
      SetFlagDirectly(Flag::IMPORT_BROWSER_DATA, status_->import_browser_data() != 0);
    // Installer stats follow product stats only when neither switch is present. With kEnableStats
    // present, ReadCommandLine has already tied the two flags.
    if (!command_line.HasSwitch(switches::kEnableStats)) {
      SetFlagDirectly(Flag::ENABLE_VARNU_STATS, status_->enable_stats() != 0);
      if (!command_line.HasSwitch(switches::kEnableInstallerStats))
        SetFlagDirectly(Flag::ENABLE_INSTALLER_STATS, GetFlag(Flag::ENABLE_VARNU_STATS));
    }
    const bool replace_tarvex = GetFlag(Flag::REPLACE_TARVEX_INSTALLATION);
    // An autoupdate over an earlier-generation installation that is not being replaced always
    // launches.
    if (GetFlag(Flag::AUTOUPDATE) && status_->tarvex_installation() && !replace_tarvex)
      SetFlagDirectly(Flag::LAUNCH_VARNU, true);
    // Stays the default browser when the earlier-generation installation handled HTTP and is being
    // replaced or autoupdated.
    if ((replace_tarvex || GetFlag(Flag::AUTOUPDATE)) && status_->tarvex_installation() &&
        status_->is_http_handler()) {
      SetFlagDirectly(Flag::DEFAULT_BROWSER, true);
    }
  } else if (!uninstall && !command_line.HasSwitch(switches::kSingleProfile)) {
    // For a new folder with no single-profile switch, -1 makes single-profile follow copy-only;
    // otherwise only 1 means true.
    SetFlagDirectly(Flag::SINGLE_PROFILE, status_->single_profile() == -1
                                              ? GetFlag(Flag::COPY_ONLY)
                                              : status_->single_profile() == 1);
  }
  LogSettings();

  // The installation's language wins unless a language switch is given; in an uninstall it always
  // wins. Observers get OnLanguageChanged before OnPathChanged.
  if (!status_->language().empty() && (uninstall || !command_line.HasSwitch(switches::kLanguage)))
    SetLanguage(status_->language());

  for (SettingsObserver& observer : observers_)
    observer.OnPathChanged();
}

void Settings::LogStatus() const {
  // Returns early so the pinned-path list is not built when nothing would be logged.
  if (!VLOG_IS_ON(1))
    return;
  const Status& s = *status_;
  std::wstring pins;
  for (const base::FilePath& pin : s.pinned_shortcut_paths())
    pins += (pins.empty() ? L"" : L", ") + pin.value();
  VLOG(1) << "desktop_shortcut_exists: " << s.desktop_shortcut_exists();
  VLOG(1) << "start_menu_shortcut_exists: " << s.start_menu_shortcut_exists();
  VLOG(1) << "quick_launch_shortcut_exists: " << s.quick_launch_shortcut_exists();
  VLOG(1) << "temporary_shortcut_folder_exists: " << s.temporary_shortcut_folder_exists();
  VLOG(1) << "has_write_access: " << s.has_write_access();
  VLOG(1) << "pinned_shortcut_paths: " << pins;
  VLOG(1) << "recreate_desktop_shortcut: " << s.recreate_desktop_shortcut();
  VLOG(1) << "recreate_start_menu_shortcut: " << s.recreate_start_menu_shortcut();
  VLOG(1) << "recreate_quick_launch_shortcut: " << s.recreate_quick_launch_shortcut();
  VLOG(1) << "recreate_pinned_shortcut: " << s.recreate_pinned_shortcut();
  VLOG(1) << "is_http_handler: " << s.is_http_handler();
  VLOG(1) << "import_browser_data: " << s.import_browser_data();
  VLOG(1) << "enable_stats: " << s.enable_stats();
  VLOG(1) << "language: " << s.language();
  VLOG(1) << "welcome_url: " << s.welcome_url();
  VLOG(1) << "tracking_data: " << s.tracking_data();
  VLOG(1) << "single_profile: " << s.single_profile();
  VLOG(1) << "old_product_type: " << s.old_product_type();
  VLOG(1) << "profile_path: " << s.profile_path().value();
  VLOG(1) << "temporary_shortcut_folder: " << s.temporary_shortcut_folder().value();
  VLOG(1) << "valid_parent folder: " << s.valid_parent_folder().value();
  VLOG(1) << "valid_install_path: " << s.valid_install_path();
  VLOG(1) << "existing_installation: " << s.existing_installation();
  VLOG(1) << "tarvex_installation: " << s.tarvex_installation();
  VLOG(1) << "existing_installation_traces: " << s.existing_installation_traces();
}

void Settings::LogSettings() const {
  // Only the flags in kLoggedFlags, in that order.
  for (Flag flag : kLoggedFlags)
    VLOG(1) << FlagName(flag) << ": " << OneOrZero(GetFlag(flag));
  VLOG(1) << "language: " << language_;
}

base::CommandLine Settings::ToCommandLine(bool suppress_launch) const {
  const base::CommandLine& current = CurrentCommandLine();
  // Has no program; the caller supplies it.
  base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  command_line.AppendSwitch(switches::kBackend);
  if (GetFlag(Flag::SILENT))
    command_line.AppendSwitch(switches::kSilent);
  for (const char* name : kPassedOnSwitches) {
    if (current.HasSwitch(name))
      command_line.AppendSwitchNative(name, current.GetSwitchValueNative(name));
  }

  // Only an install or upgrade gets the settings; any other operation gets only the switches
  // above, or the uninstall switches below.
  if (operation_ == Operation::INSTALL || operation_ == Operation::UPGRADE) {
    const bool install = operation_ == Operation::INSTALL;
    const bool copy_only = GetFlag(Flag::COPY_ONLY);
    command_line.AppendSwitch(switches::kInstall);
    if (GetFlag(Flag::AUTOUPDATE))
      command_line.AppendSwitch(switches::kAutoupdate);
    command_line.AppendSwitchASCII(switches::kImportBrowserData,
                                   OneOrZero(GetFlag(Flag::IMPORT_BROWSER_DATA)));
    command_line.AppendSwitchASCII(switches::kEnableStats, OneOrZero(GetFlag(Flag::ENABLE_VARNU_STATS)));
    command_line.AppendSwitchASCII(switches::kEnableInstallerStats,
                                   OneOrZero(GetFlag(Flag::ENABLE_INSTALLER_STATS)));
    // Every flag is written as "1" or "0", which ParseBoolSwitchValue reads back. suppress_launch
    // forces launch off.
    command_line.AppendSwitchASCII(switches::kLaunchVarnu,
                                   OneOrZero(!suppress_launch && GetFlag(Flag::LAUNCH_VARNU)));
    command_line.AppendSwitchPath(switches::kInstallFolder, status_->install_folder());
    // The profile folder and niuid are passed even when empty.
    command_line.AppendSwitchPath(switches::kProfileFolder, profile_folder_);
    command_line.AppendSwitchNative(switches::kNiuid, base::UTF8ToWide(niuid_));
    if (!language_.empty())
      command_line.AppendSwitchNative(switches::kLanguage, language_);
    // Single-profile, copy-only and all-users are sent for a fresh install only, never for an
    // upgrade.
    if (install) {
      command_line.AppendSwitchASCII(switches::kSingleProfile, OneOrZero(GetFlag(Flag::SINGLE_PROFILE)));
      command_line.AppendSwitchASCII(switches::kCopyOnly, OneOrZero(copy_only));
    }
    // Copy-only leaves out the default-browser and shortcut switches, which ApplyCopyOnly has
    // cleared.
    if (!copy_only) {
      if (install)
        command_line.AppendSwitchASCII(switches::kAllUsers, OneOrZero(GetFlag(Flag::ALL_USERS_FLAG)));
      command_line.AppendSwitchASCII(switches::kSetDefaultBrowser,
                                     OneOrZero(GetFlag(Flag::DEFAULT_BROWSER)));
      command_line.AppendSwitchASCII(switches::kStartMenuShortcut,
                                     OneOrZero(GetFlag(Flag::START_MENU_SHORTCUT)));
      command_line.AppendSwitchASCII(switches::kDesktopShortcut,
                                     OneOrZero(GetFlag(Flag::DESKTOP_SHORTCUT)));
      command_line.AppendSwitchASCII(switches::kQuickLaunchShortcut,
                                     OneOrZero(GetFlag(Flag::QUICK_LAUNCH_SHORTCUT)));
      command_line.AppendSwitchASCII(switches::kPinToTaskbar, OneOrZero(GetFlag(Flag::PINNED_SHORTCUT)));
    }
    // Also for a stand-alone installation: without it the backend would not count an installation
    // of the earlier generation as one, and install where the window upgrades.
    if (GetFlag(Flag::REPLACE_TARVEX_INSTALLATION))
      command_line.AppendSwitch(switches::kReplaceTarvexInstallation);
    // Passed on with this process's raw value.
    if (current.HasSwitch(switches::kServerTrackingData)) {
      command_line.AppendSwitchNative(switches::kServerTrackingData,
                                      current.GetSwitchValueNative(switches::kServerTrackingData));
    }
    AppendFeatureSwitches(&command_line);
    for (const char* name : kImportSwitches) {
      if (current.HasSwitch(name))
        command_line.AppendSwitchNative(name, current.GetSwitchValueNative(name));
    }
  } else if (operation_ == Operation::UNINSTALL) {
    command_line.AppendSwitch(switches::kUninstall);
    command_line.AppendSwitchASCII(switches::kDeleteUserProfile,
                                   OneOrZero(GetFlag(Flag::DELETE_PROFILE)));
  }
  VLOG(1) << "Settings as command line: " << command_line.GetCommandLineString();
  return command_line;
}

void Settings::WriteStats(const std::string& prefix, const Stats& node) const {
  LOG(INFO) << "Writing setting stats with prefix " << prefix;
  // The installation_* keys and the other prefixed keys carry |prefix|; autoupdate, build_arch and
  // the xml_status_* keys do not.
  const char* mode = "invalid";
  switch (GetMode()) {
    case Mode::ALL_USERS: mode = "all_users"; break;
    case Mode::CURRENT_USER: mode = "current_user"; break;
    case Mode::STANDALONE: mode = "standalone"; break;
  }
  node.SetString(prefix + "installation_mode", mode);
  const char* operation = "invalid";
  // NONE and REGISTER_PROTOCOL_HANDLER are reported as "invalid".
  switch (operation_) {
    case Operation::INSTALL: operation = "installing"; break;
    case Operation::UPGRADE: operation = "upgrading"; break;
    case Operation::UNINSTALL: operation = "uninstalling"; break;
    default: break;
  }
  node.SetString(prefix + "installation_operation", operation);
  node.SetInteger("autoupdate", GetFlag(Flag::AUTOUPDATE));
  node.SetInteger(prefix + "make_default", GetFlag(Flag::DEFAULT_BROWSER));
  // Compared only with the standard folder, not the registry folder, ignoring case; an empty
  // default gives 0.
  node.SetInteger(prefix + "using_default_installation_folder",
                  IsSameFolderIgnoringCase(GetDefaultInstallFolder(kStandardFolder),
                                           status_->install_folder()));
  // Judged by internal::NeedsElevationFor from admin rights (asked without the linked token),
  // all-users and write access to the folder.
  node.SetInteger(prefix + "using_privileged_installation_folder",
                  internal::NeedsElevationFor(environment_.is_user_admin(false),
                                              GetFlag(Flag::ALL_USERS_FLAG),
                                              status_->has_write_access()));
  // Any nonzero x64_ is reported as X64 here.
  node.SetString("build_arch", x64_ ? "X64" : "X86");

  const std::string& parse_error = status_->install_log_parse_error();
  // Removed when empty, so a node written before does not keep an old error.
  if (parse_error.empty())
    node.Remove("xml_status_parse_error");
  else
    node.SetString("xml_status_parse_error", parse_error);
  // A broken log is sent from one run in a hundred only, and never more than its start.
  const std::string& faulty_text = status_->faulty_install_log_text();
  // draw_percent() is 0 in about one run in a hundred, and StartForStats keeps at most
  // Status::kMaxFaultyTextSize bytes of the text.
  if (!faulty_text.empty() && environment_.draw_percent() == 0) {
    node.SetString("xml_status_faulty_file",
                   StartForStats(faulty_text, Status::kMaxFaultyTextSize));
  } else {
    node.Remove("xml_status_faulty_file");
  }
}
