#include "base/hash/md5.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

class ScopedAlgorithm {
 public:
  ScopedAlgorithm() = default;
  ScopedAlgorithm(const ScopedAlgorithm&) = delete;
  ScopedAlgorithm& operator=(const ScopedAlgorithm&) = delete;
  ~ScopedAlgorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE* receive() { return &handle_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class ScopedHash {
 public:
  ScopedHash() = default;
  ScopedHash(const ScopedHash&) = delete;
  ScopedHash& operator=(const ScopedHash&) = delete;
  ~ScopedHash() {
    if (handle_) BCryptDestroyHash(handle_);
  }
  BCRYPT_HASH_HANDLE* receive() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

constexpr ULONG kDigestSize = 16;

}  // namespace

std::string MD5String(std::string_view data) {
  ScopedAlgorithm algorithm;
  NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.receive(), BCRYPT_MD5_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptOpenAlgorithmProvider(MD5) failed: 0x" << std::hex << status;
    return std::string();
  }
  ScopedHash hash;
  status = BCryptCreateHash(algorithm.get(), hash.receive(), nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptCreateHash failed: 0x" << std::hex << status;
    return std::string();
  }
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kChunk = 1u << 30;
  for (size_t offset = 0; offset < data.size(); offset += kChunk) {
    const size_t length = std::min(kChunk, data.size() - offset);
    status = BCryptHashData(hash.get(),
                            reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + offset)),
                            static_cast<ULONG>(length), 0);
    if (!BCRYPT_SUCCESS(status)) {
      LOG(ERROR) << "BCryptHashData failed: 0x" << std::hex << status;
      return std::string();
    }
  }
  unsigned char digest[kDigestSize];
  status = BCryptFinishHash(hash.get(), digest, kDigestSize, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptFinishHash failed: 0x" << std::hex << status;
    return std::string();
  }
  return ToLowerASCII(HexEncode(digest, kDigestSize));
}

}  // namespace base
