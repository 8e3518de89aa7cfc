#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"
#include "base/threading/thread.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/stats.h"

class PackageFetcherCore;
class PayloadReader;

// The statistics name of a PackageFetcherStatus: "package_ready" and the three failures; "invalid"
// for any other value.
std::string PackageFetcherStatusName(int status);

// Obtains the browser package for an installation, on a worker thread of its own, for an owner on
// the UI thread that hears only statuses and progress, on that thread. Nothing is fetched before
// Start. The package folder lives as long as the fetcher. The download folder may be one that
// other users can add to: the fetcher claims new folders of its own in it (the package folder, a
// work folder for its downloads and the suite folder), writes only into those, and when it cannot
// claim them every attempt fails without touching anything there.
class PackageFetcher {
 public:
  // On the UI thread. |delegate| is required, |observer| may be null; both must outlive the
  // fetcher. |payload_reader| is the host program's (its payload may be the package itself).
  PackageFetcher(const base::FilePath& download_folder, const Stats& root_stats,
                 PackageFetcherUIDelegate* delegate, PackageFetcherObserver* observer,
                 const PayloadReader* payload_reader, bool is_64bit, bool with_suite);
  PackageFetcher(const PackageFetcher&) = delete;
  PackageFetcher& operator=(const PackageFetcher&) = delete;
  // Stops the fetch and deletes every file it made, the package folder among them.
  ~PackageFetcher();

  // Starts an attempt; again after the fetch gave up, to start over.
  void Start();
  // Starts another attempt after a failure status, unless three attempts failed already.
  bool Retry();

  // Empty when no name could be claimed.
  const base::FilePath& package_file_path() const { return package_file_path_; }
  // Empty without the suite (or when no name could be claimed for it).
  const base::FilePath& suite_file_path() const { return suite_file_path_; }
  // Where the package is unpacked; empty when no name could be claimed.
  base::FilePath package_folder() const;
  base::FilePath suite_folder() const;

  // To be set up before Start.
  PackageFetcherCore* core_for_testing() { return core_.get(); }

 private:
  // Taken by the core once it is made.
  ClaimedFolderHolds package_holds_;
  ClaimedFolderHolds suite_holds_;
  const base::FilePath package_file_path_;
  const base::FilePath suite_file_path_;
  std::unique_ptr<PackageFetcherCore> core_;
  base::Thread worker_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_H_
