/*
 * Tests the multipart helpers only through their public functions: the shape and randomness of the
 * boundary, the exact byte layout of a body, refusals that must leave the output untouched, and a
 * gzip round trip decoded with zlib's inflate.
 */
#include "desktop/windows/crash_reporter/http_multipart_body.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "zlib.h"

namespace {

using namespace std::string_literals;

TEST(HttpMultipartBody, Boundary) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string boundary = NewMultipartBoundary();
    // The 27 dashes plus two 8-digit hex words make 43 characters.
    ASSERT_EQ(43u, boundary.size());
    EXPECT_EQ(std::string(27, '-'), boundary.substr(0, 27));
    EXPECT_EQ(std::string::npos, boundary.find_first_not_of("0123456789ABCDEF", 27)) << boundary;
    seen.insert(boundary);
  }
  // Eight calls must give eight distinct boundaries.
  EXPECT_EQ(8u, seen.size());

  // Not from the C runtime's generator, whose sequence every process repeats.
  std::srand(1);
  const unsigned first = static_cast<unsigned>(std::rand());
  const unsigned second = static_cast<unsigned>(std::rand());
  char predictable[64];
  std::snprintf(predictable, sizeof(predictable), "%s%08X%08X", std::string(27, '-').c_str(), first,
                second);
  // Reseeding with the same value just before the call means a rand()-based boundary would equal
  // |predictable| exactly.
  std::srand(1);
  EXPECT_NE(predictable, NewMultipartBoundary());
  EXPECT_EQ("multipart/form-data; boundary=--x", MultipartContentType("--x"));
}

TEST(HttpMultipartBody, Layout) {
  MultipartFile file;
  file.part_name = "file";
  file.file_name = "varnu-crashlog-1-1.zip";
  // The contents hold a NUL byte, which must pass into the body unchanged.
  file.contents = std::string("PK\0\x01", 4);
  std::string body;
  // The e-acute value is UTF-8 and is accepted, because only field names are restricted, not
  // values.
  ASSERT_TRUE(BuildMultipartBody("B", {{"Version", "1.2"}, {"email", "\xc3\xa9"}}, {file}, &body));
  // The "s" suffix keeps the embedded NUL in the expected string; without it the comparison would
  // stop after "PK".
  EXPECT_EQ("--B\r\n"
                        "Content-Disposition: form-data; name=\"Version\"\r\n"
                        "\r\n"
                        "1.2\r\n"
                        "--B\r\n"
                        "Content-Disposition: form-data; name=\"email\"\r\n"
                        "\r\n"
                        "\xc3\xa9\r\n"
                        "--B\r\n"
                        "Content-Disposition: form-data; name=\"file\"; "
                        "filename=\"varnu-crashlog-1-1.zip\"\r\n"
                        "Content-Type: application/octet-stream\r\n"
                        "\r\n"
                        "PK\0\x01\r\n"
                        "--B--\r\n"s,
            body);

  // Reusing |body| shows that a successful build replaces earlier content instead of appending to
  // it.
  ASSERT_TRUE(BuildMultipartBody("B", {}, {}, &body));
  EXPECT_EQ("--B--\r\n", body);
}

TEST(HttpMultipartBody, Refused) {
  MultipartFile unnamed;
  unnamed.part_name = "file";
  struct Case {
    const char* what;
    std::string boundary;
    MultipartFields fields;
    std::vector<MultipartFile> files;
  } cases[] = {
      {"empty boundary", "", {}, {}},
      {"empty field name", "B", {{"", "v"}}, {}},
      {"quote in a field name", "B", {{"a\"b", "v"}}, {}},
      {"line break in a field name", "B", {{"a\r\nb", "v"}}, {}},
      {"non-ASCII field name", "B", {{"\xc3\xa9", "v"}}, {}},
      {"file without a file name", "B", {}, {unnamed}},
  };
  for (const Case& c : cases) {
    // It is filled in beforehand so that each refused case can prove its output was not touched.
    std::string body = "untouched";
    EXPECT_FALSE(BuildMultipartBody(c.boundary, c.fields, c.files, &body)) << c.what;
    EXPECT_EQ("untouched", body) << c.what;
  }
  // Space (32), tilde and DEL (127) sit at the edges of the allowed range, so all three must pass.
  EXPECT_TRUE(IsValidFormFieldName(" ~\x7f"));
}

TEST(HttpMultipartBody, GzipRoundTrip) {
  std::string data;
  // This is 100000 bytes of a seven-value pattern. The empty input is tried too, and it must still
  // yield a complete gzip member.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>((i * 31) % 7);
  for (const std::string& input : {data, std::string()}) {
    std::string compressed;
    ASSERT_TRUE(GzipCompress(input, &compressed));
    // 18 bytes is the smallest gzip member, a 10-byte header plus an 8-byte trailer, and 0x1f 0x8b
    // are its first two bytes.
    ASSERT_GE(compressed.size(), 18u);
    EXPECT_EQ('\x1f', compressed[0]);
    EXPECT_EQ('\x8b', compressed[1]);

    z_stream stream = {};
    // Window bits of 15 + 16 make inflate expect the gzip wrapper, matching what GzipCompress
    // writes.
    ASSERT_EQ(Z_OK, inflateInit2(&stream, 15 + 16));
    // The 16 spare bytes let inflate reach Z_STREAM_END without running out of output space.
    std::string output(input.size() + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&stream, Z_FINISH));
    output.resize(output.size() - stream.avail_out);
    inflateEnd(&stream);
    EXPECT_EQ(input, output);
  }
}

}  // namespace
