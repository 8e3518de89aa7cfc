/*
 * Computes CryptoAPI digests of a buffer or, for a PE file, its Authenticode digest. Hash wraps a
 * verify-only AES-type provider and one hash object, both freed by its destructor.
 * ComputeAuthenticodeDigest reads the DOS and PE headers to locate the checksum field, the
 * security directory entry and the certificate table. It then feeds every other byte through
 * HashRange in file order and reads the value with Finish.
 */
#include "legacy_installer/authenticode_digest.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace brenlo {

namespace {

// A CryptoAPI hash object; the AES provider type brings SHA-256 from Windows XP SP3 on.
class Hash {
 public:
  explicit Hash(ALG_ID algorithm) {
    if (::CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        !::CryptCreateHash(provider_, algorithm, 0, 0, &hash_)) {
      // A failed hash creation leaves valid() false, while the destructor still releases the
      // provider.
      hash_ = 0;
    }
  }
  ~Hash() {
    if (hash_) ::CryptDestroyHash(hash_);
    if (provider_) ::CryptReleaseContext(provider_, 0);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  bool valid() const { return hash_ != 0; }
  bool Add(const void* data, size_t length) {
    return ::CryptHashData(hash_, static_cast<const BYTE*>(data), static_cast<DWORD>(length), 0);
  }
  // Asks for the digest length first (32 for SHA-256), then for the value, which must fill exactly
  // that length.
  bool Finish(std::string* digest) {
    DWORD size = 0;
    DWORD size_size = sizeof(size);
    if (!::CryptGetHashParam(hash_, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &size_size, 0))
      return false;
    digest->assign(size, '\0');
    return ::CryptGetHashParam(hash_, HP_HASHVAL, reinterpret_cast<BYTE*>(&(*digest)[0]), &size,
                               0) &&
           size == digest->size();
  }

 private:
  HCRYPTPROV provider_ = 0;
  HCRYPTHASH hash_ = 0;
};

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD length) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  DWORD read = 0;
  return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         ::ReadFile(file, buffer, length, &read, nullptr) && read == length;
}

bool HashRange(HANDLE file, uint64_t begin, uint64_t end, Hash* hash) {
  std::vector<char> buffer(64 * 1024);
  while (begin < end) {
    // For example, a range of 100000 bytes is read as 65536 bytes, then 34464.
    const DWORD chunk = static_cast<DWORD>(end - begin < buffer.size() ? end - begin : buffer.size());
    if (!ReadAt(file, begin, buffer.data(), chunk) || !hash->Add(buffer.data(), chunk))
      return false;
    begin += chunk;
  }
  return true;
}

uint32_t Read32(const unsigned char* p) {
  // Little-endian: the bytes 80 00 00 00 give 0x80.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool ComputeDigest(ALG_ID algorithm, const void* data, size_t length, std::string* digest) {
  Hash hash(algorithm);
  return hash.valid() && hash.Add(data, length) && hash.Finish(digest);
}

bool ComputeAuthenticodeDigest(HANDLE file, ALG_ID algorithm, std::string* digest) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0x40) return false;
  const uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
  unsigned char dos[0x40];
  if (!ReadAt(file, 0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint64_t pe = Read32(dos + 0x3c);
  // Signature, file header (20 bytes), then the optional header's magic and fixed part.
  unsigned char headers[24 + 112 + 5 * 8];
  if (pe + sizeof(headers) > file_size || !ReadAt(file, pe, headers, sizeof(headers)) ||
      std::memcmp(headers, "PE\0\0", 4) != 0) {
    return false;
  }
  const unsigned magic = headers[24] | (headers[25] << 8);
  uint64_t directories;
  // 0x10b is PE32 and 0x20b is PE32+. Their data directories begin 96 or 112 bytes into the
  // optional header, which itself starts 24 bytes after the PE offset.
  if (magic == 0x10b)
    directories = 24 + 96;
  else if (magic == 0x20b)
    directories = 24 + 112;
  else
    return false;
  const uint32_t directory_count = Read32(headers + directories - 4);
  // The directory count comes just before the directories. At least 5 are needed for the security
  // entry, which is index 4.
  if (directory_count <= 4) return false;
  const uint64_t checksum = pe + 24 + 64;
  const uint64_t security_entry = pe + directories + 4 * 8;
  const uint64_t table = Read32(headers + directories + 4 * 8);
  const uint64_t table_size = Read32(headers + directories + 4 * 8 + 4);
  uint64_t signed_end = file_size;
  if (table_size) {
    // The table must lie after the security entry and inside the file, which keeps the hashed
    // ranges in order.
    if (table < security_entry + 8 || table + table_size > file_size) return false;
    signed_end = table;
  }
  Hash hash(algorithm);
  // Skips the 4-byte checksum, the 8-byte security entry and the table itself. With no table, the
  // third range runs to the file's end and the fourth is empty.
  return hash.valid() && HashRange(file, 0, checksum, &hash) &&
         HashRange(file, checksum + 4, security_entry, &hash) &&
         HashRange(file, security_entry + 8, signed_end, &hash) &&
         HashRange(file, table_size ? table + table_size : file_size, file_size, &hash) &&
         hash.Finish(digest);
}

}  // namespace brenlo
