/*
 * Tests the Authenticode digest and the DER reader. The digest tests use prepared image files: an
 * unsigned image, signed copies of it, and a copy with one altered byte. They check that signing
 * leaves the digest unchanged, that tampering changes it, and that files which are not PE images
 * are refused. The DER tests feed short byte arrays through ReadDerElement and
 * DerObjectIdentifierText and check the lengths, the end pointers and the dotted text.
 */
#include "legacy_installer/authenticode_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "legacy_installer/der_reader.h"
#include "legacy_installer/test_paths.h"

namespace brenlo {
namespace {

// Sets *ok to false both when the file cannot be opened and when the digest fails, and closes any
// handle it opened either way. The returned string means something only when *ok is true.
std::string DigestOf(const std::wstring& path, ALG_ID algorithm, bool* ok) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string digest;
  *ok = file != INVALID_HANDLE_VALUE && ComputeAuthenticodeDigest(file, algorithm, &digest);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return digest;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates a file left over from an earlier run, so each case starts from exactly
  // its own bytes.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion in a void helper leaves only this helper; the calling test goes on and then
  // fails on its own check.
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

TEST(AuthenticodeDigest, SigningDoesNotChangeTheDigestButATamperedByteDoes) {
  bool ok = false;
  // SHA-256 gives 32 bytes, so the size check confirms a full digest came back and not an empty
  // string.
  const std::string unsigned_digest = DigestOf(test::SignedFile(L"unsigned.exe"), CALG_SHA_256, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(32u, unsigned_digest.size());
  // Signing writes the checksum, the certificate table's entry and the table: none is covered.
  EXPECT_EQ(unsigned_digest, DigestOf(test::SignedFile(L"expected.exe"), CALG_SHA_256, &ok));
  EXPECT_TRUE(ok);
  // Must match too, so whatever other.exe adds over the unsigned image lies only in the excluded
  // parts.
  EXPECT_EQ(unsigned_digest, DigestOf(test::SignedFile(L"other.exe"), CALG_SHA_256, &ok));
  // The altered byte lies in covered data; ok stays true because the file is still a readable PE
  // image.
  EXPECT_NE(unsigned_digest, DigestOf(test::SignedFile(L"tampered.exe"), CALG_SHA_256, &ok));
  EXPECT_TRUE(ok);
  // The same image hashed with SHA-1 gives 20 bytes, showing the algorithm argument is honoured.
  const std::string sha1 = DigestOf(test::SignedFile(L"expected.exe"), CALG_SHA1, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(20u, sha1.size());
}

TEST(AuthenticodeDigest, RefusesWhatIsNoPeImage) {
  const std::wstring folder = test::NewTempFolder(L"digest");
  const std::string header(0x40, '\0');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", std::string(200, 'x')},
      // "MZ" whose PE header offset lies past the end of the file.
      {"short", "MZ" + std::string(0x3a, '\0') + std::string("\xff\x00\x00\x00", 4)},
  };
  // Each case is written to its own file, digested and deleted again, so the folder is empty
  // before it is removed.
  for (const auto& c : cases) {
    // Widens the ASCII case name one char per wchar_t.
    const std::wstring path = folder + std::wstring(c.name, c.name + strlen(c.name));
    WriteFileBytes(path, c.bytes);
    // Starts as true so that EXPECT_FALSE proves the helper actually cleared it.
    bool ok = true;
    DigestOf(path, CALG_SHA_256, &ok);
    EXPECT_FALSE(ok) << c.name;
    ::DeleteFileW(path.c_str());
  }
  ::RemoveDirectoryW(folder.c_str());
}

TEST(DerReader, ReadsLengthsAndRefusesElementsPastTheEnd) {
  // Short form: tag 0x04 and a length byte of 2, so the header is 2 bytes and end = data + 2 + 2.
  const uint8_t short_form[] = {0x04, 0x02, 0xaa, 0xbb};
  DerElement element;
  ASSERT_TRUE(ReadDerElement(short_form, sizeof(short_form), &element));
  EXPECT_EQ(0x04, element.tag);
  EXPECT_EQ(2u, element.length);
  EXPECT_EQ(short_form + 4, element.end);
  // Long form: 0x82 says two length bytes follow, 0x01 0x2c, giving a 4-byte header.
  uint8_t long_header[] = {0x30, 0x82, 0x01, 0x2c};  // 300 bytes
  std::string bytes(reinterpret_cast<char*>(long_header), 4);
  bytes.append(300, '\0');
  ASSERT_TRUE(ReadDerElement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &element));
  EXPECT_EQ(300u, element.length);
  // One byte short: a length of 300 exceeds the 299 bytes left after the header.
  EXPECT_FALSE(ReadDerElement(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1,
                              &element));
  const uint8_t past_end[] = {0x04, 0x05, 0x00};
  EXPECT_FALSE(ReadDerElement(past_end, sizeof(past_end), &element));
  // Four length bytes give 0xffffffff, far more than the 2 bytes left, so the bounds check refuses
  // it.
  const uint8_t huge[] = {0x04, 0x84, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(ReadDerElement(huge, sizeof(huge), &element));
}

TEST(DerReader, ObjectIdentifierText) {
  // The first byte 0x60 = 96 splits into 2 and 96 - 80 = 16; the pair 0x86 0x48 gives (6 << 7) |
  // 0x48 = 840.
  const uint8_t sha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
  EXPECT_EQ("2.16.840.1.101.3.4.2.1", DerObjectIdentifierText(sha256, sizeof(sha256)));
  const uint8_t sha1[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
  EXPECT_EQ("1.3.14.3.2.26", DerObjectIdentifierText(sha1, sizeof(sha1)));
  // The last byte still has its continuation bit set, so the text is empty.
  const uint8_t unfinished[] = {0x2b, 0x86};
  EXPECT_EQ("", DerObjectIdentifierText(unfinished, sizeof(unfinished)));
}

}  // namespace
}  // namespace brenlo
