#ifndef BASE_TEST_FULL_DISK_H_
#define BASE_TEST_FULL_DISK_H_

#include <cstdint>

#include "base/files/file_path.h"

namespace base::test {

// A small disk of the test run that fills up at once: a tmpfs that tools/full_disk.sh mounts as a
// drive of the Wine prefix and names in VN_TEST_FULL_DISK (CTest fixture "full_disk"). Tests that
// use it hold the resource lock "full_disk"; what they leave on it is removed when they end.
class ScopedFullDisk {
 public:
  ScopedFullDisk();
  ScopedFullDisk(const ScopedFullDisk&) = delete;
  ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;
  ~ScopedFullDisk();

  // Whether the drive is there (a machine that cannot mount a tmpfs has none).
  bool available() const { return !root_.empty(); }
  // An empty folder on the drive.
  const FilePath& folder() const { return folder_; }

  // Fills the drive until |bytes| stay free (with real data: a file whose length is only set takes
  // no room on a tmpfs). False when fewer are free already.
  bool LeaveFree(uint64_t bytes);
  uint64_t FreeBytes() const;

 private:
  FilePath root_;
  FilePath folder_;
  FilePath filler_;
};

}  // namespace base::test

#endif  // BASE_TEST_FULL_DISK_H_
