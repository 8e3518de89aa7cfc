#ifndef DESKTOP_WINDOWS_INSTALLER_CLEANUP_BATCH_H_
#define DESKTOP_WINDOWS_INSTALLER_CLEANUP_BATCH_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"

// "k.bat": the batch file that an uninstallation leaves in the install folder to remove what could
// not be deleted while the installer's processes ran. It waits, polling about once a second, until
// none of those processes is listed any more; it then deletes the files, trying again about once a
// second while one is still held (at most kCleanupBatchDeleteRounds times: a process list that the
// system cannot filter tells nothing), removes the folders that are empty by then, deepest first,
// and finally itself and the install folder.
//
// Every path lies below the install folder and is written quoted, with '%' doubled. The first line
// sets the console's code page to the one the rest is written in: the system's OEM code page when
// every path can be written in it (the command processor of every Windows reads that), else UTF-8.

inline constexpr wchar_t kCleanupBatchName[] = L"k.bat";
inline constexpr int kCleanupBatchDeleteRounds = 60;

struct CleanupBatch {
  CleanupBatch();
  CleanupBatch(const CleanupBatch&);
  CleanupBatch& operator=(const CleanupBatch&);
  ~CleanupBatch();

  // Adds a file that could not be deleted; with |with_folders| also every folder above it, up to
  // but not including the install folder. False, and nothing added, when |file| does not lie below
  // the install folder or holds a character that a batch line cannot carry.
  bool AddFile(const base::FilePath& file, bool with_folders);

  bool operator==(const CleanupBatch& other) const;

  base::FilePath install_folder;
  // The processes waited for: the backend (always), the UI process and the folder-permission
  // process (0: none).
  uint32_t backend_pid = 0;
  uint32_t initial_pid = 0;
  uint32_t permission_pid = 0;
  // In the order of their failed deletion.
  std::vector<base::FilePath> files;
  // Removed in descending order of their text, so that a folder comes before its parent.
  std::set<std::wstring> folders;
  // Whether the last line also removes the install folder (not when it is one of the shell's).
  bool remove_install_folder = true;
};

// The batch file's bytes, each line ended by a line feed: in |code_page| when every line can be
// written in it, else in UTF-8 (65001).
std::string BuildCleanupBatch(const CleanupBatch& batch, UINT code_page);

// True, with |batch| filled, only when |text| is exactly what BuildCleanupBatch makes for a batch
// of |install_folder| (in the code page that its first line names): whatever else a file of that
// name holds is refused.
bool ParseCleanupBatch(std::string_view text, const base::FilePath& install_folder,
                       CleanupBatch* batch);

// Starts |batch_file| with the command processor of the system folder (no AutoRun commands, no
// delayed expansion), without a window, in the system folder, without waiting. False when it did
// not start.
bool LaunchCleanupBatch(const base::FilePath& batch_file);

// Makes LaunchCleanupBatch call |launch| instead while it lives. For tests.
class ScopedCleanupBatchLaunchForTesting {
 public:
  explicit ScopedCleanupBatchLaunchForTesting(
      std::function<bool(const base::FilePath& batch_file)> launch);
  ScopedCleanupBatchLaunchForTesting(const ScopedCleanupBatchLaunchForTesting&) = delete;
  ScopedCleanupBatchLaunchForTesting& operator=(const ScopedCleanupBatchLaunchForTesting&) =
      delete;
  ~ScopedCleanupBatchLaunchForTesting();

 private:
  std::function<bool(const base::FilePath&)> launch_;
  const std::function<bool(const base::FilePath&)>* previous_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_CLEANUP_BATCH_H_
