/*
 * Computes a hash through the Windows CNG functions and returns the digest as lowercase hex. The
 * constructor opens an algorithm provider and then a hash object. If either step fails the object
 * stays unusable, and Update and FinishHex return false or an empty string. Update may run any
 * number of times before a single FinishHex. failed_ marks both a data error and a finished hash,
 * and after either, further calls do nothing.
 */
#include "base/hash/cng_hash.h"

#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/win/bcrypt_functions.h"

namespace base {

CngHash::CngHash(const wchar_t* algorithm) {
  const win::BCryptFunctions* bcrypt = win::GetBCryptFunctions();
  if (!bcrypt) {
    LOG(ERROR) << "CNG is not available";
    return;
  }
  BCRYPT_ALG_HANDLE algorithm_handle = nullptr;
  NTSTATUS status = bcrypt->open_algorithm_provider(&algorithm_handle, algorithm, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptOpenAlgorithmProvider(" << algorithm << ") failed: 0x" << std::hex
               << status;
    return;
  }
  // Stored before the hash is created, so the destructor closes the provider even when
  // BCryptCreateHash fails.
  algorithm_ = algorithm_handle;
  BCRYPT_HASH_HANDLE hash_handle = nullptr;
  status = bcrypt->create_hash(algorithm_handle, &hash_handle, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptCreateHash failed: 0x" << std::hex << status;
    return;
  }
  hash_ = hash_handle;
}

// hash_ and algorithm_ are set only after GetBCryptFunctions returned non-null, so calling it
// again here reaches the same functions.
CngHash::~CngHash() {
  if (hash_)
    win::GetBCryptFunctions()->destroy_hash(hash_);
  if (algorithm_)
    win::GetBCryptFunctions()->close_algorithm_provider(algorithm_, 0);
}

bool CngHash::Update(const void* data, size_t size) {
  if (!hash_ || failed_)
    return false;
  // BCryptHashData takes a ULONG length: feed large inputs in pieces.
  constexpr size_t kPiece = 1u << 30;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Example: 3 GiB plus 5 bytes is fed as three 1 GiB pieces and one piece of 5 bytes; a size of 0
  // makes no call and returns true.
  for (size_t offset = 0; offset < size; offset += kPiece) {
    const size_t length = std::min(kPiece, size - offset);
    const NTSTATUS status = win::GetBCryptFunctions()->hash_data(
        hash_, const_cast<PUCHAR>(bytes + offset), static_cast<ULONG>(length), 0);
    if (!BCRYPT_SUCCESS(status)) {
      LOG(ERROR) << "BCryptHashData failed: 0x" << std::hex << status;
      failed_ = true;
      return false;
    }
  }
  return true;
}

std::string CngHash::FinishHex() {
  if (!hash_ || failed_)
    return std::string();
  DWORD digest_size = 0;
  ULONG written = 0;
  NTSTATUS status =
      win::GetBCryptFunctions()->get_property(algorithm_, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digest_size),
                                sizeof(digest_size), &written, 0);
  // The digest length comes from the provider, so the buffer fits whatever algorithm was opened; a
  // zero length is treated as failure.
  if (!BCRYPT_SUCCESS(status) || digest_size == 0) {
    LOG(ERROR) << "BCryptGetProperty(BCRYPT_HASH_LENGTH) failed: 0x" << std::hex << status;
    failed_ = true;
    return std::string();
  }
  std::vector<unsigned char> digest(digest_size);
  status = win::GetBCryptFunctions()->finish_hash(hash_, digest.data(), digest_size, 0);
  failed_ = true;  // A finished hash takes no more data.
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptFinishHash failed: 0x" << std::hex << status;
    return std::string();
  }
  return ToLowerASCII(HexEncode(digest.data(), digest.size()));
}

}  // namespace base
