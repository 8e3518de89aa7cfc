/*
 * Locates the header fields of a PE image that an Authenticode signature leaves out of its digest:
 * the CheckSum and the certificate table's data-directory entry, with the table offset and size it
 * holds. One template walks the headers through a read callback, so the same parsing serves an
 * open file handle and an image in memory. Each read must deliver all its bytes, or the whole
 * parse fails and |layout| is left untouched.
 */
#include "desktop/windows/installer/package_fetcher/pe_image.h"

#include <cstring>

namespace {

// Byte 60 of the DOS header holds the file offset of "PE\0\0".
constexpr uint64_t kNewHeaderOffsetField = 60;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Offsets inside the optional header.
constexpr uint64_t kChecksumField = 64;
// PE32+ widens fields that come before the directory count, which moves it 16 bytes later than in
// PE32.
constexpr uint64_t kPe32DirectoryCountField = 92;
constexpr uint64_t kPe32PlusDirectoryCountField = 108;
constexpr uint32_t kSecurityDirectoryIndex = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY
constexpr uint64_t kDirectoryEntrySize = 8;

// |read_at|(offset, buffer, size) reads exactly |size| bytes at a file offset, false when they are
// not all there.
template <typename Reader>
bool ReadLayout(uint64_t file_size, const Reader& read_at, PeSignatureLayout* layout) {
  // Reads exactly sizeof(*value) bytes, so a header cut short by the end of the file fails the
  // parse instead of leaving a field half-filled.
  auto read_value = [&read_at](uint64_t offset, auto* value) {
    return read_at(offset, value, static_cast<DWORD>(sizeof(*value)));
  };
  PeSignatureLayout result;
  result.file_size = file_size;

  char dos_magic[2];
  uint32_t pe_offset = 0;
  if (!read_value(0, &dos_magic) || std::memcmp(dos_magic, "MZ", 2) != 0 ||
      !read_value(kNewHeaderOffsetField, &pe_offset)) {
    return false;
  }
  char pe_signature[4];
  if (!read_value(pe_offset, &pe_signature) || std::memcmp(pe_signature, "PE\0\0", 4) != 0)
    return false;
  // The signature, then the 20-byte file header, then the optional header.
  const uint64_t optional_header = uint64_t{pe_offset} + 4 + 20;
  uint16_t magic = 0;
  if (!read_value(optional_header, &magic))
    return false;
  uint64_t directory_count_field;
  if (magic == kPe32Magic)
    directory_count_field = optional_header + kPe32DirectoryCountField;
  else if (magic == kPe32PlusMagic)
    directory_count_field = optional_header + kPe32PlusDirectoryCountField;
  else
    return false;
  uint32_t directory_count = 0;
  if (!read_value(directory_count_field, &directory_count))
    return false;
  result.checksum_offset = optional_header + kChecksumField;

  // Index 4 exists only when the count is at least 5. With the usual 16 directories, the entry
  // sits at the count field + 4 + 4 * 8, that is 36 bytes after the count.
  if (directory_count > kSecurityDirectoryIndex) {
    result.has_directory_entry = true;
    result.directory_entry_offset =
        directory_count_field + 4 + kSecurityDirectoryIndex * kDirectoryEntrySize;
    uint32_t entry[2];
    if (!read_value(result.directory_entry_offset, &entry))
      return false;
    // The entry is an offset followed by a size, both 32-bit, widened here to the struct's 64-bit
    // fields.
    result.table_offset = entry[0];
    result.table_size = entry[1];
  }
  *layout = result;
  return true;
}

}  // namespace

bool ReadFileAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  OVERLAPPED position = {};
  // OVERLAPPED carries the 64-bit position as two 32-bit halves, so offsets past 4 GiB are read at
  // the right place.
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // A short read, as at the end of the file, counts as a failure just like a failed call.
  return ::ReadFile(file, buffer, size, &read, &position) && read == size;
}

bool ReadPeSignatureLayout(HANDLE file, PeSignatureLayout* layout) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size))
    return false;
  return ReadLayout(
      static_cast<uint64_t>(size.QuadPart),
      [file](uint64_t offset, void* buffer, DWORD count) {
        return ReadFileAt(file, offset, buffer, count);
      },
      layout);
}

bool ReadPeSignatureLayout(const uint8_t* data, uint64_t size, PeSignatureLayout* layout) {
  return ReadLayout(
      size,
      [data, size](uint64_t offset, void* buffer, DWORD count) {
        // The bound is checked as count > size - offset, which cannot wrap, because offset > size
        // is excluded first; offset + count could wrap for large offsets.
        if (offset > size || count > size - offset)
          return false;
        std::memcpy(buffer, data + offset, count);
        return true;
      },
      layout);
}
