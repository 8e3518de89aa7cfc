#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_

#include <windows.h>

#include <string>

#include "base/files/file_path.h"

// The files of one package fetch, all derived from its package file path P.

// |folder| \ |prefix| + "_YYYYMMDDhhmmss.exe", from the local time of the call.
base::FilePath MakeDownloadFileName(const base::FilePath& folder, const std::wstring& prefix);
// The same for a given local time.
base::FilePath MakeDownloadFileNameAt(const base::FilePath& folder, const std::wstring& prefix,
                                      const SYSTEMTIME& local_time);

// A download file name of |folder| and |prefix| that this run owns: MakeDownloadFileName, or, when
// its folder (the name without extension) exists already, the same with "-2", "-3", ... before the
// extension. The folder is created here, exclusively, so that two runs started in the same second
// never share one. When no folder can be made (the download folder is missing, say), the plain
// name is returned unclaimed and the fetch fails where it makes its folders.
base::FilePath ClaimDownloadFileName(const base::FilePath& folder, const std::wstring& prefix);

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
// P with "_" and |restart_count| before its extension: the file one attempt downloads into.
base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count);
// The archive written out of |attempt_file|: its extension replaced by ".7z".
base::FilePath ArchivePathFor(const base::FilePath& attempt_file);
// Where each additional file is downloaded before it is checked and moved into place: beside P,
// named after it (P without its extension, then "_additional_file.tmp"), so that it is this run's.
base::FilePath AdditionalTemporaryFilePath(const base::FilePath& package_file);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_
