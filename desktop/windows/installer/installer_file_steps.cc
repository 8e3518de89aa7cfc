// The steps that put the package's files into the install folder and take those of earlier versions
// away.

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/firewall_rules.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"

namespace {

namespace switches = installer::switches;

// Looked for in the package folder and copied to the install folder's root, outside the version
// folder; CopyLauncher also puts it in place of the browser's executable in some cases.
constexpr wchar_t kLauncherName[] = L"launcher.exe";
constexpr wchar_t kTrackingDataName[] = L"server_tracking_data";
constexpr wchar_t kPrefOverridesName[] = L"pref_default_overrides";
constexpr wchar_t kInstallerHelperName[] = L"installer_helper.exe";
constexpr wchar_t kInstallerHelper64Name[] = L"installer_helper_64.exe";
// Below the install folder, this folder holds the logs of earlier versions, picked by the next
// pattern; RemoveInstalledFiles reads each one and removes the version it names.
constexpr wchar_t kOldStatusFolderName[] = L"old_status";
constexpr wchar_t kOldStatusPattern[] = L"*.xml.*";
// Start-menu shortcuts matching this are deleted by RemoveMessageCenterShortcuts at every run of
// RemoveInstalledFiles that finds the old_status folder.
constexpr wchar_t kMessageCenterShortcutPattern[] = L"Varnu*Message Center.lnk";
// A copy is tried this many times more after the first failure.
constexpr int kMaxCopyRetries = 5;

// Wraps a FileCopy as an Operation so that transaction_.Execute and the retry logic can run it
// like the moves and deletions.
std::unique_ptr<Operation> MakeFileCopy(const base::FilePath& source,
                                        const base::FilePath& target) {
  return std::make_unique<FileCopy>(source, target);
}

// |name| below |folder|, when it is a plain relative path that stays there.
bool JoinBelow(const base::FilePath& folder, const base::FilePath& name, base::FilePath* path) {
  // On refusal, *path is left untouched and the caller decides: RemoveOldRootFiles skips the name,
  // VersionFolderOf returns an empty path, and RemoveOldVersion either skips the file or rolls the
  // version back.
  if (!IsContainedRelativePath(name.value()))
    return false;
  *path = folder.Append(name);
  return true;
}

}  // namespace

void Installer::CopyFilesStep() {
  // Starts the chain at the first file with no failed attempts; each later call is posted by
  // CopyFile.
  StepCopyFile(kFilesList, 0, 0);
}

void Installer::CopyRootFilesStep() {
  StepCopyFile(kRootFilesList, 0, 0);
}

// Binds two continuations for CopyFile: a retry of the same index with attempt + 1, and a move to
// index + 1 with attempt reset to 0. For example, if index 2 fails twice, the calls are (2,0),
// (2,1), (2,2), and then (3,0).
void Installer::StepCopyFile(int kind, int index, int attempt) {
  const bool root = kind == kRootFilesList;
  CopyFile(index, attempt, root ? root_files_list_ : files_list_,
           base::BindOnce(&Installer::StepCopyFile, weak(), kind, index, attempt + 1),
           base::BindOnce(&Installer::StepCopyFile, weak(), kind, index + 1, 0),
           root ? &install_log_.root_files : &install_log_.files, kind);
}

void Installer::CopyFile(int index, int attempt, const std::vector<base::FilePath>& list,
                         base::OnceClosure retry, base::OnceClosure next,
                         std::vector<base::FilePath>* log_list, int kind) {
  const bool root = kind == kRootFilesList;
  // Only the root list may be empty. An empty files_list_ is not skipped: index 0 fails the range
  // check below and ends in kErrorInstallationFailed.
  if (root && index == 0 && list.empty()) {
    LOG(INFO) << "Skipping copying of root files since list is empty.";
    ScheduleNextStep();
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Invalid index " + std::to_string(index) +
                                  " passed to StepCopyFile (max: " + std::to_string(list.size()) +
                                  ")");
    // No step is scheduled after the error, so the chain of copies stops here.
    return;
  }
  const base::FilePath& name = list[static_cast<size_t>(index)];
  LOG(INFO) << "Copying " << (root ? "root " : "") << "file " << name.value();
  const base::FilePath target =
      (root ? install_folder() : installation_folder()).Append(name);
  if (!transaction_.Execute(MakeFileCopy(package_folder_.Append(name), target))) {
    // attempt counts earlier failures, so with kMaxCopyRetries at 5 a file gets six tries
    // (attempts 0 to 5) before kErrorFileCopyFailed is reported with the target path.
    if (attempt >= kMaxCopyRetries) {
      LOG(ERROR) << ReportError(kErrorFileCopyFailed, target.value(),
                                "Failed copying " + base::WideToUTF8(name.value()));
      return;
    }
    PostRetry("CopyFileW", std::move(retry));
    return;
  }
  // Names are logged only after a successful copy, so the install log lists the relative names of
  // the files that were actually placed.
  log_list->push_back(name);
  // With 3 files, indexes 0 and 1 post the next copy as a separate task and report progress, and
  // index 2 hands over to the next step instead.
  if (static_cast<size_t>(index) + 1 < list.size()) {
    NotifyStep();
    task_runner_->PostTask(base::Location("CopyFileW", __FILE__, __LINE__), std::move(next));
    return;
  }
  LOG(INFO) << "Done copying " << (root ? "root " : "") << "files";
  ScheduleNextStep();
}

