/*
 * Tests the SHA-256 helpers against the known digests of "" and "abc". It then runs
 * CheckFileChecksum over files written one after another to one temporary path. A match needs the
 * exact lower-case text, an empty file still matches its digest, and a change to the last byte of
 * a multi-read file is caught.
 */
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"

namespace {

constexpr char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ChecksumCheckerTest, Sha256Hex) {
  EXPECT_EQ(kEmptySha256, ComputeSha256Hex("", 0));
  EXPECT_EQ(kAbcSha256, ComputeSha256Hex("abc", 3));
}

TEST(ChecksumCheckerTest, FileChecksumTable) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  // Larger than one read, and not a whole number of them.
  std::string large(3 * (1 << 20) + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + i / 4099);
  const std::string large_digest = ComputeSha256Hex(large.data(), large.size());
  // This guards the cases below against a failed hash, which would return an empty string.
  ASSERT_EQ(64u, large_digest.size());

  struct Case {
    const char* name;
    std::string contents;
    std::string expected;
    bool matches;
  } const kCases[] = {
      {"abc", "abc", kAbcSha256, true},
      {"upper-case digest", "abc", base::ToUpperASCII(kAbcSha256), false},
      {"other digest", "abd", kAbcSha256, false},
      {"digest with a newline", "abc", std::string(kAbcSha256) + "\n", false},
      {"empty expected text", "abc", "", false},
      // Windows cannot map an empty file; it still has a digest.
      {"empty file", "", kEmptySha256, true},
      {"large file", large, large_digest, true},
      {"large file, one byte changed", large.substr(0, large.size() - 1) + "x", large_digest, false},
  };
  for (const Case& c : kCases) {
    // Every case rewrites the same file, so each check sees only that case's contents.
    const base::FilePath path = dir.GetPath().Append(L"download.bin");
    ASSERT_TRUE(base::WriteFile(path, c.contents)) << c.name;
    EXPECT_EQ(c.matches, CheckFileChecksum(path, c.expected)) << c.name;
  }
}

TEST(ChecksumCheckerTest, MissingFileDoesNotMatch) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  // The open fails, so even the digest of empty contents does not match.
  EXPECT_FALSE(CheckFileChecksum(dir.GetPath().Append(L"missing.bin"), kEmptySha256));
}

}  // namespace
