/*
 * Computes an HMAC-SHA1 or HMAC-SHA256 through the CNG function table. It opens an HMAC provider,
 * reads the digest length from it, creates a hash keyed with |key|, feeds |data| and finishes into
 * a buffer of that length. The provider is closed on every path after opening, the hash handle
 * whenever it was created, and |digest| is assigned only when every step succeeded.
 */
#include "crypto/hmac.h"

#include <vector>

#include "base/logging.h"
#include "crypto/bcrypt_functions.h"

namespace crypto {

bool ComputeHmac(HmacAlgorithm algorithm, std::string_view key, std::string_view data,
                 std::string* digest) {
  const internal::BCryptFunctions* bcrypt = internal::GetBCryptFunctions();
  if (!bcrypt)
    return false;
  // Any value other than kSha1 selects SHA-256.
  const wchar_t* name =
      algorithm == HmacAlgorithm::kSha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  BCRYPT_ALG_HANDLE provider = nullptr;
  NTSTATUS status =
      bcrypt->open_algorithm_provider(&provider, name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptOpenAlgorithmProvider (HMAC) failed: 0x" << std::hex << status;
    return false;
  }
  bool done = false;
  DWORD length = 0;
  ULONG written = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A NULL secret pointer with length 0 is refused by some systems: an empty key points at a byte.
  unsigned char empty_key = 0;
  PUCHAR secret = key.empty() ? &empty_key
                              : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  // The digest length comes from the provider rather than a constant, so the buffer fits either
  // algorithm: 20 bytes for SHA-1, 32 for SHA-256. A length of 0 is treated as failure.
  if (BCRYPT_SUCCESS(bcrypt->get_property(provider, BCRYPT_HASH_LENGTH,
                                          reinterpret_cast<PUCHAR>(&length), sizeof(length),
                                          &written, 0)) &&
      length > 0 &&
      BCRYPT_SUCCESS(bcrypt->create_hash(provider, &hash, nullptr, 0, secret,
                                         static_cast<ULONG>(key.size()), 0))) {
    std::vector<unsigned char> out(length);
    // Empty data gets the same placeholder-byte treatment as an empty key, with length 0, so
    // nothing is hashed from it.
    unsigned char empty_data = 0;
    PUCHAR input = data.empty() ? &empty_data
                                : reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (BCRYPT_SUCCESS(bcrypt->hash_data(hash, input, static_cast<ULONG>(data.size()), 0)) &&
        BCRYPT_SUCCESS(bcrypt->finish_hash(hash, out.data(), length, 0))) {
      digest->assign(reinterpret_cast<const char*>(out.data()), out.size());
      done = true;
    }
    // Destroyed only inside this branch, because a hash handle exists only once create_hash
    // succeeded.
    bcrypt->destroy_hash(hash);
  }
  if (!done)
    LOG(ERROR) << "HMAC computation failed";
  // Closed last, after the hash made from it.
  bcrypt->close_algorithm_provider(provider, 0);
  return done;
}

}  // namespace crypto
