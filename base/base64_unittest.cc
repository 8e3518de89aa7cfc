#include "base/base64.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(Base64Test, RoundTripsRfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } const kCases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.encoded, Base64Encode(c.plain));
    std::string decoded = "old";
    EXPECT_TRUE(Base64Decode(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(c.plain, decoded);
  }
  const std::string binary("\x00\xFF\xFE\x80\x3E\x3F", 6);
  std::string decoded;
  ASSERT_TRUE(Base64Decode(Base64Encode(binary), &decoded));
  EXPECT_EQ(binary, decoded);
  EXPECT_EQ("AP/+gD4/", Base64Encode(binary));
}

TEST(Base64Test, DecodeRejectsMalformedInput) {
  const char* const kBad[] = {
      "Zg",        // no padding
      "Zg=",       // short padding
      "Z===",      // too much padding
      "Zm9v\n",    // white space
      "Zm 9",      // white space inside
      "Zm9-",      // URL-safe alphabet
      "Zg==Zm9v",  // padding in the middle
      "Zm=v",      // '=' before a character
      "Zh==",      // left-over bits set
      "Zm9=",      // left-over bits set
      "=",
  };
  for (const char* input : kBad) {
    std::string output = "unchanged";
    EXPECT_FALSE(Base64Decode(input, &output)) << input;
    EXPECT_EQ("unchanged", output) << input;
  }
}

}  // namespace
}  // namespace base
