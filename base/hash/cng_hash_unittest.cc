/*
 * Tests CngHash through SHA-256: known digests for whole inputs, equal digests for the same data
 * fed in different piece sizes, and the invalid states after FinishHex and after an unknown
 * algorithm name.
 */
#include "base/hash/cng_hash.h"

#include <bcrypt.h>

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

// Hashes |data| in a single Update; a failed Update is recorded as a test failure, and the digest
// is still returned.
std::string Sha256Hex(const std::string& data) {
  CngHash hash(BCRYPT_SHA256_ALGORITHM);
  EXPECT_TRUE(hash.Update(data.data(), data.size()));
  return hash.FinishHex();
}

TEST(CngHashTest, Sha256Vectors) {
  struct Case {
    std::string input;
    const char* digest;
  } const kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On failure the input size is streamed rather than the input, since one case is a million
  // bytes.
  for (const Case& c : kCases) EXPECT_EQ(c.digest, Sha256Hex(c.input)) << c.input.size();
}

// The digest does not depend on how the data is cut into pieces.
TEST(CngHashTest, PiecesGiveTheDigestOfTheWhole) {
  std::string data;
  // Bytes vary with position and drift every 251 steps, so pieces at different offsets carry
  // different content.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7 + i / 251);
  // Sizes sit around the 64-byte SHA-256 block, and 99999 leaves a final piece of 1 byte.
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{4096}, size_t{99999}}) {
    CngHash hash(BCRYPT_SHA256_ALGORITHM);
    for (size_t offset = 0; offset < data.size(); offset += piece)
      ASSERT_TRUE(hash.Update(data.data() + offset, std::min(piece, data.size() - offset)));
    EXPECT_EQ(Sha256Hex(data), hash.FinishHex()) << piece;
  }
}

TEST(CngHashTest, NothingAfterFinish) {
  CngHash hash(BCRYPT_SHA256_ALGORITHM);
  ASSERT_TRUE(hash.is_valid());
  EXPECT_FALSE(hash.FinishHex().empty());
  // Once finished, the object takes no more data, and a second FinishHex gives the empty string.
  EXPECT_FALSE(hash.Update("x", 1));
  EXPECT_EQ("", hash.FinishHex());
}

TEST(CngHashTest, UnknownAlgorithmIsInvalid) {
  CngHash hash(L"NO-SUCH-ALGORITHM");
  EXPECT_FALSE(hash.is_valid());
  EXPECT_FALSE(hash.Update("x", 1));
  EXPECT_EQ("", hash.FinishHex());
}

}  // namespace
}  // namespace base
