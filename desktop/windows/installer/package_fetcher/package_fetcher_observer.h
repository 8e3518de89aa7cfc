#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_

// What the owner of a package fetch hears of it: progress, stalls and status changes. During a
// download the total is the reply's length and the current value the bytes received; during
// unpacking the total is the number of archive entries and the current value the index of the entry
// being extracted.
class PackageFetcherObserver {
 public:
  virtual ~PackageFetcherObserver() = default;
  virtual void SetTotalProgress(int total) = 0;
  virtual void SetCurrentProgress(int current) = 0;
  virtual void NotifyStalled() = 0;
  // |status| is a PackageFetcherStatus.
  virtual void NotifyStatusChanged(int status) = 0;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_FETCHER_OBSERVER_H_
