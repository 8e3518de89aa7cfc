/*
 * Computes digests through CryptoAPI. Hasher acquires a provider and a hash object in its
 * constructor and releases them in its destructor. HashRange streams a file range into a Hasher
 * through ReadFileAt. ComputeAuthenticodeDigest hashes the four stretches of a PE file that lie
 * around the checksum, the certificate-table directory entry and the table. A Hasher whose setup
 * failed keeps hash_ at zero, so its Update and Finish then return false and callers only check
 * those results.
 */
#include "desktop/windows/installer/package_fetcher/authenticode_digest.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace {

// One hash computation of the default AES provider, which has every SHA-2 algorithm.
class Hasher {
 public:
  // CRYPT_VERIFYCONTEXT requests a context without a key container, which is enough for hashing.
  explicit Hasher(ALG_ID algorithm) {
    if (!::CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES,
                                CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
      provider_ = 0;
      PLOG(ERROR) << "CryptAcquireContext";
      return;
    }
    if (!::CryptCreateHash(provider_, algorithm, 0, 0, &hash_)) {
      hash_ = 0;
      PLOG(ERROR) << "CryptCreateHash " << algorithm;
    }
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  ~Hasher() {
    if (hash_)
      ::CryptDestroyHash(hash_);
    if (provider_)
      ::CryptReleaseContext(provider_, 0);
  }

  bool Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    // Each call passes at most 1 MiB so the size fits CryptHashData's DWORD. With a null hash_ the
    // loop is skipped and the method returns false; with size 0 and a valid hash it returns true.
    while (hash_ && size > 0) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1 << 20));
      if (!::CryptHashData(hash_, bytes, chunk, 0))
        return false;
      bytes += chunk;
      size -= chunk;
    }
    return hash_ != 0;
  }

  // The size is queried first with HP_HASHSIZE (32 for SHA-256) to allocate the buffer, and then
  // the value is read into it.
  bool Finish(std::string* digest) {
    DWORD size = 0;
    DWORD size_length = sizeof(size);
    if (!hash_ ||
        !::CryptGetHashParam(hash_, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &size_length, 0)) {
      return false;
    }
    std::string result(size, '\0');
    if (!::CryptGetHashParam(hash_, HP_HASHVAL, reinterpret_cast<BYTE*>(result.data()), &size, 0))
      return false;
    result.resize(size);
    *digest = std::move(result);
    return true;
  }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
};

// Reads the range [begin, end) in 64 KiB pieces; when begin >= end nothing is hashed and the call
// succeeds.
bool HashRange(HANDLE file, uint64_t begin, uint64_t end, Hasher* hasher) {
  std::vector<char> buffer(64 * 1024);
  while (begin < end) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(end - begin, buffer.size()));
    if (!ReadFileAt(file, begin, buffer.data(), chunk) || !hasher->Update(buffer.data(), chunk))
      return false;
    begin += chunk;
  }
  return true;
}

}  // namespace

bool ComputeDigest(ALG_ID algorithm, std::string_view data, std::string* digest) {
  Hasher hasher(algorithm);
  return hasher.Update(data.data(), data.size()) && hasher.Finish(digest);
}

bool ComputeAuthenticodeDigest(HANDLE file, const PeSignatureLayout& layout, ALG_ID algorithm,
                               std::string* digest) {
  if (!layout.has_directory_entry)
    return false;
  // The signed ranges, in file order: up to the checksum, up to the directory entry, up to the
  // table, and whatever follows the table.
  uint64_t table_begin = layout.file_size;
  uint64_t table_end = layout.file_size;
  if (layout.table_size != 0) {
    // The bound is tested by subtraction so that table_offset + table_size cannot overflow.
    if (layout.table_offset > layout.file_size ||
        layout.table_size > layout.file_size - layout.table_offset) {
      return false;
    }
    table_begin = layout.table_offset;
    table_end = layout.table_offset + layout.table_size;
  }
  // The checksum is 4 bytes and the directory entry 8. For example, checksum_offset 0xD8 gives the
  // ranges [0, 0xD8), [0xDC, entry), [entry + 8, table) and [table end, file end); the check keeps
  // these ranges ascending and disjoint.
  const uint64_t checksum_end = layout.checksum_offset + 4;
  const uint64_t entry_end = layout.directory_entry_offset + 8;
  if (checksum_end > layout.directory_entry_offset || entry_end > table_begin)
    return false;
  Hasher hasher(algorithm);
  return HashRange(file, 0, layout.checksum_offset, &hasher) &&
         HashRange(file, checksum_end, layout.directory_entry_offset, &hasher) &&
         HashRange(file, entry_end, table_begin, &hasher) &&
         HashRange(file, table_end, layout.file_size, &hasher) && hasher.Finish(digest);
}
