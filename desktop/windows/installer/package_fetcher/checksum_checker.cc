/*
 * Computes SHA-256 with base::CngHash as lower-case hex and checks files against an expected
 * digest. The path overload opens the file for shared reading and defers to the handle overload,
 * which rewinds and hashes in 1 MiB reads.
 */
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "base/hash/cng_hash.h"
#include "base/logging.h"
#include "base/win/scoped_handle.h"

namespace {

// A whole-file mapping would not fit the 32-bit address space for a large package.
constexpr DWORD kReadSize = 1 << 20;

}  // namespace

std::string ComputeSha256Hex(const void* data, size_t size) {
  base::CngHash hash(BCRYPT_SHA256_ALGORITHM);
  // An empty result marks a failed update.
  if (!hash.Update(data, size))
    return std::string();
  return hash.FinishHex();
}

bool CheckFileChecksum(const base::FilePath& path, const std::string& expected) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING,
                                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // Only a failed open is logged here, since the handle overload logs its own read failures.
  if (!file.is_valid() || !CheckFileChecksum(file.get(), expected)) {
    if (!file.is_valid())
      LOG(ERROR) << "Unable to read " << path;
    return false;
  }
  return true;
}

bool CheckFileChecksum(HANDLE file, const std::string& expected) {
  // Rewinding makes a handle that was already read from still be hashed from its first byte.
  LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
    PLOG(ERROR) << "Unable to read the file to check";
    return false;
  }
  base::CngHash hash(BCRYPT_SHA256_ALGORITHM);
  std::vector<char> buffer(kReadSize);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), kReadSize, &read, nullptr)) {
      PLOG(ERROR) << "Unable to read the file to check";
      return false;
    }
    // ReadFile reports zero bytes read at the end of the file.
    if (read == 0)
      break;
    if (!hash.Update(buffer.data(), read))
      return false;
  }
  const std::string digest = hash.FinishHex();
  // An empty digest is refused outright, so an empty expected text never matches.
  return !digest.empty() && digest == expected;
}
