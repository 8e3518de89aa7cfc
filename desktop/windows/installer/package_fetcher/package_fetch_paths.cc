/*
 * Builds every path of a package fetch from one timestamped download file name, and claims that
 * name by creating its folders new. ClaimDownloadFileName takes MakeDownloadFileName's name and
 * tries numbered variants until a folder can be made that did not exist before, optionally with a
 * work folder beside it. The other helpers only rewrite strings, so they can be called on any
 * claimed path without touching the disk. A ScopedDownloadNameTimeForTesting shares its time with
 * MakeDownloadFileName through a file-level pointer, so it must live across the calls it is meant
 * to affect.
 */
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"

#include <utility>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/temp_installer_folder.h"

namespace {

// The most numbered variants tried for one second's name.
constexpr int kMaxNameVariants = 1000;
// The work folder beside a package folder.
constexpr wchar_t kWorkFolderSuffix[] = L"_download";

// Points into the live ScopedDownloadNameTimeForTesting's own copy; null means the clock is read.
const SYSTEMTIME* g_time_for_testing = nullptr;

}  // namespace

base::win::ScopedLocalAlloc ClaimedFolderDescriptor() {
  return installer::PrivateFolderDescriptor();
}

// The time is copied into the object, so the pointer stays valid for the object's whole life
// whatever happens to the caller's SYSTEMTIME.
ScopedDownloadNameTimeForTesting::ScopedDownloadNameTimeForTesting(const SYSTEMTIME& local_time)
    : local_time_(local_time) {
  g_time_for_testing = &local_time_;
}

// Resets to the clock, not to the time of any enclosing scope of the same kind.
ScopedDownloadNameTimeForTesting::~ScopedDownloadNameTimeForTesting() {
  g_time_for_testing = nullptr;
}

// Calls within one second give the same name; ClaimDownloadFileName adds the numbered variants
// that tell them apart.
base::FilePath MakeDownloadFileName(const base::FilePath& folder, const std::wstring& prefix) {
  SYSTEMTIME now = {};
  if (g_time_for_testing)
    now = *g_time_for_testing;
  else
    ::GetLocalTime(&now);
  return MakeDownloadFileNameAt(folder, prefix, now);
}

base::FilePath ClaimDownloadFileName(const base::FilePath& folder, const std::wstring& prefix,
                                     bool with_work_folder, ClaimedFolderHolds* holds) {
  const base::FilePath plain = MakeDownloadFileName(folder, prefix);
  // For folder C:\dl, prefix "suite" and 2026-12-15 08:00:00: plain is
  // C:\dl\suite_20261215080000.exe and stem is suite_20261215080000.
  const std::wstring stem = FolderOfDownloadFile(plain).BaseName().value();
  const base::win::ScopedLocalAlloc descriptor = ClaimedFolderDescriptor();
  // Without a descriptor nothing is made, and the caller gets an empty path.
  if (!descriptor)
    return base::FilePath();
  // Each folder is made relative to the download folder as it was opened here, and held from the
  // moment it exists: nobody can put another folder in its place between its making and its use.
  const base::win::ScopedHandle download_folder(base::win::OpenPlainFolder(folder));
  if (!download_folder.is_valid()) {
    PLOG(ERROR) << "Cannot hold the download folder " << folder.value();
    return base::FilePath();
  }
  // A non-negative status counts as success, and only then is the new folder's handle kept in
  // |hold|.
  const auto make = [&](const std::wstring& name, base::win::ScopedHandle* hold) {
    HANDLE made = nullptr;
    const LONG status =
        base::win::CreateFolderInFolder(download_folder.get(), name, descriptor.get(), &made);
    if (status >= 0)
      hold->Set(made);
    return status;
  };
  LONG status = 0;
  // Variant 1 is the bare stem, then "-2" up to "-1000": a third claim in the same second gives
  // suite_20261215080000-3.
  for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
    const std::wstring name = variant == 1 ? stem : stem + L"-" + std::to_wstring(variant);
    ClaimedFolderHolds made;
    // Fails on anything at the name, a link included: a made folder is new.
    status = make(name, &made.main);
    if (status == base::win::kStatusObjectNameCollision)
      continue;
    // Any failure other than a name collision ends the search instead of trying the next variant.
    if (status < 0)
      break;
    if (with_work_folder) {
      status = make(name + kWorkFolderSuffix, &made.work);
      if (status < 0) {
        // Only what was made just now, and only while it is empty.
        made.main.Close();
        ::RemoveDirectoryW(folder.Append(name).value().c_str());
        // A work folder name in the way passes over the whole variant: with stem-4_download taken,
        // stem-4 is removed again and stem-5 is claimed.
        if (status == base::win::kStatusObjectNameCollision)
          continue;
        break;
      }
    }
    // Handles from failed variants close when |made| leaves scope; only a fully claimed variant is
    // handed out.
    if (holds)
      *holds = std::move(made);
    // The extension comes from |plain|, so the result is folder\stem-N.exe, or folder\stem.exe for
    // the first variant.
    return folder.Append(name + plain.FinalExtension());
  }
  // Reached after 1000 collisions or after the first other failure; the status shown is that of
  // the last attempt.
  LOG(ERROR) << "Could not claim a download name for " << plain.value() << " (status 0x"
             << std::hex << static_cast<unsigned long>(status) << ")";
  return base::FilePath();
}

base::FilePath MakeDownloadFileNameAt(const base::FilePath& folder, const std::wstring& prefix,
                                      const SYSTEMTIME& local_time) {
  // Each field is zero-padded, giving 14 digits: 2026-03-07 04:05:09 becomes _20260307040509.exe.
  return folder.Append(prefix + base::StringPrintf(L"_%04d%02d%02d%02d%02d%02d.exe",
                                                   local_time.wYear, local_time.wMonth,
                                                   local_time.wDay, local_time.wHour,
                                                   local_time.wMinute, local_time.wSecond));
}

base::FilePath FolderOfDownloadFile(const base::FilePath& download_file) {
  // Only the last extension goes, so a dot in a folder name such as my.downloads stays.
  return download_file.RemoveFinalExtension();
}

base::FilePath WorkFolderOfDownloadFile(const base::FilePath& download_file) {
  // The suffix is added to the string, not appended as a path part, so the work folder is a
  // sibling of the package folder rather than inside it.
  return base::FilePath(FolderOfDownloadFile(download_file).value() + kWorkFolderSuffix);
}

// With restart count 2, X.exe gives X_download\X_2.exe.
base::FilePath AttemptFilePath(const base::FilePath& package_file, int restart_count) {
  return WorkFolderOfDownloadFile(package_file)
      .Append(package_file.BaseName().RemoveFinalExtension().value() + L"_" +
              std::to_wstring(restart_count) + package_file.FinalExtension());
}

base::FilePath ArchivePathFor(const base::FilePath& attempt_file) {
  // X_2.exe becomes X_2.7z in the same folder.
  return attempt_file.RemoveFinalExtension().AddExtension(L"7z");
}

base::FilePath AdditionalTemporaryFilePath(const base::FilePath& package_file) {
  return WorkFolderOfDownloadFile(package_file).Append(L"additional_file.tmp");
}
