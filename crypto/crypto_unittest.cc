/*
 * Checks HMAC and PBKDF2-HMAC-SHA1 against fixed known-answer vectors. Each PBKDF2 case runs
 * through the HMAC-based computation, the system derivation and the public entry point, and all
 * three must give the same hex. Because the system path is asserted to succeed, the tests need a
 * system that has BCryptDeriveKeyPBKDF2. A separate test checks that both implementations agree on
 * an empty password, and that zero iterations fail without touching the output.
 */
#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "crypto/hmac.h"
#include "crypto/pbkdf2.h"
#include "gtest/gtest.h"

namespace {

// Lower-case hex of the raw bytes, so digests compare with the literal vectors; e.g. bytes 0x5b
// 0xdc give "5bdc".
std::string Hex(const std::string& bytes) {
  return base::ToLowerASCII(base::HexEncode(bytes.data(), bytes.size()));
}

TEST(HmacTest, KnownDigests) {
  struct Case {
    crypto::HmacAlgorithm algorithm;
    std::string key;
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {crypto::HmacAlgorithm::kSha256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {crypto::HmacAlgorithm::kSha1, "Jefe", "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // An empty key and empty data are valid input.
      {crypto::HmacAlgorithm::kSha256, "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Case& c : cases) {
    // The cases share one loop, so the expected digest labels any failure.
    SCOPED_TRACE(c.digest);
    std::string digest;
    ASSERT_TRUE(crypto::ComputeHmac(c.algorithm, c.key, c.data, &digest));
    EXPECT_EQ(Hex(digest), c.digest);
  }
}

// Both ways of deriving the key give the published results, also where Windows' own derivation is
// missing and the computation over HMAC stands in for it.
TEST(Pbkdf2Test, KnownKeysFromEveryImplementation) {
  struct Case {
    std::string password;
    std::string salt;
    unsigned iterations;
    size_t size;
    const char* key;
  };
  // Passwords and salts with embedded nulls are built with explicit lengths so the null bytes are
  // part of the input, and the 16-byte size keeps only part of the first block.
  const Case cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      // More than one block, and a part of the last one.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string fallback;
    ASSERT_TRUE(crypto::internal::Pbkdf2HmacSha1WithHmac(c.password, c.salt, c.iterations, c.size,
                                                         &fallback));
    EXPECT_EQ(Hex(fallback), c.key);
    std::string system;
    ASSERT_TRUE(crypto::internal::Pbkdf2HmacSha1WithSystem(c.password, c.salt, c.iterations,
                                                           c.size, &system));
    EXPECT_EQ(Hex(system), c.key);
    std::string chosen;
    // The public entry point must give the same bytes whichever implementation it ends up using.
    ASSERT_TRUE(crypto::DeriveKeyPbkdf2HmacSha1(c.password, c.salt, c.iterations, c.size, &chosen));
    EXPECT_EQ(Hex(chosen), c.key);
  }
}

TEST(Pbkdf2Test, EmptyPasswordAgreesAndZeroIterationsFail) {
  std::string fallback;
  std::string system;
  ASSERT_TRUE(crypto::internal::Pbkdf2HmacSha1WithHmac("", "0123456789abcdef", 5, 16, &fallback));
  // The empty password reaches the placeholder-byte path, which passes a pointer with length 0
  // instead of the empty view's data.
  ASSERT_TRUE(crypto::internal::Pbkdf2HmacSha1WithSystem("", "0123456789abcdef", 5, 16, &system));
  // The size is checked apart from equality, so two empty results cannot pass as agreeing.
  EXPECT_EQ(fallback.size(), 16u);
  EXPECT_EQ(fallback, system);
  // The output starts non-empty so the test can see that a failing call leaves it alone. Both
  // implementations refuse zero iterations before deriving anything, so the public function fails
  // too.
  std::string key = "unchanged";
  EXPECT_FALSE(crypto::DeriveKeyPbkdf2HmacSha1("p", "s", 0, 16, &key));
  EXPECT_EQ(key, "unchanged");
}

}  // namespace