void Installer::CopyLauncher(int attempt) {
  LOG(INFO) << "Installing the vital files";
  const base::FilePath source = package_folder_.Append(kLauncherName);
  const base::FilePath target = install_folder().Append(kLauncherName);
  if (!transaction_.Execute(MakeFileCopy(source, target))) {
    // Unlike the optional files below, a launcher that cannot be copied is fatal to the operation.
    if (attempt >= kMaxCopyRetries) {
      LOG(ERROR) << ReportError(kErrorFileCopyFailed, target.value(), "Failed copying the launcher");
      return;
    }
    PostRetry("CopyLauncher", base::BindOnce(&Installer::CopyLauncher, weak(), attempt + 1));
    return;
  }
  if (!BrandingConfig::IsWhiteLabeled()) {
    LOG(INFO) << "Check if the launcher should be installed as varnu.exe";
    const base::FilePath exe = install_folder().Append(base::UTF8ToWide(GetBrowserExeName()));
    const base::FilePath backup(exe.value() + L".old");
    // Shortcuts of the earlier engine generation start the browser's executable: it becomes the
    // launcher, and stays it at every later upgrade.
    if ((status().existing_installation() && status().tarvex_installation()) ||
        (base::PathExists(exe) && base::PathExists(backup))) {
      // This runs when the existing installation is of the earlier generation, or when exe and
      // exe.old both exist because an earlier upgrade already did this swap.
      LOG(INFO) << "Install the launcher as varnu.exe";
      // The browser's executable is kept as ".old" before the launcher takes its name. Both
      // changes go through transaction_ like every other step, and a failure here only logs a
      // warning.
      if (!transaction_.Execute(std::make_unique<FileMove>(exe, backup)) ||
          !transaction_.Execute(MakeFileCopy(source, exe))) {
        LOG(WARNING) << "Failed installing the launcher as varnu.exe";
      }
    }
  }
  ScheduleNextStep();
}

