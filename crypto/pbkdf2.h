#ifndef CRYPTO_PBKDF2_H_
#define CRYPTO_PBKDF2_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

// PBKDF2 with HMAC-SHA1 (RFC 8018): |key_size| bytes from |password| and |salt|. Windows' own
// derivation where the system has it (Windows 7 on), the same computation over HMAC-SHA1 where it
// does not (Vista). False when neither can run.
bool DeriveKeyPbkdf2HmacSha1(std::string_view password, std::string_view salt, unsigned iterations,
                             size_t key_size, std::string* key);

namespace internal {

// The computation over HMAC-SHA1, whatever the system offers.
bool Pbkdf2HmacSha1WithHmac(std::string_view password, std::string_view salt, unsigned iterations,
                            size_t key_size, std::string* key);

// Windows' BCryptDeriveKeyPBKDF2; false when the system lacks it.
bool Pbkdf2HmacSha1WithSystem(std::string_view password, std::string_view salt, unsigned iterations,
                              size_t key_size, std::string* key);

}  // namespace internal

}  // namespace crypto

#endif  // CRYPTO_PBKDF2_H_
