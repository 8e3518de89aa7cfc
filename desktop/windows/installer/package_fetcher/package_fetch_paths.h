#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"

// The files of one package fetch, all derived from its package file path P.

// |folder| \ |prefix| + "_YYYYMMDDhhmmss.exe", from the local time of the call.
base::FilePath MakeDownloadFileName(const base::FilePath& folder, const std::wstring& prefix);
// The same for a given local time.
base::FilePath MakeDownloadFileNameAt(const base::FilePath& folder, const std::wstring& prefix,
                                      const SYSTEMTIME& local_time);

// A download file name of |folder| and |prefix| that this run owns: MakeDownloadFileName, or, when
// its folder (the name without extension) exists already, the same with "-2", "-3", ... before the
// extension. The folder (and, with |with_work_folder|, its work folder) is created here, new, so
// that no other run or user has anything in it and nothing at its name can be a link. The download
// folder may be shared with other users, who can put folders or links at any name: when no name
// can be claimed, the result is empty, and the run must not use (let alone empty or delete) any
// folder of those names.
// |holds|, when given, takes the claimed folders, held (see base::win::OpenPlainFolder) from the
// moment they were made; without it they are let go.
struct ClaimedFolderHolds {
  base::win::ScopedHandle main;
  base::win::ScopedHandle work;  // with |with_work_folder| only
};
base::FilePath ClaimDownloadFileName(const base::FilePath& folder, const std::wstring& prefix,
                                     bool with_work_folder, ClaimedFolderHolds* holds = nullptr);

// The security of each claimed folder, handed down to all made in it: full access for this run's
// user, SYSTEM and Administrators only, and nothing from the download folder (which any user may
// have made first in a shared temporary folder, and so hand down rights of their own to what is
// made in it). Null on failure (logged).
base::win::ScopedLocalAlloc ClaimedFolderDescriptor();

// Tests: the local time that download names take, in place of the clock's, while it lives.
class ScopedDownloadNameTimeForTesting {
 public:
  explicit ScopedDownloadNameTimeForTesting(const SYSTEMTIME& local_time);
  ~ScopedDownloadNameTimeForTesting();
  ScopedDownloadNameTimeForTesting(const ScopedDownloadNameTimeForTesting&) = delete;
  ScopedDownloadNameTimeForTesting& operator=(const ScopedDownloadNameTimeForTesting&) = delete;

 private:
  const SYSTEMTIME local_time_;
};

// P without its extension: the package folder (or, for the suite file, the suite folder).
base::FilePath FolderOfDownloadFile(const base::FilePath& download_file);
// The claimed folder beside the package folder that holds the fetch's own files (downloads and the
// archive written out of one): P without its extension, then "_download".
base::FilePath WorkFolderOfDownloadFile(const base::FilePath& download_file);
// The file one attempt downloads into: in the work folder, P's name with "_" and |restart_count|
// before its extension.
base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count);
// The archive written out of |attempt_file|: its extension replaced by ".7z".
base::FilePath ArchivePathFor(const base::FilePath& attempt_file);
// Where each additional file is downloaded before it is checked and moved into place:
// "additional_file.tmp" in the work folder.
base::FilePath AdditionalTemporaryFilePath(const base::FilePath& package_file);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_
