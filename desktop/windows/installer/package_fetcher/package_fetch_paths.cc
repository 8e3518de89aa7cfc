#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"

#include "base/strings/stringprintf.h"

base::FilePath MakeDownloadFileName(const base::FilePath& folder, const std::wstring& prefix) {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  return MakeDownloadFileNameAt(folder, prefix, now);
}

base::FilePath MakeDownloadFileNameAt(const base::FilePath& folder, const std::wstring& prefix,
                                      const SYSTEMTIME& local_time) {
  return folder.Append(prefix + base::StringPrintf(L"_%04d%02d%02d%02d%02d%02d.exe",
                                                   local_time.wYear, local_time.wMonth,
                                                   local_time.wDay, local_time.wHour,
                                                   local_time.wMinute, local_time.wSecond));
}

base::FilePath FolderOfDownloadFile(const base::FilePath& download_file) {
  return download_file.RemoveFinalExtension();
}

base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count) {
  return base::FilePath(package_file.RemoveFinalExtension().value() + L"_" +
                        std::to_wstring(restart_count) + package_file.FinalExtension());
}

base::FilePath ArchivePathFor(const base::FilePath& attempt_file) {
  return attempt_file.RemoveFinalExtension().AddExtension(L"7z");
}

base::FilePath AdditionalTemporaryFilePath(const base::FilePath& download_folder) {
  return download_folder.Append(L"additional_file.tmp");
}
