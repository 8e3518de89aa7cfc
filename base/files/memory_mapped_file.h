#ifndef BASE_FILES_MEMORY_MAPPED_FILE_H_
#define BASE_FILES_MEMORY_MAPPED_FILE_H_

#include <cstddef>
#include <cstdint>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

namespace base {

// A read-only view of a whole file, kept while the object lives. The file stays open with read
// sharing only, so nobody changes it under the view.
class MemoryMappedFile {
 public:
  MemoryMappedFile() = default;
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  // False (the Windows error left in GetLastError) when the file cannot be opened or mapped, or is
  // too large for the address space. An empty file maps as valid with length 0 and no data.
  bool Initialize(const FilePath& path);

  bool IsValid() const { return valid_; }
  const uint8_t* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  void CloseHandles();

  win::ScopedHandle file_;
  win::ScopedHandle mapping_;
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
  bool valid_ = false;
};

}  // namespace base

#endif  // BASE_FILES_MEMORY_MAPPED_FILE_H_
