#ifndef LEGACY_INSTALLER_PROGRESS_OBSERVER_H_
#define LEGACY_INSTALLER_PROGRESS_OBSERVER_H_

#include <cstdint>

namespace brenlo {

// What the downloader tells about its transfer.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // The whole size, 0 when unknown.
  virtual void OnTotalSize(uint64_t total) = 0;
  // Bytes downloaded so far.
  virtual void OnProgress(uint64_t downloaded) = 0;
  virtual void OnRetry() = 0;
};

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_PROGRESS_OBSERVER_H_
