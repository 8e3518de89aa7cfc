/*
 * Tests the DER readers on encodings built by hand. Der writes one element with the shortest
 * length form, and Sequence wraps contents in tag 0x30. IndirectData nests a content type, a
 * digest algorithm with a NULL parameter, and a digest into an SpcIndirectDataContent. The tests
 * read back the dotted algorithm and the digest, also through a two-byte length. They check that
 * cut, padded, overlong, indefinite, wrong-tag, wrong-type and incomplete encodings all fail.
 */
#include "desktop/windows/installer/package_fetcher/authenticode_content.h"

#include <string>

#include "gtest/gtest.h"

namespace {

// One DER element; the length in the shortest form.
std::string Der(unsigned char tag, const std::string& contents) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = contents.size();
  // The length form follows the contents size: 20 bytes give the single byte 0x14, 200 give 81 C8,
  // and 300 give 82 01 2C.
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x100) {
    out += "\x81";
    out += static_cast<char>(n);
  } else {
    out += "\x82";
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  }
  return out + contents;
}

std::string Sequence(const std::string& contents) { return Der(0x30, contents); }

const std::string kPeImageDataType("\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x0f", 10);
const std::string kSha256("\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9);
const std::string kDigest(32, '\xab');

std::string IndirectData(const std::string& type, const std::string& algorithm,
                         const std::string& digest) {
  // Sequence("") supplies an empty value after the type, and Der(0x05, "") is a NULL parameter
  // that follows the algorithm identifier inside its SEQUENCE.
  return Sequence(Sequence(Der(0x06, type) + Sequence("")) +
                  Sequence(Sequence(Der(0x06, algorithm) + Der(0x05, "")) + Der(0x04, digest)));
}

TEST(AuthenticodeContentTest, ReadsTheDigestOfPeImageContent) {
  std::string algorithm, digest;
  ASSERT_TRUE(ParsePeImageIndirectData(IndirectData(kPeImageDataType, kSha256, kDigest),
                                       &algorithm, &digest));
  EXPECT_EQ("2.16.840.1.101.3.4.2.1", algorithm);
  EXPECT_EQ(kDigest, digest);

  // A digest long enough for the two-byte length form.
  const std::string long_digest(300, '\x01');
  // A 300-byte digest needs the 0x82 form, which exercises the multi-byte length path of the
  // reader.
  ASSERT_TRUE(ParsePeImageIndirectData(IndirectData(kPeImageDataType, kSha256, long_digest),
                                       &algorithm, &digest));
  EXPECT_EQ(long_digest, digest);
}

TEST(AuthenticodeContentTest, RefusesMalformedOrOtherContent) {
  const std::string valid = IndirectData(kPeImageDataType, kSha256, kDigest);
  // "length beyond the data" claims five content bytes where two follow, and "five length bytes"
  // exceeds the reader's limit of four length bytes. "object identifier ends inside an arc" leaves
  // the continuation bit set on the last byte.
  const struct {
    const char* name;
    std::string der;
  } cases[] = {
      {"empty", ""},
      {"cabinet data type",
       IndirectData(std::string("\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x19", 10), kSha256, kDigest)},
      {"cut short", valid.substr(0, valid.size() - 1)},
      {"trailing byte", valid + '\0'},
      {"length beyond the data", "\x30\x05\x30\x00"},
      {"indefinite length", std::string("\x30\x80\x00\x00", 4)},
      {"five length bytes", std::string("\x30\x85\x00\x00\x00\x00\x00", 7)},
      {"digest not an octet string",
       Sequence(Sequence(Der(0x06, kPeImageDataType)) +
                Sequence(Sequence(Der(0x06, kSha256)) + Der(0x03, kDigest)))},
      {"object identifier ends inside an arc",
       IndirectData(kPeImageDataType, std::string("\x60\x86", 2), kDigest)},
      {"no message digest", Sequence(Sequence(Der(0x06, kPeImageDataType)))},
  };
  for (const auto& c : cases) {
    std::string algorithm, digest;
    EXPECT_FALSE(ParsePeImageIndirectData(c.der, &algorithm, &digest)) << c.name;
  }
}

TEST(AuthenticodeContentTest, ContentsAndOctetStrings) {
  std::string_view contents;
  ASSERT_TRUE(GetDerContents(Sequence("abc"), &contents));
  EXPECT_EQ("abc", contents);
  EXPECT_FALSE(GetDerContents(Sequence("abc") + "x", &contents));
  // The header claims four content bytes, but only three follow.
  EXPECT_FALSE(GetDerContents("\x30\x04" "abc", &contents));

  std::string bytes;
  ASSERT_TRUE(ParseDerOctetString(Der(0x04, kDigest), &bytes));
  EXPECT_EQ(kDigest, bytes);
  EXPECT_FALSE(ParseDerOctetString(Der(0x03, kDigest), &bytes));
}

}  // namespace
