/*
 * Runs a package fetch on a worker thread of its own, while its public methods are called from the
 * owning thread. The constructor claims the package name, and with |with_suite| a suite name, then
 * hands the paths and folder handles to a PackageFetcherCore, which does the work. Start and Retry
 * post the core's Start to the worker. Destruction posts the core's deletion to the worker and
 * then stops the thread.
 */
#include "desktop/windows/installer/package_fetcher/package_fetcher.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_core.h"

namespace {

// The package name is claimed with a work folder; the suite name is claimed without one.
constexpr wchar_t kPackageFilePrefix[] = L"varnu_installer";
constexpr wchar_t kSuiteFilePrefix[] = L"suite";
constexpr char kWorkerThreadName[] = "Package fetcher worker";

}  // namespace

std::string PackageFetcherStatusName(int status) {
  switch (status) {
    case PACKAGE_READY:
      return "package_ready";
    case INITIALIZATION_FAILED:
      return "initialization_failed";
    case DOWNLOAD_FAILED:
      return "download_failed";
    case UNPACKING_FAILED:
      return "unpacking_failed";
    default:
      // Any value outside the four statuses above gives "invalid".
      return "invalid";
  }
}

PackageFetcher::PackageFetcher(const base::FilePath& download_folder, const Stats& root_stats,
                               PackageFetcherUIDelegate* delegate,
                               PackageFetcherObserver* observer,
                               const PayloadReader* payload_reader, bool is_64bit,
                               bool with_suite)
    : package_file_path_(ClaimDownloadFileName(download_folder, kPackageFilePrefix,
                                               /*with_work_folder=*/true, &package_holds_)),
      suite_file_path_(with_suite ? ClaimDownloadFileName(download_folder, kSuiteFilePrefix,
                                                          /*with_work_folder=*/false, &suite_holds_)
                                  : base::FilePath()),
      worker_(kWorkerThreadName) {
  CHECK(delegate) << "a package fetcher needs a UI delegate";
  // A failed claim does not stop construction: the core gets claimed as false, set when the
  // package claim failed or when a requested suite claim failed.
  const bool claimed = !package_file_path_.empty() && (!with_suite || !suite_file_path_.empty());
  core_ = std::make_unique<PackageFetcherCore>(
      download_folder, package_file_path_, root_stats, delegate, observer, payload_reader,
      is_64bit, suite_file_path_, claimed, std::move(package_holds_), std::move(suite_holds_.main));
  // The process ends if the worker cannot start, because every later call depends on it.
  CHECK(worker_.Start()) << "cannot start the " << kWorkerThreadName;
}

PackageFetcher::~PackageFetcher() {
  // The deletion is queued behind every task already posted, so the core is not deleted while a
  // Start is running on the worker.
  worker_.task_runner()->DeleteSoon(base::Location("~PackageFetcher", __FILE__, __LINE__),
                                    std::move(core_));
  worker_.Stop();
}

void PackageFetcher::Start() {
  worker_.task_runner()->PostTask(
      base::Location("Start", __FILE__, __LINE__),
      base::BindOnce(&PackageFetcherCore::Start, base::Unretained(core_.get())));
}

bool PackageFetcher::Retry() {
  // When the core refuses, nothing is posted and the caller gets false; a retry reuses the core's
  // Start.
  if (!core_->CanRetry())
    return false;
  LOG(INFO) << "Retrying a fetch attempt";
  worker_.task_runner()->PostTask(
      base::Location("Retry", __FILE__, __LINE__),
      base::BindOnce(&PackageFetcherCore::Start, base::Unretained(core_.get())));
  return true;
}

base::FilePath PackageFetcher::package_folder() const {
  // Empty when the claim failed, rather than a folder derived from an empty path.
  return package_file_path_.empty() ? base::FilePath() : FolderOfDownloadFile(package_file_path_);
}

base::FilePath PackageFetcher::suite_folder() const {
  return suite_file_path_.empty() ? base::FilePath() : FolderOfDownloadFile(suite_file_path_);
}
