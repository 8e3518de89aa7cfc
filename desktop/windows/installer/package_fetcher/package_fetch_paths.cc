#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/temp_installer_folder.h"

namespace {

// The most numbered variants tried for one second's name.
constexpr int kMaxNameVariants = 1000;

const SYSTEMTIME* g_time_for_testing = nullptr;

}  // namespace

base::win::ScopedLocalAlloc ClaimedFolderDescriptor() {
  return installer::PrivateFolderDescriptor();
}

ScopedDownloadNameTimeForTesting::ScopedDownloadNameTimeForTesting(const SYSTEMTIME& local_time)
    : local_time_(local_time) {
  g_time_for_testing = &local_time_;
}

ScopedDownloadNameTimeForTesting::~ScopedDownloadNameTimeForTesting() {
  g_time_for_testing = nullptr;
}

base::FilePath MakeDownloadFileName(const base::FilePath& folder, const std::wstring& prefix) {
  SYSTEMTIME now = {};
  if (g_time_for_testing)
    now = *g_time_for_testing;
  else
    ::GetLocalTime(&now);
  return MakeDownloadFileNameAt(folder, prefix, now);
}

base::FilePath ClaimDownloadFileName(const base::FilePath& folder, const std::wstring& prefix,
                                     bool with_work_folder) {
  const base::FilePath plain = MakeDownloadFileName(folder, prefix);
  const std::wstring stem = FolderOfDownloadFile(plain).value();
  const base::win::ScopedLocalAlloc descriptor = ClaimedFolderDescriptor();
  if (!descriptor)
    return base::FilePath();
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
    const base::FilePath file(
        (variant == 1 ? stem : stem + L"-" + std::to_wstring(variant)) + plain.FinalExtension());
    const base::FilePath main_folder = FolderOfDownloadFile(file);
    // CreateDirectoryW fails on anything at the name, a link included: a made folder is new.
    if (!::CreateDirectoryW(main_folder.value().c_str(), &attributes)) {
      if (::GetLastError() != ERROR_ALREADY_EXISTS)
        break;
      continue;
    }
    if (!with_work_folder ||
        ::CreateDirectoryW(WorkFolderOfDownloadFile(file).value().c_str(), &attributes)) {
      return file;
    }
    const DWORD error = ::GetLastError();
    // Only what was made just now, and only while it is empty.
    ::RemoveDirectoryW(main_folder.value().c_str());
    if (error != ERROR_ALREADY_EXISTS)
      break;
  }
  PLOG(ERROR) << "Could not claim a download name for " << plain.value();
  return base::FilePath();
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

base::FilePath WorkFolderOfDownloadFile(const base::FilePath& download_file) {
  return base::FilePath(FolderOfDownloadFile(download_file).value() + L"_download");
}

base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count) {
  return WorkFolderOfDownloadFile(package_file)
      .Append(package_file.BaseName().RemoveFinalExtension().value() + L"_" +
              std::to_wstring(restart_count) + package_file.FinalExtension());
}

base::FilePath ArchivePathFor(const base::FilePath& attempt_file) {
  return attempt_file.RemoveFinalExtension().AddExtension(L"7z");
}

base::FilePath AdditionalTemporaryFilePath(const base::FilePath& package_file) {
  return WorkFolderOfDownloadFile(package_file).Append(L"additional_file.tmp");
}
