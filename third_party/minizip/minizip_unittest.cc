// Writes zips with minizip's zip.c and reads them back with unzip.c, through the default stdio
// functions and through iowin32's wide-character functions (the product writes under user folders
// with any name).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unzip.h"
#include "zip.h"
#include "zlib.h"
// iowin32.h relies on the declarations above.
#include "iowin32.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;  // As stored: '/' separators, UTF-8.
  std::string bytes;
};

// Builds 3000 lines whose numbers stay within 0 to 999 in a shuffled order, e.g. i = 1 gives 919
// and i = 2 gives 838. The text repeats a lot without being a plain sequence.
std::string Text() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + ": some repetitive text\r\n";
  return s;
}

// Incompressible bytes: deflate must fall back to stored blocks inside the stream.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

uLong Crc(const std::string& bytes) {
  // crc32(0, nullptr, 0) yields zlib's starting CRC, which is then updated with the whole string;
  // an empty string returns that starting value.
  return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

class TempDir {
 public:
  // The process id in the name keeps concurrent runs apart; the destructor removes the folder with
  // its contents and ignores errors.
  TempDir() : path_(fs::temp_directory_path() / (L"minizip_unittest_" + std::to_wstring(GetCurrentProcessId()))) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Adds one deflated (level 9) entry, writing in pieces as a caller streaming a file would.
void AddEntry(zipFile zip, const Entry& e, uLong flag_base = 0) {
  zip_fileinfo info{};
  if (flag_base == 0) {
    ASSERT_EQ(zipOpenNewFileInZip(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_BEST_COMPRESSION),
              ZIP_OK)
        << e.name;
  } else {
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                      nullptr, 0, 0, flag_base, 0),
              ZIP_OK)
        << e.name;
  }
  constexpr size_t kPiece = 10000;
  // The 300000-byte noise goes in as 30 writes of 10000; the empty entry makes no write, only the
  // open and close.
  for (size_t pos = 0; pos < e.bytes.size(); pos += kPiece) {
    size_t n = std::min(kPiece, e.bytes.size() - pos);
    ASSERT_EQ(zipWriteInFileInZip(zip, e.bytes.data() + pos, static_cast<unsigned>(n)), ZIP_OK);
  }
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
}

struct ReadResult {
  int locate = UNZ_OK;
  unz_file_info64 info{};
  std::string bytes;
  int read_error = UNZ_OK;  // Last negative unzReadCurrentFile result, if any.
  int close = UNZ_OK;       // unzCloseCurrentFile checks the CRC.
};

ReadResult ReadEntry(unzFile unz, const std::string& name) {
  ReadResult r;
  // The final 1 makes the name lookup case-sensitive, which the round-trip test checks with
  // "README.TXT".
  r.locate = unzLocateFile(unz, name.c_str(), 1);
  // On a failed lookup, info and bytes stay empty and no entry is opened.
  if (r.locate != UNZ_OK) return r;
  char stored_name[512] = {};
  EXPECT_EQ(unzGetCurrentFileInfo64(unz, &r.info, stored_name, sizeof(stored_name), nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(std::string(stored_name), name);
  EXPECT_EQ(unzOpenCurrentFile(unz), UNZ_OK);
  char buf[4096];
  // Reads 4096-byte chunks until unzReadCurrentFile returns 0 at the end or a negative error code.
  for (;;) {
    int n = unzReadCurrentFile(unz, buf, sizeof(buf));
    if (n < 0) {
      r.read_error = n;
      break;
    }
    if (n == 0) break;
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  // Closing runs even after a read error, so the entry is always closed and the CRC verdict is
  // recorded.
  r.close = unzCloseCurrentFile(unz);
  return r;
}

void ExpectEntryIntact(unzFile unz, const Entry& e) {
  SCOPED_TRACE(e.name);
  ReadResult r = ReadEntry(unz, e.name);
  ASSERT_EQ(r.locate, UNZ_OK);
  EXPECT_EQ(r.info.compression_method, static_cast<uLong>(Z_DEFLATED));
  EXPECT_EQ(r.info.flag & 6u, 2u) << "general purpose bits 1-2 should say maximum compression";
  EXPECT_EQ(r.info.uncompressed_size, e.bytes.size());
  EXPECT_EQ(r.info.crc, Crc(e.bytes));
  EXPECT_EQ(r.read_error, UNZ_OK);
  EXPECT_EQ(r.close, UNZ_OK);
  EXPECT_EQ(r.bytes.size(), e.bytes.size());
  EXPECT_TRUE(r.bytes == e.bytes);
  // The CRC of the bytes read back must agree with the CRC stored in the header.
  EXPECT_EQ(Crc(r.bytes), r.info.crc);
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"empty.txt", ""},
      {"readme.txt", Text()},
      {"data/noise.bin", Noise(300 * 1000)},
  };
  return entries;
}

TEST(Minizip, DeflatedEntriesRoundTrip) {
  TempDir temp;
  const std::string path = (temp.path() / L"round_trip.zip").string();

  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& e : Entries()) AddEntry(zip, e);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  unzFile unz = unzOpen(path.c_str());
  ASSERT_NE(unz, nullptr);
  unz_global_info64 global{};
  ASSERT_EQ(unzGetGlobalInfo64(unz, &global), UNZ_OK);
  // number_entry counts all three entries, the empty one included.
  EXPECT_EQ(global.number_entry, Entries().size());
  for (const auto& e : Entries()) ExpectEntryIntact(unz, e);

  const Entry& text = Entries()[1];
  ReadResult r = ReadEntry(unz, text.name);
  EXPECT_LT(r.info.compressed_size, text.bytes.size() / 4) << "text should deflate well";
  EXPECT_EQ(ReadEntry(unz, "README.TXT").locate, UNZ_END_OF_LIST_OF_FILE) << "lookup is case-sensitive";
  EXPECT_EQ(ReadEntry(unz, "missing.txt").locate, UNZ_END_OF_LIST_OF_FILE);
  EXPECT_EQ(unzClose(unz), UNZ_OK);
}

