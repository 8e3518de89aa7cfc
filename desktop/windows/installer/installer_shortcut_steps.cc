// The shortcut steps of the installer. Every shortcut of an installation is a copy of one master
// shortcut, built in the package folder, pinned to the taskbar from there when asked for, and
// copied into each wanted folder; the install log records where the copies went, so that upgrades
// and the uninstallation find them again.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "base/win/shortcut.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_step_hooks.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/shortcut_utils.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"

namespace {

using Flag = SettingsFlag;

constexpr wchar_t kLauncherName[] = L"launcher.exe";
constexpr wchar_t kShortcutExtension[] = L".lnk";
constexpr wchar_t kAppUserModelIdPrefix[] = L"VarnuSoftware.VarnuWebBrowser.";
// Below the roaming application data, where the shell keeps each user's quick launch.
constexpr wchar_t kQuickLaunchFolder[] = L"Microsoft\\Internet Explorer\\Quick Launch";

// A folder that gets a copy of the master shortcut, and the field of the install log that records
// the copy.
struct ShortcutDestination {
  base::FilePath folder;
  base::FilePath* log_slot;
};

// What the shortcut helpers work with, from the Installer.
struct ShortcutContext {
  base::FilePath package_folder;
  base::FilePath install_folder;
  std::string app_id;
  Transaction* transaction;
  InstallLog* install_log;
};

enum class ShortcutKind { kDesktop, kStartMenu, kQuickLaunch };

base::FilePath GetShortcutFolder(ShortcutKind kind, bool all_users) {
  base::FilePath folder;
  bool found = false;
  switch (kind) {
    case ShortcutKind::kDesktop:
      found = base::PathService::Get(all_users ? base::DIR_COMMON_DESKTOP : base::DIR_USER_DESKTOP,
                                     &folder);
      break;
    case ShortcutKind::kStartMenu:
      found = base::PathService::Get(
          all_users ? base::DIR_COMMON_START_MENU : base::DIR_START_MENU, &folder);
      break;
    case ShortcutKind::kQuickLaunch:
      // Quick launch belongs to the user also in an installation for all users.
      found = base::PathService::Get(base::DIR_ROAMING_APP_DATA, &folder);
      if (found)
        folder = folder.Append(kQuickLaunchFolder);
      break;
  }
  if (!found) {
    LOG(ERROR) << "Cannot find the folder of a shortcut";
    return base::FilePath();
  }
  return folder;
}

// The visible product name, with " " and the major version when asked for, the branding's suffix
// and ".lnk".
std::wstring GetShortcutName(bool with_version) {
  std::wstring name = base::UTF8ToWide(ProductInfo::GetVisibleProductName());
  if (with_version)
    name += L" " + std::to_wstring(ProductInfo::GetMajorVersion());
  return name + base::UTF8ToWide(BrandingConfig::GetShortcutSuffix()) + kShortcutExtension;
}

// Builds the master shortcut at a path of the package folder, replacing what was there; undone by
// taking the new shortcut away (and, through the preparatory deletion, bringing the old file back).
class MasterShortcutCreation : public Operation {
 public:
  MasterShortcutCreation(const base::FilePath& path, const base::win::ShortcutProperties& properties)
      : path_(path), properties_(properties) {}

  bool Execute(Transaction* sub_operations) override {
    if (base::PathExists(path_) && !sub_operations->Execute(MakeFileDeletion(path_, false)))
      return false;
    attempted_ = true;
    return base::win::CreateOrUpdateShortcutLink(path_, properties_);
  }

  void Rollback() override {
    if (attempted_)
      base::DeleteFile(path_);
  }

