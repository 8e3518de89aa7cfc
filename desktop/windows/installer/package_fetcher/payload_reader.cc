#include "desktop/windows/installer/package_fetcher/payload_reader.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/package_fetcher/pe_image.h"

namespace {

constexpr char kPayloadMagic[] = {'V', 'N', 'U'};
constexpr size_t kMagicSize = sizeof(kPayloadMagic);
constexpr size_t kLengthFieldSize = 4;
constexpr uint8_t k7zSignature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written != chunk)
      return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// Copies |size| bytes at |offset| of |source| to |file| through a small buffer. Reading the file
// rather than the mapped view keeps the package's pages out of the process's working set, where
// they would otherwise stay beside the unpacker's decoded blocks.
bool CopyRange(HANDLE source, uint64_t offset, uint64_t size, HANDLE file) {
  constexpr DWORD kChunk = 1 << 18;
  std::vector<uint8_t> buffer(static_cast<size_t>(size < kChunk ? size : kChunk));
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = size < kChunk ? static_cast<DWORD>(size) : kChunk;
    DWORD read = 0;
    if (!::ReadFile(source, buffer.data(), chunk, &read, &at) || read != chunk ||
        !WriteAll(file, buffer.data(), read)) {
      return false;
    }
    offset += read;
    size -= read;
  }
  return true;
}

}  // namespace

std::string PayloadTypeName(int type) {
  switch (type) {
    case static_cast<int>(PayloadType::NONE):
      return "none";
    case static_cast<int>(PayloadType::TRACKING_DATA):
      return "tracking_data";
    case static_cast<int>(PayloadType::EXTERNAL_TRACKING_DATA):
      return "external_tracking_data";
    case static_cast<int>(PayloadType::FULL_PACKAGE):
      return "full_package";
    case static_cast<int>(PayloadType::CORRUPTED):
      return "corrupted";
  }
  return std::string();
}

bool Is7zSignature(const uint8_t* data, size_t size) {
  return size >= sizeof(k7zSignature) && std::memcmp(data, k7zSignature, sizeof(k7zSignature)) == 0;
}

PayloadReader::PayloadReader(const base::FilePath& path) : path_(path) { type_ = Read(); }

PayloadReader::~PayloadReader() = default;

PayloadType PayloadReader::Read() {
  LOG(INFO) << "Reading Payload";
  if (!file_.Initialize(path_)) {
    LOG(ERROR) << "Could not initialize memory mapped file";
    return PayloadType::NONE;
  }
  PeSignatureLayout layout;
  if (!ReadPeSignatureLayout(file_.data(), file_.length(), &layout))
    return PayloadType::CORRUPTED;
  const bool is_signed = layout.table_size != 0;
  const uint64_t certificate_offset = is_signed ? layout.table_offset : 0;
  if (certificate_offset > file_.length()) {
    LOG(ERROR) << "Security directory is located past the image file length";
    return PayloadType::CORRUPTED;
  }

  bool before_signature = false;
  bool found = file_.length() >= kLengthFieldSize && FindPayloadAt(file_.length() - kLengthFieldSize);
  if (!found && is_signed && certificate_offset >= kLengthFieldSize) {
    found = FindPayloadAt(certificate_offset - kLengthFieldSize);
    before_signature = found;
  }
  if (!found) {
    LOG(WARNING) << "No valid payload found";
    return PayloadType::NONE;
  }
  if (!Is7zSignature(file_.data() + payload_offset_, payload_length_))
    return PayloadType::TRACKING_DATA;
  if (!is_signed || before_signature)
    return PayloadType::FULL_PACKAGE;
  LOG(ERROR) << "Found full package that is not covered by the signature";
  return PayloadType::NONE;
}

bool PayloadReader::FindPayloadAt(uint64_t anchor) {
  // The length field must lie wholly in the file, with room for the magic before it.
  if (anchor < kMagicSize || anchor > file_.length() ||
      file_.length() - anchor < kLengthFieldSize) {
    return false;
  }
  uint32_t length = 0;
  std::memcpy(&length, file_.data() + anchor, sizeof(length));
  if (length > anchor - kMagicSize) {
    VLOG(1) << "Could not find a valid starting position";
    return false;
  }
  const uint64_t offset = anchor - length;
  if (std::memcmp(file_.data() + offset - kMagicSize, kPayloadMagic, kMagicSize) != 0) {
    VLOG(1) << "Payload data invalid";
    return false;
  }
  payload_length_ = length;
  payload_offset_ = offset;
  return true;
}

std::string PayloadReader::GetPayload() const {
  switch (type_) {
    case PayloadType::EXTERNAL_TRACKING_DATA:
      return external_tracking_data_;
    case PayloadType::TRACKING_DATA:
    case PayloadType::FULL_PACKAGE:
      return std::string(reinterpret_cast<const char*>(file_.data() + payload_offset_),
                         payload_length_);
    case PayloadType::NONE:
    case PayloadType::CORRUPTED:
      break;
  }
  return std::string();
}

void PayloadReader::SetPayload(const std::string& text) {
  external_tracking_data_ = text;
  type_ = PayloadType::EXTERNAL_TRACKING_DATA;
}

bool PayloadReader::WriteToFile(const base::FilePath& path, base::win::ScopedHandle* held) const {
  if (type_ == PayloadType::NONE || type_ == PayloadType::CORRUPTED)
    return false;
  LOG(INFO) << "Writing payload to file " << path;
  // Written into folders that other users may add names to: never through a link put at the name.
  base::win::ScopedHandle file(base::win::CreateFreshFile(path, GENERIC_WRITE, FILE_SHARE_READ));
  if (!file.is_valid())
    return false;
  bool written = false;
  if (type_ == PayloadType::FULL_PACKAGE) {
    // The mapping's own handle shares reading only, so this is the same file that was checked.
    base::win::ScopedHandle source(::CreateFileW(
        path_.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    written = source.is_valid()
                  ? CopyRange(source.get(), payload_offset_, payload_length_, file.get())
                  : WriteAll(file.get(), file_.data() + payload_offset_, payload_length_);
  } else {
    const std::string text = GetPayload();
    written = WriteAll(file.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  if (!written || !held)
    return written;
  // A reader that lets the writer be, then one that lets nobody write, made before the writer and
  // then the first reader are closed: at no moment can another process open the file to change it.
  base::win::ScopedHandle sharing(
      ::ReOpenFile(file.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
  file.Close();
  if (sharing.is_valid())
    held->Set(::ReOpenFile(sharing.get(), GENERIC_READ, FILE_SHARE_READ, 0));
  if (!held->is_valid()) {
    PLOG(ERROR) << "Cannot hold " << path.value() << " against changes";
    return false;
  }
  return true;
}
