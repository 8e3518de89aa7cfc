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

// P without its extension: the package folder (or, for the suite file, the suite folder).
base::FilePath FolderOfDownloadFile(const base::FilePath& download_file);
// P with "_" and |restart_count| before its extension: the file one attempt downloads into.
base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count);
// The archive written out of |attempt_file|: its extension replaced by ".7z".
base::FilePath ArchivePathFor(const base::FilePath& attempt_file);
// Where each additional file is downloaded before it is checked and moved into place.
base::FilePath AdditionalTemporaryFilePath(const base::FilePath& download_folder);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCH_PATHS_H_
