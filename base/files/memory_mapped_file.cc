/*
 * Maps a whole file read-only on Windows. Initialize opens the file with read-only sharing, checks
 * that its size fits in size_t, then creates a mapping and a view and records the view's address
 * and length. CloseHandles undoes all of this and resets every field, so Initialize can run again
 * on the same object and any failure leaves it invalid.
 */
#include "base/files/memory_mapped_file.h"

#include <windows.h>

#include <cstdint>
#include <limits>

namespace base {

MemoryMappedFile::~MemoryMappedFile() { CloseHandles(); }

void MemoryMappedFile::CloseHandles() {
  if (data_)
    ::UnmapViewOfFile(data_);
  data_ = nullptr;
  length_ = 0;
  valid_ = false;
  mapping_.Close();
  file_.Close();
}

bool MemoryMappedFile::Initialize(const FilePath& path) {
  // Releases any earlier view and handles first, so calling Initialize again does not leak them.
  CloseHandles();
  file_.Set(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_.is_valid())
    return false;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file_.get(), &size)) {
    CloseHandles();
    return false;
  }
  // Where size_t is 32 bits, a file over 4 GiB cannot be viewed whole, so the call is refused with
  // ERROR_NOT_ENOUGH_MEMORY as the reported reason.
  if (static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<size_t>::max()) {
    CloseHandles();
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Windows refuses to map an empty file; it is still a readable file.
  if (size.QuadPart == 0) {
    valid_ = true;
    return true;
  }
  mapping_.Set(::CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping_.is_valid()) {
    // Saved before CloseHandles, whose own calls may overwrite the error the caller reads.
    const DWORD error = ::GetLastError();
    CloseHandles();
    ::SetLastError(error);
    return false;
  }
  data_ = static_cast<const uint8_t*>(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
  if (!data_) {
    const DWORD error = ::GetLastError();
    CloseHandles();
    ::SetLastError(error);
    return false;
  }
  length_ = static_cast<size_t>(size.QuadPart);
  valid_ = true;
  return true;
}

}  // namespace base