void Installer::CopyTrackingData(int attempt) {
  // This step is optional. A missing switch, a rejected name or a failed copy all move on to the
  // next step, and none of them reports an error.
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  if (!command_line.HasSwitch(switches::kServerTrackingData)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Tracking data installation requested";
  // Only a file of the package itself: a plain name, no folder, nothing outside.
  const base::FilePath name = command_line.GetSwitchValuePath(switches::kServerTrackingData);
  const base::FilePath source = package_folder_.Append(name);
  // Rejects any name containing a separator, any name IsContainedRelativePath refuses, a name that
  // does not exist in the package, and a name that is a folder.
  if (name.value().find_first_of(L"\\/") != std::wstring::npos ||
      !IsContainedRelativePath(name.value()) || !base::PathExists(source) ||
      base::DirectoryExists(source)) {
    LOG(WARNING) << "Tracking data path specified on command line invalid";
    ScheduleNextStep();
    return;
  }
  if (!transaction_.Execute(MakeFileCopy(source, install_folder().Append(kTrackingDataName)))) {
    if (attempt < kMaxCopyRetries) {
      PostRetry("CopyTrackingData",
                base::BindOnce(&Installer::CopyTrackingData, weak(), attempt + 1));
      return;
    }
    LOG(WARNING) << "Failed to install tracking data";
  }
  ScheduleNextStep();
}

void Installer::CopyPrefOverrides(int attempt) {
  const base::FilePath source = package_folder_.Append(kPrefOverridesName);
  if (!base::PathExists(source)) {
    ScheduleNextStep();
    return;
  }
  LOG(INFO) << "Found pref default overrides";
  std::string text;
  // The content is only checked to parse as JSON; invalid JSON is skipped with a warning rather
  // than failing the installation.
  if (!base::ReadFileToString(source, &text) || !base::JSONReader::Read(text)) {
    LOG(WARNING) << "Supplied pref default overrides is not valid JSON";
    ScheduleNextStep();
    return;
  }
  if (!transaction_.Execute(MakeFileCopy(source, install_folder().Append(kPrefOverridesName)))) {
    if (attempt < kMaxCopyRetries) {
      PostRetry("CopyPrefOverrides",
                base::BindOnce(&Installer::CopyPrefOverrides, weak(), attempt + 1));
      return;
    }
    LOG(WARNING) << "Failed to install pref default overrides";
  }
  ScheduleNextStep();
}

void Installer::CopyInstallerHelper(int attempt) {
  // Only X64 picks the 64-bit helper; every other architecture reported by OSInfo gets the 32-bit
  // one.
  const bool x64 = base::win::OSInfo::GetInstance().architecture() ==
                   base::win::WindowsArchitecture::X64;
  const base::FilePath name(x64 ? kInstallerHelper64Name : kInstallerHelperName);
  const base::FilePath source = package_folder_.Append(name);
  if (base::PathExists(source)) {
    LOG(INFO) << "Found installer helper";
    // The helper goes into the version folder and into install_log_.files, so it is removed with
    // that version's files. A package without it is skipped silently.
    if (transaction_.Execute(MakeFileCopy(source, installation_folder().Append(name)))) {
      install_log_.files.push_back(name);
    } else if (attempt < kMaxCopyRetries) {
      PostRetry("CopyInstallerHelper",
                base::BindOnce(&Installer::CopyInstallerHelper, weak(), attempt + 1));
      return;
    } else {
      LOG(WARNING) << "Failed to install the helper";
    }
  }
  ScheduleNextStep();
}

void Installer::RemoveOldRootFiles() {
  LOG(INFO) << "Removing old files from installation root";
  // Works from the existing installation's log. The outcome of each deletion is ignored, so one
  // file that cannot be deleted does not stop the others.
  for (const base::FilePath& name : status().install_log().root_files) {
    base::FilePath path;
    if (!JoinBelow(install_folder(), name, &path)) {
      LOG(ERROR) << "Not removing a root file outside the install folder: " << name.value();
      continue;
    }
    transaction_.Execute(MakeFileDeletion(path, false, install_folder()));
  }
  ScheduleNextStep();
}

void Installer::RemoveInstalledFiles() {
  LOG(INFO) << "Removing installed files.";
  const base::FilePath old_status_folder = install_folder().Append(kOldStatusFolderName);
  // Without this folder there is nothing to remove, and the message-center shortcut clean-up at
  // the end is skipped too.
  if (!base::DirectoryExists(old_status_folder)) {
    LOG(INFO) << "No old status files found.";
    ScheduleNextStep();
    return;
  }
  const bool uninstalling = settings().operation() == Settings::Operation::UNINSTALL;
  // An old log is trusted only with what an installation in this folder writes.
  const InstallLogScope scope = GetInstallLogScope(install_folder());
  std::vector<base::FilePath> status_files;
  base::FileEnumerator enumerator(old_status_folder, false, base::FileEnumerator::FILES,
                                  kOldStatusPattern);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    status_files.push_back(path);

  // The version that the log in place names is this installation's, not an old one: a copy of
  // that log (an upgrade ended after it kept one) must not take it away.
  base::FilePath current_folder;
  if (status().existing_installation())
    current_folder = VersionFolderOf(status().install_log());
  // The uninstallation deletes the logs it cannot read from "old_status" itself only: a link at
  // that name must not lead the deletions into a folder elsewhere.
  base::win::ScopedHandle kept_logs;
  if (uninstalling) {
    // A handle held on the folder, and checked to be the entry named old_status of the install
    // folder, makes the deletions below act inside that folder rather than wherever a link at its
    // path points.
    kept_logs.Set(base::win::OpenPlainFolder(old_status_folder));
    if (kept_logs.is_valid() &&
        !base::win::IsFolderEntryOf(kept_logs.get(), install_folder(), kOldStatusFolderName)) {
      kept_logs.Close();
    }
    if (!kept_logs.is_valid())
      LOG(WARNING) << old_status_folder.value() << " is no plain folder; what it holds stays";
  }
  for (const base::FilePath& path : status_files) {
    InstallLog old_log;
    InstallLogReader reader;
    // Logs are read with the scope of this install folder, so a log that does not fit it counts as
    // invalid, the same as a broken one.
    if (!reader.ReadFromFile(&old_log, path, scope)) {
      LOG(INFO) << "Found invalid old status file: " << path.value();
      // Kept for a later upgrade to try again, but none comes after the uninstallation: a cut copy
      // would keep the folder for good. A link at the name stays, and what it leads to.
      if (uninstalling) {
        // Without a valid folder handle, no deletion is attempted and the file is treated as not
        // plain.
        switch (kept_logs.is_valid()
                    ? base::win::DeletePlainFileInFolder(kept_logs.get(), path.BaseName().value())
                    : base::win::PlainFileDeletion::kNotPlain) {
          case base::win::PlainFileDeletion::kDeleted:
            break;
          case base::win::PlainFileDeletion::kNotPlain:
            LOG(WARNING) << path.value() << " is no plain file; it is left as it is";
            break;
          case base::win::PlainFileDeletion::kFailed:
            PLOG(WARNING) << "Couldn't remove " << path.value();
            break;
        }
      }
      continue;
    }
    const base::FilePath folder = VersionFolderOf(old_log);
    // When either folder is empty (no current installation, or a subfolder that escapes), the
    // comparison is skipped and the log goes to RemoveOldVersion, which rejects an escaping
    // subfolder on its own.
    if (!current_folder.empty() && !folder.empty() &&
        base::FilePathCompareKey(folder) == base::FilePathCompareKey(current_folder)) {
      LOG(INFO) << "Old status file " << path.value() << " names the installed version; dropped";
      // Only the stale copy of the log is deleted; the version folder's files stay, since they
      // belong to the current installation.
      transaction_.Execute(MakeFileDeletion(path, false, old_status_folder));
      continue;
    }
    RemoveOldVersion(old_log, path, uninstalling);
  }
  // What was there may all have been invalid.
  kept_logs.Close();
  if (uninstalling)
    ::RemoveDirectoryW(old_status_folder.value().c_str());
  RemoveMessageCenterShortcuts();
  ScheduleNextStep();
}

base::FilePath Installer::VersionFolderOf(const InstallLog& log) const {
  // An empty subfolder means a version installed straight into the install folder. An escaping one
  // yields an empty path, which callers treat as "no folder".
  if (log.subfolder.empty())
    return install_folder();
  base::FilePath folder;
  if (!JoinBelow(install_folder(), base::FilePath(log.subfolder), &folder))
    return base::FilePath();
  return folder;
}

bool Installer::RemoveOldVersion(const InstallLog& old_log, const base::FilePath& status_file,
                                 bool uninstalling) {
  base::FilePath folder;
  if (!old_log.subfolder.empty() &&
      !JoinBelow(install_folder(), base::FilePath(old_log.subfolder), &folder)) {
    LOG(INFO) << "Found invalid old status file: " << status_file.value();
    return false;
  }
  if (old_log.subfolder.empty())
    folder = install_folder();
  LOG(INFO) << "Found old status file: " << status_file.value();
  // A transaction local to this version lets a failed upgrade roll back just this version's
  // deletions before the rest are merged into transaction_.
  Transaction old_version;
  bool delete_status = true;
  for (const base::FilePath& name : old_log.files) {
    base::FilePath file;
    if (!JoinBelow(folder, name, &file)) {
      // While uninstalling, an escaping name is only skipped. While upgrading, it makes the whole
      // log untrusted, so the version is restored and its log kept.
      if (uninstalling)
        continue;
      old_version.Rollback();
      delete_status = false;
      break;
    }
    if (old_version.Execute(MakeFileDeletion(file, true, install_folder())))
      continue;
    if (!uninstalling) {
      // The version stays whole, with its log, for the next upgrade to try again.
      old_version.Rollback();
      delete_status = false;
      break;
    }
    // Held now (the uninstaller itself may run from this version): left to the clean-up batch
    // file, since no later upgrade will come for it.
    if (base::PathExists(file) && !base::DirectoryExists(file))
      uninstall_leftovers_.push_back(file);
  }
  // Firewall rules for the old version's browser executable are only touched when the user is an
  // administrator with the current token, since the argument false means the linked token is not
  // consulted.
  if (GetSystemFacts().is_user_admin(false))
    ConfigureFirewallRules(folder.Append(base::UTF8ToWide(GetBrowserExeName())), true);
  // After a rollback the log stays in place, so a later upgrade can read it and retry the same
  // version.
  if (delete_status) {
    LOG(INFO) << "Deleting " << status_file.value();
    old_version.Execute(MakeFileDeletion(status_file, false, status_file.DirName()));
  }
  // Removed for good with the rest of the operation, and brought back when it fails later.
  transaction_.Absorb(&old_version);
  return delete_status;
}

void Installer::RemoveMessageCenterShortcuts() {
  base::FilePath start_menu;
  // Without a known start-menu folder, nothing is deleted and the step goes on.
  if (!base::PathService::Get(base::DIR_START_MENU, &start_menu))
    return;
  base::FileEnumerator enumerator(start_menu, false, base::FileEnumerator::FILES,
                                  kMessageCenterShortcutPattern);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next())
    transaction_.Execute(MakeFileDeletion(path, false));
}
