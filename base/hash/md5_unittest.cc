/*
 * Checks MD5String against fixed digests, from the empty string to an 80-digit input longer than
 * one 64-byte MD5 block, plus a single NUL byte that must be hashed as one byte rather than
 * dropped.
 */
#include "base/hash/md5.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(MD5Test, Rfc1321Vectors) {
  struct Case {
    const char* input;
    const char* digest;
  } const kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.digest, MD5String(c.input)) << c.input;
  EXPECT_EQ("93b885adfe0da089cdf634904fd59f71", MD5String(std::string(1, '\0')));
}

}  // namespace
}  // namespace base
