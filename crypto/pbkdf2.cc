/*
 * Derives PBKDF2-HMAC-SHA1 keys in two ways. The first uses the system's BCryptDeriveKeyPBKDF2
 * when GetDeriveKeyPbkdf2 finds it. The second builds the key block by block over ComputeHmac.
 * DeriveKeyPbkdf2HmacSha1 tries the system first and turns to the HMAC path on any failure. Both
 * paths refuse zero iterations and write |key| only on success.
 */
#include "crypto/pbkdf2.h"

#include "base/logging.h"
#include "crypto/bcrypt_functions.h"
#include "crypto/hmac.h"

namespace crypto {

namespace {

// Length of an HMAC-SHA1 output, the width of each derived block that the XOR loop walks.
constexpr size_t kSha1Size = 20;

}  // namespace

namespace internal {

bool Pbkdf2HmacSha1WithHmac(std::string_view password, std::string_view salt, unsigned iterations,
                            size_t key_size, std::string* key) {
  if (iterations == 0)
    return false;
  std::string result;
  // Blocks are numbered from 1 and appended until the result covers key_size. E.g. 25 bytes takes
  // blocks 1 and 2 (40 bytes), and the resize keeps 25. A key_size of 0 runs no block and yields
  // an empty key with true.
  for (uint32_t block = 1; result.size() < key_size; ++block) {
    std::string message(salt);
    // The block index follows the salt as 4 big-endian bytes; block 1 appends 00 00 00 01.
    message += static_cast<char>(block >> 24);
    message += static_cast<char>(block >> 16);
    message += static_cast<char>(block >> 8);
    message += static_cast<char>(block);
    std::string u;
    if (!ComputeHmac(HmacAlgorithm::kSha1, password, message, &u))
      return false;
    // t accumulates the XOR of every iteration's output; with one iteration it is just the first
    // HMAC.
    std::string t = u;
    for (unsigned i = 1; i < iterations; ++i) {
      std::string next;
      if (!ComputeHmac(HmacAlgorithm::kSha1, password, u, &next))
        return false;
      // Each further HMAC is keyed by the password and taken over the previous output, not over
      // the salt.
      u = next;
      for (size_t j = 0; j < kSha1Size; ++j)
        t[j] = static_cast<char>(t[j] ^ u[j]);
    }
    result += t;
  }
  result.resize(key_size);
  *key = std::move(result);
  return true;
}

bool Pbkdf2HmacSha1WithSystem(std::string_view password, std::string_view salt, unsigned iterations,
                              size_t key_size, std::string* key) {
  const DeriveKeyPbkdf2Function derive = GetDeriveKeyPbkdf2();
  const BCryptFunctions* bcrypt = GetBCryptFunctions();
  // Zero iterations are refused here as well, so both paths agree on that input.
  if (!derive || !bcrypt || iterations == 0)
    return false;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(bcrypt->open_algorithm_provider(&provider, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                      BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return false;
  }
  std::string out(key_size, '\0');
  // One placeholder byte serves an empty password and an empty salt alike, passed with length 0.
  unsigned char empty = 0;
  PUCHAR password_bytes =
      password.empty() ? &empty : reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  PUCHAR salt_bytes =
      salt.empty() ? &empty : reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data()));
  const NTSTATUS status =
      derive(provider, password_bytes, static_cast<ULONG>(password.size()), salt_bytes,
             static_cast<ULONG>(salt.size()), iterations, reinterpret_cast<PUCHAR>(out.data()),
             static_cast<ULONG>(out.size()), 0);
  // The provider is closed before the status is checked, so a failed derivation does not leave it
  // open.
  bcrypt->close_algorithm_provider(provider, 0);
  if (!BCRYPT_SUCCESS(status)) {
    LOG(ERROR) << "BCryptDeriveKeyPBKDF2 failed: 0x" << std::hex << status;
    return false;
  }
  *key = std::move(out);
  return true;
}

}  // namespace internal

bool DeriveKeyPbkdf2HmacSha1(std::string_view password, std::string_view salt, unsigned iterations,
                             size_t key_size, std::string* key) {
  // Any failure of the system path, its absence included, leads to the HMAC path; |key| is
  // untouched unless one of them succeeds.
  if (internal::Pbkdf2HmacSha1WithSystem(password, salt, iterations, key_size, key))
    return true;
  return internal::Pbkdf2HmacSha1WithHmac(password, salt, iterations, key_size, key);
}

}  // namespace crypto
