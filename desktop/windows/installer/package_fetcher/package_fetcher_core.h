#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/downloaded_program.h"
#include "desktop/windows/installer/package_fetcher/package_fetch_paths.h"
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

  // On the owner's (UI) thread: the proxy posts to it. |claimed|: the folders of |package_file|
  // (and of |suite_file| when the suite was asked for) were made new by this run; without them every
  // attempt fails, and nothing at those names is used or deleted.
  PackageFetcherCore(const base::FilePath& download_folder, const base::FilePath& package_file,
                     const Stats& root_stats, PackageFetcherUIDelegate* delegate,
                     PackageFetcherObserver* observer, const PayloadReader* payload_reader,
                     bool is_64bit, const base::FilePath& suite_file, bool claimed,
                     ClaimedFolderHolds package_holds, base::win::ScopedHandle suite_hold);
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
  // Called with each file the fetch writes once it has passed its check (or, for the archive, once
  // it is written), before it is used.
  void set_checked_file_hook_for_testing(
      base::RepeatingCallback<void(const base::FilePath&)> hook) {
    checked_file_hook_ = std::move(hook);
  }

 private:
  void FetchDownloadUrl();
  void OnDownloadUrlFetched();
  void ExtractArchive(const std::string& expected_checksum);
  void UnpackArchive(const base::FilePath& archive);
  void OnArchiveUnpacked();
  void DownloadAdditionalFile();
  void OnAdditionalFileDownloaded(const AdditionalFileRecord& record);
  // False when the file did not make it into place; the reason is logged. |held| is the checked
  // temporary file, open with read and delete access and shared with readers only.
  bool PlaceAdditionalFile(const AdditionalFileRecord& record, base::win::ScopedHandle held);
  void NextAdditionalFile();
  void OnPackageReady();
  void OnDownloadFailed(const std::string& message);
  // Logs |reason| as an error, records it, deletes the attempt's temporary files and fails.
  void FailWithReason(int status, const std::string& reason);
  void DeleteTemporaryFiles();
  // Deletes what the claimed folder |folder| holds (an earlier attempt's files), keeping the
  // folder.
  static bool EmptyFolder(const base::FilePath& folder);
  // Empties the claimed folder |folder|, lets it go and removes it.
  static void RemoveClaimedFolder(const base::FilePath& folder, base::win::ScopedHandle* hold);
  void CheckedFileHook(const base::FilePath& file);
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
  const base::FilePath work_folder_;
  // The claimed folders, held so that none can be renamed and replaced (by a link, say) while the
  // fetch lives; invalid when not claimed.
  base::win::ScopedHandle package_folder_hold_;
  base::win::ScopedHandle work_folder_hold_;
  base::win::ScopedHandle suite_folder_hold_;
  bool claimed_ = false;
  // The archive written out for unpacking, held against changes until the unpacker has it open.
  base::win::ScopedHandle held_archive_;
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
  base::RepeatingCallback<void(const base::FilePath&)> checked_file_hook_;
  base::WeakPtrFactory<PackageFetcherCore> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_CORE_H_
