// Reads an archive made at build time by the real 7-Zip (BCJ2 + LZMA2, see CMakeLists.txt) with the
// LZMA SDK decoder, the way the product unpacks its payload.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"

namespace {

namespace fs = std::filesystem;

// Allocator pairs passed to every SDK call; the SDK uses the temp pair for short-lived buffers
// while opening and decoding.
const ISzAlloc kAlloc = {SzAlloc, SzFree};
const ISzAlloc kAllocTemp = {SzAllocTemp, SzFreeTemp};

// Coder method ids as a 7z folder record stores them; the structure test compares them with what
// the archive declares.
constexpr UInt64 kMethodLzma2 = 0x21;
constexpr UInt64 kMethodLzma = 0x030101;
constexpr UInt64 kMethodBcj2 = 0x0303011B;

// GetModuleFileNameW returns the buffer size when the path is cut off, so the loop doubles the
// buffer until the returned length is below it, e.g. 260 units, then 520.
fs::path ExeDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return fs::path(buffer).parent_path();
}

fs::path DataDir() { return ExeDir() / L"testdata" / L"lzma_sdk"; }

// A missing file only fails the expectation and yields an empty string, so the caller's byte
// comparison then fails as well.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation replaces any earlier corrupted copy written to the same path.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

// An open archive: file stream, look-ahead buffer, parsed database and the solid-block cache.
class Archive {
 public:
  explicit Archive(const fs::path& path) {
    // The CRC table must exist before opening, since the SDK checks the header and data CRCs with
    // it.
    CrcGenerateTable();
    SzArEx_Init(&db_);
    FileInStream_CreateVTable(&file_);
    // The SDK reads the archive through this look-ahead reader over the file stream, with the
    // 16384-byte look_buf_ as its buffer.
    LookToRead2_CreateVTable(&look_, False);
    look_.buf = look_buf_.data();
    look_.bufSize = look_buf_.size();
    look_.realStream = &file_.vt;
    // Resets the reader's position, and must follow the assignments of buf and bufSize.
    LookToRead2_INIT(&look_);
    // A failure to open is only recorded here; Open then reports SZ_ERROR_READ instead of parsing.
    file_opened_ = InFile_OpenW(&file_.file, path.c_str()) == 0;
  }
  ~Archive() {
    ISzAlloc_Free(&kAlloc, cache_);
    SzArEx_Free(&db_, &kAlloc);
    if (file_opened_) File_Close(&file_.file);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Opening parses the signature header and the header it points to into db_; Name, db and Extract
  // all need a successful Open first.
  SRes Open() { return file_opened_ ? SzArEx_Open(&db_, &look_.vt, &kAlloc, &kAllocTemp) : SZ_ERROR_READ; }

  const CSzArEx& db() const { return db_; }

  std::u16string Name(UInt32 index) const {
    size_t len = SzArEx_GetFileNameUtf16(&db_, index, nullptr);  // Counts the terminating zero.
    std::vector<UInt16> units(len);
    SzArEx_GetFileNameUtf16(&db_, index, units.data());
    // Stopping one unit short drops the terminating zero that the first call counted.
    return std::u16string(units.begin(), units.end() - 1);
  }

  // block_index_, cache_ and cache_size_ persist between calls, so a solid block is decoded once
  // and later files are cut out of the cached copy. The first call, with block_index_ matching no
  // block, always decodes.
  SRes Extract(UInt32 index, std::string* bytes) {
    size_t offset = 0, size = 0;
    SRes rc = SzArEx_Extract(&db_, &look_.vt, index, &block_index_, &cache_, &cache_size_, &offset, &size,
                             &kAlloc, &kAllocTemp);
    if (rc != SZ_OK) {
      // The SDK keeps a half-decoded block cached after a failure; never trust it.
      ISzAlloc_Free(&kAlloc, cache_);
      cache_ = nullptr;
      return rc;
    }
    // offset and size locate this file's bytes inside the decoded block; assign replaces whatever
    // the caller's string held.
    bytes->assign(reinterpret_cast<const char*>(cache_) + offset, size);
    return SZ_OK;
  }

 private:
  CFileInStream file_{};
  CLookToRead2 look_{};
  std::vector<Byte> look_buf_ = std::vector<Byte>(1 << 14);
  bool file_opened_ = false;
  CSzArEx db_{};
  // All bits set means that no block has been decoded into cache_ yet.
  UInt32 block_index_ = 0xFFFFFFFF;
  Byte* cache_ = nullptr;
  size_t cache_size_ = 0;
};

// 7-Zip stores '/' or '\\' depending on the host it ran on; the product must accept either.
std::u16string WithSlashes(std::u16string name) {
  for (auto& c : name) {
    if (c == u'\\') c = u'/';
  }
  return name;
}

struct Entry {
  std::u16string name;
  bool is_dir;
};

// What CMakeLists.txt puts into the archive. The name with umlauts and Cyrillic is spelt in UTF-16
// escapes so that this source stays ASCII.
const std::vector<Entry>& ExpectedEntries() {
  static const std::vector<Entry> entries = {
      {u"payload.exe", false},
      {u"readme.txt", false},
      {u"empty.dat", false},
      {u"sub", true},
      {u"sub/nested.txt", false},
      {u"Gr\u00fc\u00dfe-\u0434\u0430\u043d\u043d\u044b\u0435.txt", false},
  };
  return entries;
}

// nullptr means the archive holds a name that ExpectedEntries does not list.
const Entry* FindExpected(const std::u16string& name) {
  for (const auto& e : ExpectedEntries()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

fs::path OriginalPath(const std::u16string& name) {
  // make_preferred turns '/' into '\\' on Windows, so "sub/nested.txt" maps to
  // originals\sub\nested.txt.
  return DataDir() / L"originals" / fs::path(name).make_preferred();
}

TEST(LzmaSdk, ListsEveryEntryWithItsNameSizeAndFolderFlag) {
  Archive archive(DataDir() / L"bcj2_lzma2.7z");
  ASSERT_EQ(archive.Open(), SZ_OK);
  const CSzArEx& db = archive.db();
  // The count matching, every name being expected and no name repeating together mean that each
  // expected entry appears exactly once.
  ASSERT_EQ(db.NumFiles, ExpectedEntries().size());

  std::vector<std::u16string> seen;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    std::u16string name = WithSlashes(archive.Name(i));
    const Entry* expected = FindExpected(name);
    ASSERT_NE(expected, nullptr) << "unexpected entry " << fs::path(name).string();
    seen.push_back(name);
    SCOPED_TRACE(fs::path(name).string());
    // SzArEx_IsDir returns an integer, so it is turned into a bool before the comparison.
    EXPECT_EQ(SzArEx_IsDir(&db, i) != 0, expected->is_dir);
    if (expected->is_dir) {
      EXPECT_EQ(SzArEx_GetFileSize(&db, i), 0u);
    } else {
      EXPECT_EQ(SzArEx_GetFileSize(&db, i), fs::file_size(OriginalPath(name)));
    }
  }
  EXPECT_EQ(std::set<std::u16string>(seen.begin(), seen.end()).size(), seen.size()) << "duplicate names";
}

TEST(LzmaSdk, SolidBlockIsBcj2WithLzma2MainStream) {
  Archive archive(DataDir() / L"bcj2_lzma2.7z");
  ASSERT_EQ(archive.Open(), SZ_OK);
  const CSzAr& ar = archive.db().db;
  // The archive is one solid folder, so every file comes out of the same decoded block.
  ASSERT_EQ(ar.NumFolders, 1u);

  CSzFolder folder{};
  // Folder 0's coder records are the bytes between its offset and the next one, which
  // SzGetNextFolderItem parses into folder.
  CSzData coders{ar.CodersData + ar.FoCodersOffsets[0], ar.FoCodersOffsets[1] - ar.FoCodersOffsets[0]};
  ASSERT_EQ(SzGetNextFolderItem(&folder, &coders), SZ_OK);
  ASSERT_EQ(folder.NumCoders, 4u);
  EXPECT_EQ(folder.NumPackStreams, 4u);
  std::vector<UInt64> methods;
  for (UInt32 i = 0; i < folder.NumCoders; ++i) methods.push_back(folder.Coders[i].MethodID);
  // The decoder's one supported BCJ2 layout: the two side-stream coders, the main coder, BCJ2 last.
  EXPECT_EQ(methods[2], kMethodLzma2);
  EXPECT_EQ(methods[3], kMethodBcj2);
  // The side-stream coders may be either LZMA or LZMA2, so both are accepted, and a failure prints
  // the id in hex.
  for (int i : {0, 1}) {
    EXPECT_TRUE(methods[i] == kMethodLzma || methods[i] == kMethodLzma2) << std::hex << methods[i];
  }
}

TEST(LzmaSdk, ExtractsEveryFileByteForByte) {
  Archive archive(DataDir() / L"bcj2_lzma2.7z");
  ASSERT_EQ(archive.Open(), SZ_OK);
  const CSzArEx& db = archive.db();
  size_t files = 0;
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    if (SzArEx_IsDir(&db, i)) continue;
    std::u16string name = WithSlashes(archive.Name(i));
    SCOPED_TRACE(fs::path(name).string());
    // Seeded with "stale", so a call that left the string untouched would fail the comparison.
    std::string bytes = "stale";
    ASSERT_EQ(archive.Extract(i, &bytes), SZ_OK);
    std::string original = ReadAll(OriginalPath(name));
    EXPECT_EQ(bytes.size(), original.size());
    EXPECT_TRUE(bytes == original);
    ++files;
  }
  // Five of the six expected entries are files: "sub" is the only directory, and empty.dat counts
  // with zero bytes.
  EXPECT_EQ(files, 5u);
  // The payload is real x86 code, so the BCJ2 side streams carry something.
  EXPECT_GT(fs::file_size(OriginalPath(u"payload.exe")), 32u * 1024);
}

// Where the archive's parts lie, from the intact archive.
struct Layout {
  size_t size;
  size_t data_pos;                  // First byte of the packed streams.
  std::vector<size_t> pack_starts;  // Absolute offset of each packed stream.
  std::vector<size_t> pack_sizes;
};

struct Corruption {
  const char* what;
  std::function<void(std::string&, const Layout&)> apply;
  SRes open_error;  // SZ_OK: opening still works and extraction must catch it.
};

TEST(LzmaSdk, CorruptedArchiveFailsWithAnErrorCode) {
  const fs::path good_path = DataDir() / L"bcj2_lzma2.7z";
  const std::string good = ReadAll(good_path);
  // Filled from the intact archive before any corruption, so every case aims at the same offsets.
  Layout layout{good.size(), 0, {}, {}};
  std::vector<std::pair<UInt32, std::string>> originals;
  {
    Archive archive(good_path);
    ASSERT_EQ(archive.Open(), SZ_OK);
    const CSzArEx& db = archive.db();
    // Packed streams begin at dataPos, and PackPositions holds NumPackStreams + 1 offsets relative
    // to it, so stream s spans PackPositions[s] up to PackPositions[s + 1].
    layout.data_pos = static_cast<size_t>(db.dataPos);
    for (UInt32 s = 0; s < db.db.NumPackStreams; ++s) {
      layout.pack_starts.push_back(layout.data_pos + static_cast<size_t>(db.db.PackPositions[s]));
      layout.pack_sizes.push_back(static_cast<size_t>(db.db.PackPositions[s + 1] - db.db.PackPositions[s]));
    }
    for (UInt32 i = 0; i < db.NumFiles; ++i) {
      // Directories and empty files have no data in the block, so corrupting the block could not
      // change them; only files with bytes are kept for comparison.
      if (SzArEx_IsDir(&db, i) || SzArEx_GetFileSize(&db, i) == 0) continue;
      std::string bytes;
      ASSERT_EQ(archive.Extract(i, &bytes), SZ_OK);
      originals.emplace_back(i, bytes);
    }
  }
  // The cases index the streams by this four-stream layout and treat stream 0 as the main stream.
  ASSERT_EQ(layout.pack_starts.size(), 4u);

  auto flip = [](size_t pos) {
    // 0x5A has four bits set, so the flipped byte always differs from the original.
    return [pos](std::string& b, const Layout&) { b[pos] = static_cast<char>(b[pos] ^ 0x5A); };
  };
  const std::vector<Corruption> cases = {
      {"signature", flip(0), SZ_ERROR_NO_ARCHIVE},
      {"start header CRC", flip(8), SZ_ERROR_CRC},
      // The SDK reports a bad CRC of the header at the end as a broken archive.
      {"header at the end", [](std::string& b, const Layout&) { b.back() ^= 0x01; }, SZ_ERROR_ARCHIVE},
      {"truncated header", [](std::string& b, const Layout&) { b.resize(b.size() - 7); }, SZ_ERROR_INPUT_EOF},
      {"cut after the packed data",
       [](std::string& b, const Layout& l) { b.resize(l.pack_starts.back() + l.pack_sizes.back()); },
       SZ_ERROR_INPUT_EOF},
      {"first byte of the main stream",
       [](std::string& b, const Layout& l) { b[l.pack_starts[0]] ^= 0x80; }, SZ_OK},
      {"middle of the main stream",
       [](std::string& b, const Layout& l) { b[l.pack_starts[0] + l.pack_sizes[0] / 2] ^= 0x10; }, SZ_OK},
      {"first byte of each side stream",
       [](std::string& b, const Layout& l) {
         for (size_t s = 1; s < l.pack_starts.size(); ++s) {
           if (l.pack_sizes[s] != 0) b[l.pack_starts[s]] ^= 0x01;
         }
       },
       SZ_OK},
  };

  // A folder named after the process id keeps concurrent runs from sharing the corrupt file.
  const fs::path temp = fs::temp_directory_path() / (L"lzma_sdk_unittest_" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(temp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.apply(bytes, layout);
    const fs::path path = temp / L"corrupt.7z";
    // Every case rewrites the same file, and a new Archive reopens it, so no decoded block carries
    // over from the previous case.
    WriteAll(path, bytes);

    Archive archive(path);
    SRes open = archive.Open();
    EXPECT_EQ(open, c.open_error);
    if (open != SZ_OK) continue;
    // Every file either fails with an error code or comes out intact; at least one fails.
    int failures = 0;
    // Each Archive starts with an empty cache, so the first file decodes the damaged block; after
    // a failure Extract drops the cache, and the next file decodes again.
    for (const auto& [index, original] : originals) {
      std::string out;
      SRes rc = archive.Extract(index, &out);
      if (rc == SZ_OK) {
        EXPECT_TRUE(out == original) << "file " << index << " extracted wrong bytes without an error";
      } else {
        EXPECT_TRUE(rc == SZ_ERROR_DATA || rc == SZ_ERROR_CRC || rc == SZ_ERROR_INPUT_EOF) << rc;
        ++failures;
      }
    }
    // If every file came out intact, the corruption went unnoticed, so at least one error is
    // required.
    EXPECT_GT(failures, 0);
  }
  std::error_code ignored;
  // Errors are ignored, so cleanup cannot fail the test.
  fs::remove_all(temp, ignored);
}

}  // namespace
