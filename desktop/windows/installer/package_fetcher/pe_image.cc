#include "desktop/windows/installer/package_fetcher/pe_image.h"

#include <cstring>

namespace {

constexpr uint64_t kNewHeaderOffsetField = 60;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Offsets inside the optional header.
constexpr uint64_t kChecksumField = 64;
constexpr uint64_t kPe32DirectoryCountField = 92;
constexpr uint64_t kPe32PlusDirectoryCountField = 108;
constexpr uint32_t kSecurityDirectoryIndex = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr uint64_t kDirectoryEntrySize = 8;

template <typename T>
bool ReadValue(HANDLE file, uint64_t offset, T* value) {
  return ReadFileAt(file, offset, value, sizeof(T));
}

}  // namespace

bool ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ::ReadFile(file, buffer, size, &read, &position) && read == size;
}

bool ReadPeSignatureLayout(HANDLE file, PeSignatureLayout* layout) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size))
    return false;
  PeSignatureLayout result;
  result.file_size = static_cast<uint64_t>(size.QuadPart);

  char dos_magic[2];
  uint32_t pe_offset = 0;
  if (!ReadValue(file, 0, &dos_magic) || std::memcmp(dos_magic, "MZ", 2) != 0 ||
      !ReadValue(file, kNewHeaderOffsetField, &pe_offset)) {
    return false;
  }
  char pe_signature[4];
  if (!ReadValue(file, pe_offset, &pe_signature) || std::memcmp(pe_signature, "PE\0\0", 4) != 0)
    return false;
  // The signature, then the 20-byte file header, then the optional header.
  const uint64_t optional_header = uint64_t{pe_offset} + 4 + 20;
  uint16_t magic = 0;
  if (!ReadValue(file, optional_header, &magic))
    return false;
  uint64_t directory_count_field;
  if (magic == kPe32Magic)
    directory_count_field = optional_header + kPe32DirectoryCountField;
  else if (magic == kPe32PlusMagic)
    directory_count_field = optional_header + kPe32PlusDirectoryCountField;
  else
    return false;
  uint32_t directory_count = 0;
  if (!ReadValue(file, directory_count_field, &directory_count))
    return false;
  result.checksum_offset = optional_header + kChecksumField;

  if (directory_count > kSecurityDirectoryIndex) {
    result.has_directory_entry = true;
    result.directory_entry_offset =
        directory_count_field + 4 + kSecurityDirectoryIndex * kDirectoryEntrySize;
    uint32_t entry[2];
    if (!ReadValue(file, result.directory_entry_offset, &entry))
      return false;
    result.table_offset = entry[0];
    result.table_size = entry[1];
  }
  *layout = result;
  return true;
}