 private:
  const base::FilePath path_;
  const base::win::ShortcutProperties properties_;
  bool attempted_ = false;
};

// The master shortcut held open for reading only while it is pinned and copied, so that nobody can
// change or replace it in the meantime: the package folder may be one that the user can write while
// an elevated installer puts the copies where every user finds them.
class HeldShortcut {
 public:
  // Holds |path| and checks that it is the shortcut this installation made: a plain file leading to
  // |target| without arguments.
  bool HoldAndCheck(const base::FilePath& path, const base::FilePath& target) {
    file_.Set(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_.is_valid() || !::GetFileInformationByHandle(file_.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return false;
    }
    BY_HANDLE_FILE_INFORMATION target_info;
    const bool target_known = GetFileInformation(target, &target_info);
    std::wstring arguments;
    return ShortcutPointsTo(path, target, target_known ? &target_info : nullptr) &&
           base::win::ResolveShortcut(path, nullptr, &arguments) && arguments.empty();
  }

 private:
  base::win::ScopedHandle file_;
};

bool CreateMasterShortcut(const std::vector<ShortcutDestination>& destinations, bool pin,
                          bool* use_version, const base::FilePath& target,
                          const ShortcutContext& context) {
  if (!*use_version) {
    const std::wstring plain_name = GetShortcutName(false);
    for (const ShortcutDestination& destination : destinations) {
      const base::FilePath existing = destination.folder.Append(plain_name);
      // One that this installation would make, leading to its own launcher, was left by a run into
      // this folder that ended before its install log was in place: it is replaced and recorded,
      // so that the uninstallation takes it away.
      if (base::PathExists(existing) && !HeldShortcut().HoldAndCheck(existing, target)) {
        LOG(INFO) << "Using version in shortcut name to avoid collision";
        *use_version = true;
        break;
      }
    }
  }
  const std::wstring name = GetShortcutName(*use_version);
  LOG(INFO) << "Using shortcut name " << name;
  LOG(INFO) << "Creating master shortcut";

  const base::FilePath master = context.package_folder.Append(name);
  LOG(INFO) << "Creating master shortcut at " << master;
  base::win::ShortcutProperties properties;
  properties.target = target;
  properties.working_dir = context.install_folder;
  properties.app_id = kAppUserModelIdPrefix + base::UTF8ToWide(context.app_id);
  HeldShortcut held;
  if (!context.transaction->Execute(std::make_unique<MasterShortcutCreation>(master, properties)) ||
      !held.HoldAndCheck(master, target)) {
    LOG(ERROR) << "Failed to create shortcut at " << master;
    return false;
  }

  if (pin) {
    LOG(INFO) << "Pinning master shortcut";
    if (GetInstallerStepHooks().pin_to_taskbar(context.package_folder, master))
      context.install_log->pinned = true;
    else
      LOG(ERROR) << "Failed pinning " << master;
  }

  for (const ShortcutDestination& destination : destinations) {
    const base::FilePath copy = destination.folder.Append(name);
    if (context.transaction->Execute(std::make_unique<FileCopy>(master, copy)))
      *destination.log_slot = copy;
  }
  return true;
}

void UnpinShortcuts(const std::vector<base::FilePath>& shortcuts, Transaction* transaction) {
  for (const base::FilePath& shortcut : shortcuts) {
    LOG(INFO) << "Unpinning shortcut " << shortcut;
    const bool unpinned = GetInstallerStepHooks().unpin_from_taskbar(shortcut);
    LOG(INFO) << "Unpinning " << (unpinned ? "successful" : "failed");
    transaction->Execute(MakeFileDeletion(shortcut, false));
  }
}

// The file name of |path| without its extension.
std::wstring Stem(const base::FilePath& path) {
  return path.BaseName().RemoveExtension().value();
}

// Whether |a| and |b| are one file on disk (the same name in another case, a short name): a move
// from one to the other would take the file away as the target it replaces.
bool IsSameExistingFile(const base::FilePath& a, const base::FilePath& b) {
  BY_HANDLE_FILE_INFORMATION a_info;
  BY_HANDLE_FILE_INFORMATION b_info;
  return GetFileInformation(a, &a_info) && GetFileInformation(b, &b_info) &&
         IsSameFile(a_info, b_info);
}

}  // namespace

void Installer::InstallShortcuts() {
  if (settings().GetFlag(Flag::COPY_ONLY)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Installing shortcuts";
  const bool all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);
  const struct {
    Flag flag;
    ShortcutKind kind;
    const char* where;
    base::FilePath* slot;
  } kKinds[] = {
      {Flag::DESKTOP_SHORTCUT, ShortcutKind::kDesktop,
       all_users ? "on common desktop" : "on user desktop", &install_log_.desktop_shortcut},
      {Flag::START_MENU_SHORTCUT, ShortcutKind::kStartMenu,
       all_users ? "in common start menu" : "in user start menu", &install_log_.start_menu_shortcut},
      {Flag::QUICK_LAUNCH_SHORTCUT, ShortcutKind::kQuickLaunch, "in user quick launch",
       &install_log_.quick_launch_shortcut},
  };
  std::vector<ShortcutDestination> destinations;
  for (const auto& kind : kKinds) {
    if (!settings().GetFlag(kind.flag))
      continue;
    LOG(INFO) << "Preparing  to set up shortcut " << kind.where;
    const base::FilePath folder = GetShortcutFolder(kind.kind, all_users);
    if (!folder.empty())
      destinations.push_back({folder, kind.slot});
  }
  bool use_version = false;
  CreateMasterShortcut(destinations, settings().GetFlag(Flag::PINNED_SHORTCUT), &use_version,
                       install_folder().Append(kLauncherName),
                       {package_folder_, install_folder(), install_log_.app_id, &transaction_,
                        &install_log_});
  ScheduleNextStep();
}

void Installer::UpdateShortcuts() {
  if (settings().GetFlag(Flag::COPY_ONLY)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Updating shortcuts";
  const InstallLog& old_log = status().install_log();
  const bool all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);

  // Names with the major version stay so; names of another product name or suffix are renamed.
  bool use_version = false;
  bool rename = false;
  const std::wstring plain_stem = Stem(base::FilePath(GetShortcutName(false)));
  for (const base::FilePath* old_path :
       {&old_log.desktop_shortcut, &old_log.start_menu_shortcut, &old_log.quick_launch_shortcut}) {
    if (old_path->empty())
      continue;
    const std::wstring without_extension = old_path->RemoveExtension().value();
    if (!without_extension.empty() && without_extension.back() >= L'0' &&
        without_extension.back() <= L'9') {
      use_version = true;
      rename = true;
      break;
    }
    if (!rename && !base::EqualsCaseInsensitiveASCII(Stem(*old_path), plain_stem))
      rename = true;
  }
  LOG(INFO) << (use_version ? "Using" : "Not using") << " shortcut names with version number";
  if (rename)
    LOG(INFO) << "Shortcuts needs to be renamed";

  const struct {
    const char* heading;
    ShortcutKind kind;
    bool present;
    bool wanted;
    bool recreate;
    const base::FilePath& old_path;
    base::FilePath* slot;
  } kKinds[] = {
      {"Handling desktop shortcut:", ShortcutKind::kDesktop, status().desktop_shortcut_exists(),
       settings().GetFlag(Flag::DESKTOP_SHORTCUT), status().recreate_desktop_shortcut(),
       old_log.desktop_shortcut, &install_log_.desktop_shortcut},
      {"Handling start menu shortcut:", ShortcutKind::kStartMenu,
       status().start_menu_shortcut_exists(), settings().GetFlag(Flag::START_MENU_SHORTCUT),
       status().recreate_start_menu_shortcut(), old_log.start_menu_shortcut,
       &install_log_.start_menu_shortcut},
      {"Handling quick launch shortcut:", ShortcutKind::kQuickLaunch,
       status().quick_launch_shortcut_exists(), settings().GetFlag(Flag::QUICK_LAUNCH_SHORTCUT),
       status().recreate_quick_launch_shortcut(), old_log.quick_launch_shortcut,
       &install_log_.quick_launch_shortcut},
  };
  std::vector<ShortcutDestination> destinations;
  for (const auto& kind : kKinds) {
    LOG(INFO) << kind.heading;
    const base::FilePath folder = GetShortcutFolder(kind.kind, all_users);
    if (kind.present && kind.wanted && kind.recreate) {
      LOG(INFO) << "Recreating shortcut";
      transaction_.Execute(MakeFileDeletion(kind.old_path, false));
      if (!folder.empty())
        destinations.push_back({folder, kind.slot});
    } else if (kind.present && kind.wanted && rename) {
      LOG(INFO) << "Moving shortcut";
      const base::FilePath renamed = folder.Append(GetShortcutName(use_version));
      // A shortcut of the same version's name (a reinstallation, or the one shortcut of the
      // current name beside another of an old one) has its name already.
      if (!folder.empty() && IsSameExistingFile(kind.old_path, renamed)) {
        LOG(INFO) << "The shortcut has its name already";
        *kind.slot = kind.old_path;
        continue;
      }
      const bool moved = !folder.empty() &&
                         transaction_.Execute(std::make_unique<FileMove>(kind.old_path, renamed));
      *kind.slot = moved ? renamed : kind.old_path;
    } else if (kind.present && kind.wanted) {
      *kind.slot = kind.old_path;
    } else if (kind.present) {
      LOG(INFO) << "Removing shortcut";
      transaction_.Execute(MakeFileDeletion(kind.old_path, false));
    } else if (kind.wanted) {
      LOG(INFO) << "Preparing to add shortcut";
      if (!folder.empty())
        destinations.push_back({folder, kind.slot});
    }
  }

  LOG(INFO) << "Handling pinned shortcut:";
  const std::vector<base::FilePath>& pins = status().pinned_shortcut_paths();
  const bool pin_wanted = settings().GetFlag(Flag::PINNED_SHORTCUT);
  bool pin = false;
  if (pins.empty()) {
    pin = pin_wanted;
  } else if (!pin_wanted) {
    LOG(INFO) << "Unpinning existing shortcuts";
    UnpinShortcuts(pins, &transaction_);
  } else if (status().recreate_pinned_shortcut()) {
    LOG(INFO) << "Unpinning existing shortcuts (with repin)";
    UnpinShortcuts(pins, &transaction_);
    pin = true;
  } else if (rename) {
    // The existing pin stays.
    install_log_.pinned = true;
  }
  // An update in the background never changes the user's taskbar.
  if (settings().GetFlag(Flag::AUTOUPDATE))
    pin = false;

  CreateMasterShortcut(destinations, pin, &use_version, install_folder().Append(kLauncherName),
                       {package_folder_, install_folder(), install_log_.app_id, &transaction_,
                        &install_log_});
  ScheduleNextStep();
}

void Installer::RemoveShortcuts() {
  LOG(INFO) << "Removing shortctus.";
  if (!status().pinned_shortcut_paths().empty()) {
    LOG(INFO) << "Unpinning shortcuts";
    UnpinShortcuts(status().pinned_shortcut_paths(), &transaction_);
  }
  const InstallLog& old_log = status().install_log();
  const struct {
    bool present;
    const char* message;
    const base::FilePath& path;
  } kKinds[] = {
      {status().desktop_shortcut_exists(), "Removing desktop shortcut.", old_log.desktop_shortcut},
      {status().start_menu_shortcut_exists(), "Removing start menu shortcut.",
       old_log.start_menu_shortcut},
      {status().quick_launch_shortcut_exists(), "Removing quick launch shortcut.",
       old_log.quick_launch_shortcut},
  };
  for (const auto& kind : kKinds) {
    if (!kind.present)
      continue;
    LOG(INFO) << kind.message;
    transaction_.Execute(MakeFileDeletion(kind.path, false));
  }
  if (status().temporary_shortcut_folder_exists()) {
    LOG(INFO) << "Removing temporary shortcut folder.";
    transaction_.Execute(MakeFileDeletion(status().temporary_shortcut_folder(), false));
  }
  ScheduleNextStep();
}
