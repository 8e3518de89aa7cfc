#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "desktop/windows/installer/package_fetcher/downloaded_program.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/package_server_reply.h"
#include "desktop/windows/installer/stats.h"

class PackageFetcherUIProxy;
class PayloadReader;
class WininetDownloader;

// The state of one package fetch, living on the fetch's worker thread: each attempt asks the
// package server, downloads and checks the full installer, unpacks its package into the package
// folder and fetches the additional files the server names; or, when the host carries the package,
// unpacks that. Every step is a task of the worker thread; a failure ends the attempt with a
// status, a "failure_reason" and its temporary files deleted, and the owner may start another.
class PackageFetcherCore {
 public:
  // Attempts after which Retry is refused.
  static constexpr int kMaxRestarts = 3;

  // On the owner's (UI) thread: the proxy posts to it.
  PackageFetcherCore(const base::FilePath& download_folder, const base::FilePath& package_file,
                     const Stats& root_stats, PackageFetcherUIDelegate* delegate,
                     PackageFetcherObserver* observer, const PayloadReader* payload_reader,
                     bool is_64bit, const base::FilePath& suite_file);
  PackageFetcherCore(const PackageFetcherCore&) = delete;
  PackageFetcherCore& operator=(const PackageFetcherCore&) = delete;
  // On the worker thread: stops a download in progress and deletes what the fetch made.
  ~PackageFetcherCore();

  // Begins a new attempt (worker thread).
  void Start();
  // Whether another attempt is allowed (any thread).
  bool CanRetry() const;
  // Counts a failure, records it and reports |status| (worker thread). The caller has recorded
  // the "failure_reason".
  void Fail(int status);

  const base::FilePath& package_folder() const { return package_folder_; }
  int restart_count() const;

  WininetDownloader* downloader_for_testing() { return downloader_.get(); }
  // Whether a download must carry the expected signer, in place of asking whether this program is
  // signed.
  void set_signer_check_for_testing(bool required) { signer_check_for_testing_ = required; }
  void set_program_timeout_for_testing(base::TimeDelta timeout) { program_timeout_ = timeout; }

 private:
  void FetchDownloadUrl();
  void OnDownloadUrlFetched();
  void ExtractArchive(const std::string& expected_checksum);
  void UnpackArchive(const base::FilePath& archive);
  void OnArchiveUnpacked();
  void DownloadAdditionalFile();
  void OnAdditionalFileDownloaded(const AdditionalFileRecord& record);
  // False when the file did not make it into place; the reason is logged.
  bool PlaceAdditionalFile(const AdditionalFileRecord& record);
  void NextAdditionalFile();
  void OnPackageReady();
  void OnDownloadFailed(const std::string& message);
  // Logs |reason| as an error, records it, deletes the attempt's temporary files and fails.
  void FailWithReason(int status, const std::string& reason);
  void DeleteTemporaryFiles();
  // Deletes what the package folder holds (an earlier attempt's files), keeping the folder.
  bool EmptyPackageFolder();
  void ReportStatus(int status);
  bool SignerCheckRequired() const;
  bool HostPayloadIsFullPackage() const;

  const scoped_refptr<PackageFetcherUIProxy> proxy_;
  const PayloadReader* const payload_reader_;
  mutable base::Lock lock_;
  int restart_count_ = 0;  // Guarded by lock_.
  int additional_file_tries_ = 0;
  const base::FilePath download_folder_;
  const base::FilePath package_file_;
  const base::FilePath package_folder_;
  const base::FilePath suite_file_;
  base::FilePath attempt_file_;
  std::vector<base::FilePath> attempt_files_;
  std::unique_ptr<WininetDownloader> downloader_;
  std::string reply_text_;
  std::optional<PackageServerReply> reply_;
  size_t additional_file_cursor_ = 0;
  std::vector<std::string> files_list_names_;
  const Stats root_stats_;
  Stats fetch_entry_;
  Stats additional_file_entry_;
  Stats try_entry_;
  const bool is_64bit_;
  std::optional<bool> signer_check_for_testing_;
  base::TimeDelta program_timeout_ = kDownloadedProgramTimeout;
  base::WeakPtrFactory<PackageFetcherCore> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_
