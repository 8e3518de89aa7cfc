#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_OBSERVER_H_

#include <cstdint>
#include <string>

// The events of one download's requests, for the statistics. Events come from WinINet's threads and
// from the downloader's owner thread, one at a time. The base class ignores them all.
class DownloadObserver {
 public:
  DownloadObserver() = default;
  DownloadObserver(const DownloadObserver&) = delete;
  DownloadObserver& operator=(const DownloadObserver&) = delete;
  virtual ~DownloadObserver() = default;

  // A request is about to be sent; |range_start| bytes were received before it.
  virtual void OnRequestStarted(uint32_t /*range_start*/) {}
  virtual void OnServerAddress(const std::string& /*address*/) {}
  virtual void OnRedirected(const std::wstring& /*address*/) {}
  virtual void OnHeader(const std::wstring& /*name*/, const std::wstring& /*value*/) {}
  // A request completed with this WinINet error (0 when none).
  virtual void OnWininetError(uint32_t /*error*/) {}
  virtual void OnHttpStatus(uint32_t /*status*/) {}
  // A resumed request is about to be sent.
  virtual void OnRetry(int /*retry_count*/) {}
  // A request ends or is replaced by a resumed one, after |received| bytes in all.
  virtual void OnRequestFinished(uint32_t /*received*/) {}
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_DOWNLOAD_OBSERVER_H_
