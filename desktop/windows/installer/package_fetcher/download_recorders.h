#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_RECORDERS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_RECORDERS_H_

#include <cstdint>
#include <string>

#include "desktop/windows/installer/package_fetcher/download_observer.h"
#include "desktop/windows/installer/stats.h"

// Keeps the last WinINet error and the last HTTP status of a download's requests as the integers
// |prefix| + "wininet_error" and |prefix| + "http_status" of |node|.
class DownloadErrorRecorder : public DownloadObserver {
 public:
  DownloadErrorRecorder(const Stats& node, std::string prefix);

  void OnWininetError(uint32_t error) override;
  void OnHttpStatus(uint32_t status) override;

 private:
  const Stats node_;
  const std::string prefix_;
};

// Records a download as entries of the list |list_key| of |parent|: each request opens or fills an
// entry with its start, server address, headers, errors and end. Resumed requests write into the
// entry of the request they resume.
class DownloadChunkRecorder : public DownloadObserver {
 public:
  DownloadChunkRecorder(const Stats& parent, std::string list_key);

  void OnRequestStarted(uint32_t range_start) override;
  void OnServerAddress(const std::string& address) override;
  void OnRedirected(const std::wstring& address) override;
  void OnHeader(const std::wstring& name, const std::wstring& value) override;
  void OnWininetError(uint32_t error) override;
  void OnHttpStatus(uint32_t status) override;
  void OnRetry(int retry_count) override;
  void OnRequestFinished(uint32_t received) override;

 private:
  const Stats parent_;
  Stats chunk_;
  const std::string list_key_;
  // Counts finished requests (and repeated finishing events), not entries.
  int chunk_counter_ = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_RECORDERS_H_