TEST(Minizip, CorruptedDeflateDataIsReported) {
  TempDir temp;
  const std::string path = (temp.path() / L"corrupt.zip").string();
  const Entry& text = Entries()[1];
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  AddEntry(zip, text);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  // The local header is 30 bytes plus the name; flip a byte in the middle of the deflate stream.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unzFile probe = unzOpen(path.c_str());
  ASSERT_NE(probe, nullptr);
  // The compressed size is read through a separate handle before the bytes change; for
  // "readme.txt" the flipped byte sits at 40 + compressed / 2.
  const size_t compressed = static_cast<size_t>(ReadEntry(probe, text.name).info.compressed_size);
  unzClose(probe);
  // The offset assumes no extra field in the local header, so the entry's data starts right after
  // the name.
  bytes[30 + text.name.size() + compressed / 2] ^= 0x20;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  unzFile unz = unzOpen(path.c_str());
  ASSERT_NE(unz, nullptr);
  ReadResult r = ReadEntry(unz, text.name);
  ASSERT_EQ(r.locate, UNZ_OK);
  // Damage can show as a deflate error while reading or, if the stream still inflates, as a CRC
  // mismatch on close; either one passes.
  EXPECT_TRUE(r.read_error < 0 || r.close == UNZ_CRCERROR)
      << "read " << r.read_error << ", close " << r.close;
  EXPECT_EQ(unzClose(unz), UNZ_OK);
}

TEST(Minizip, Win32WideFunctionsHandleNonAsciiPaths) {
  TempDir temp;
  // A folder and a file name outside any ANSI code page: Cyrillic, CJK and German.
  const fs::path folder = temp.path() / L"\u0414\u0430\u043d\u043d\u044b\u0435 \u6570\u636e";
  fs::create_directories(folder);
  const fs::path path = folder / L"Gr\u00fc\u00dfe.zip";
  // A UTF-8 entry name, marked as such with general purpose bit 11.
  const Entry entry{"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82/r\xC3\xA9sum\xC3\xA9.txt", Text()};

  zlib_filefunc64_def funcs{};
  // These functions open files by wide-character path, so path.c_str(), a wchar_t string on
  // Windows, is handed to the open calls.
  fill_win32_filefunc64W(&funcs);
  zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &funcs);
  ASSERT_NE(zip, nullptr);
  // Bit 11 is the zip flag that marks the entry name as UTF-8.
  AddEntry(zip, entry, 1u << 11);
  ASSERT_EQ(zipClose(zip, "comment"), ZIP_OK);

  ASSERT_TRUE(fs::exists(path)) << "the zip is not at its Unicode name";
  // Exactly one item in the folder shows that no second file was made under a mangled name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  unzFile unz = unzOpen2_64(path.c_str(), &funcs);
  ASSERT_NE(unz, nullptr);
  ExpectEntryIntact(unz, entry);
  EXPECT_NE(ReadEntry(unz, entry.name).info.flag & (1u << 11), 0u);
  char comment[16] = {};
  // The return value is the comment's length, 7 for "comment"; the 16-byte buffer also holds the
  // terminating zero.
  EXPECT_EQ(unzGetGlobalComment(unz, comment, sizeof(comment)), 7);
  EXPECT_STREQ(comment, "comment");
  EXPECT_EQ(unzClose(unz), UNZ_OK);

  // The wide functions report a missing file instead of creating or crashing.
  EXPECT_EQ(unzOpen2_64((folder / L"\u043d\u0435\u0442.zip").c_str(), &funcs), nullptr);
}

}  // namespace
