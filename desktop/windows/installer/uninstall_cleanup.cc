/*
 * Removes what an uninstallation leaves besides the installed files: the autoupdate task and the
 * user's profile and cache folders. Each folder must pass IsDeletableProfileFolder before it is
 * deleted recursively, with one ProtectedFolders shared between the two checks. Failures are
 * logged and do not stop the remaining steps.
 */
#include "desktop/windows/installer/uninstall_cleanup.h"

#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_step_hooks.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/transactions/protected_folders.h"

namespace {

constexpr wchar_t kAutoupdateTaskPrefix[] = L"Autoupdate ";

// Whether |folder| is |path| or a folder above it, as the file system compares names.
bool IsSameOrAbove(const base::FilePath& folder, const base::FilePath& path) {
  const std::wstring folder_key = base::FilePathCompareKey(folder.StripTrailingSeparators());
  const std::wstring path_key = base::FilePathCompareKey(path.StripTrailingSeparators());
  // Compare keys follow the file system's case rules. An empty key counts as above, so a folder
  // whose key cannot be formed is never deleted.
  if (folder_key.empty() || path_key.empty())
    return true;
  if (path_key == folder_key)
    return true;
  const std::wstring prefix = folder_key.back() == L'\\' ? folder_key : folder_key + L"\\";
  return path_key.compare(0, prefix.size(), prefix) == 0;
}

void DeleteIfAllowed(const base::FilePath& folder, const base::FilePath& install_folder,
                     ProtectedFolders* protected_folders) {
  if (!IsDeletableProfileFolder(folder, install_folder, protected_folders)) {
    LOG(ERROR) << "Not deleting " << folder.value();
    return;
  }
  if (!base::DeletePathRecursively(folder))
    LOG(ERROR) << "Could not delete all of " << folder.value();
}

}  // namespace

void DeleteAutoupdateTask(const std::string& app_id) {
  std::unique_ptr<TaskScheduler> scheduler = GetInstallerStepHooks().create_task_scheduler();
  if (!scheduler || !scheduler->Init())
    return;
  scheduler->DeleteStaleTasks();
  // The task name is the prefix plus the app id; app id "x1" gives "Autoupdate x1".
  scheduler->DeleteTask(kAutoupdateTaskPrefix + base::UTF8ToWide(app_id));
}

bool IsDeletableProfileFolder(const base::FilePath& folder, const base::FilePath& install_folder,
                              ProtectedFolders* protected_folders) {
  // A root's DirName is the root itself, so the DirName comparison rejects drive and share roots.
  return folder.IsAbsolute() && !folder.ReferencesParent() && base::DirectoryExists(folder) &&
         folder.StripTrailingSeparators().DirName() != folder.StripTrailingSeparators() &&
         !protected_folders->IsProtected(folder) && !IsSameOrAbove(folder, install_folder);
}

void DeleteUserProfile(InstallInfo* installation, const base::FilePath& install_folder) {
  base::FilePath profile;
  if (!installation->GetProfileFolder(&profile))
    return;
  LOG(INFO) << "Deleting user profile.";
  base::FilePath cache;
  installation->GetCacheFolder(profile, &cache);
  ProtectedFolders protected_folders;
  DeleteIfAllowed(profile, install_folder, &protected_folders);
  // The cache gets its own deletion only when it is a different folder and still exists, for
  // example when it lies outside the profile just deleted.
  if (!cache.empty() && base::FilePathCompareKey(cache) != base::FilePathCompareKey(profile) &&
      base::DirectoryExists(cache)) {
    DeleteIfAllowed(cache, install_folder, &protected_folders);
  }
}
