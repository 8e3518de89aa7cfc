#ifndef CRYPTO_HMAC_H_
#define CRYPTO_HMAC_H_

#include <string>
#include <string_view>

namespace crypto {

enum class HmacAlgorithm { kSha1, kSha256 };

// The HMAC of |data| under |key| (raw digest bytes), computed by Windows CNG (bcrypt.dll from the
// system folder). False, with |digest| left alone, when CNG cannot compute it.
bool ComputeHmac(HmacAlgorithm algorithm, std::string_view key, std::string_view data,
                 std::string* digest);

}  // namespace crypto

#endif  // CRYPTO_HMAC_H_
