/*
 * Tests InitFromImage on the system's kernel32.dll, whole, cut at chosen lengths and with
 * corrupted section tables, and on bytes that are not a PE at all. Every input is copied by
 * GuardedBytes so that it ends against an inaccessible page. Any read past the given length
 * therefore faults and fails the test. FileOffsetOf repeats the section lookup independently, to
 * locate the export name and the version block for the cut tests.
 */
#include "desktop/windows/crash_reporter/module_info_impl.h"

#include <cstring>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "gtest/gtest.h"

namespace crash_reporter {
namespace {

// |bytes| placed so that they end right before a page that cannot be read: a read past them
// faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    // Rounds up to whole pages and adds one guard page. For example, 5000 bytes give (5000 + 4095)
    // / 4096 + 1 = 3 pages, and the data starts at 2 * 4096 - 5000 = 3192.
    const size_t pages = (bytes.size() + 4095) / 4096 + 1;
    base_ = static_cast<uint8_t*>(
        ::VirtualAlloc(nullptr, pages * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    ::VirtualProtect(base_ + (pages - 1) * 4096, 4096, PAGE_NOACCESS, &old);
    // Places the bytes so their last one sits immediately before the guard page.
    data_ = base_ + (pages - 1) * 4096 - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() { ::VirtualFree(base_, 0, MEM_RELEASE); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_;
  uint8_t* data_;
};

// The file's bytes, or an empty string when it cannot be read, which the callers' size assertions
// catch.
std::string SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  std::string bytes;
  base::ReadFileToString(base::FilePath(std::wstring(folder, length)).Append(name), &bytes);
  return bytes;
}

// The file offset of |rva| in |image|, through its section table; 0 when no section holds it.
size_t FileOffsetOf(const std::string& image, uint32_t rva) {
  uint32_t nt;
  // Fixed PE offsets: e_lfanew at 0x3C, the section count 2 bytes into the file header, the
  // optional header's size at 16, and the section table after the 20-byte file header. The image
  // is assumed well formed.
  std::memcpy(&nt, image.data() + 0x3C, 4);
  uint16_t sections, optional_size;
  std::memcpy(&sections, image.data() + nt + 4 + 2, 2);
  std::memcpy(&optional_size, image.data() + nt + 4 + 16, 2);
  for (uint16_t i = 0; i < sections; ++i) {
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, image.data() + nt + 4 + 20 + optional_size + i * sizeof(section),
                sizeof(section));
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
      return section.PointerToRawData + (rva - section.VirtualAddress);
  }
  return 0;
}

TEST(ModuleInfoImplTest, ReadsTheFactsOfAWholeImage) {
  const std::string image = SystemLibrary(L"kernel32.dll");
  ASSERT_GT(image.size(), 4096u);
  const GuardedBytes bytes(image);
  // An empty name, so the name must come from the exports.
  ModuleInfoImpl module(L"", 0x10000000, 0x1000);
  module.InitFromImage(bytes.data(), image.size());
  // Named by its exports, versioned by its resource.
  EXPECT_EQ("KERNEL32.dll", module.name());
  EXPECT_FALSE(module.version().empty());
  EXPECT_NE(0u, module.timestamp());
  EXPECT_NE(0u, module.code_extent());
}

TEST(ModuleInfoImplTest, TruncatedOrForeignFilesAreReadOnlyAsFarAsTheyGo) {
  const std::string image = SystemLibrary(L"kernel32.dll");
  ASSERT_GT(image.size(), 4096u);
  uint32_t nt_offset;
  std::memcpy(&nt_offset, image.data() + 0x3C, 4);
  // Cuts at the edges of each header: inside and at the end of the 64-byte DOS header, around the
  // 4-byte signature, after the 20-byte file header, inside the optional header, and well into the
  // sections.
  const size_t kLengths[] = {0,  1,  2,  63, 64, nt_offset, nt_offset + 3, nt_offset + 4,
                             nt_offset + 24, nt_offset + 100, nt_offset + 300, 1024, 4096,
                             image.size() / 2, image.size() - 1};
  for (size_t length : kLengths) {
    SCOPED_TRACE(length);
    const GuardedBytes bytes(image.substr(0, length));
    // A given name, which no cut may replace or shorten.
    ModuleInfoImpl module(L"kernel32.dll", 0x10000000, 0x1000);
    module.InitFromImage(bytes.data(), length);
    // The given name stays; whatever could not be read is empty.
    EXPECT_EQ("kernel32.dll", module.name());
  }
  const struct {
    const char* what;
    std::string bytes;
  } kForeign[] = {
      {"text", std::string("this is not a program at all, only text")},
      {"MZ without more", std::string("MZ")},
      {"MZ pointing far past the end", [] {
         std::string bytes(64, '\0');
         bytes[0] = 'M';
         bytes[1] = 'Z';
         // Bytes 0x3C to 0x3F form e_lfanew. Here it is 0x7F0000F0, a positive offset far past 64
         // bytes; in the next case 0x80 in its top byte makes it negative.
         bytes[0x3C] = static_cast<char>(0xF0);
         bytes[0x3F] = 0x7F;
         return bytes;
       }()},
      {"MZ pointing at a negative offset", [] {
         std::string bytes(64, '\0');
         bytes[0] = 'M';
         bytes[1] = 'Z';
         bytes[0x3F] = static_cast<char>(0x80);
         return bytes;
       }()},
  };
  for (const auto& c : kForeign) {
    SCOPED_TRACE(c.what);
    const GuardedBytes bytes(c.bytes);
    ModuleInfoImpl module(L"", 0x10000000, 0x1000);
    module.InitFromImage(bytes.data(), c.bytes.size());
    // No fallback name exists in foreign bytes, so all three facts stay empty.
    EXPECT_EQ("", module.name());
    EXPECT_EQ("", module.version());
    EXPECT_EQ(0u, module.timestamp());
  }
}

TEST(ModuleInfoImplTest, SectionTablesAndDirectoriesThatPointOutside) {
  std::string image = SystemLibrary(L"kernel32.dll");
  ASSERT_GT(image.size(), 4096u);
  uint32_t nt;
  std::memcpy(&nt, image.data() + 0x3C, 4);
  // Many more sections than the file holds.
  std::string many_sections = image;
  // 0xFFFF sections: the table lookup must stop where the headers leave the file.
  const uint16_t count = 0xFFFF;
  std::memcpy(many_sections.data() + nt + 4 + 2, &count, 2);
  // A section whose raw data lies beyond the file.
  std::string far_section = image;
  const size_t optional_size_offset = nt + 4 + 16;
  uint16_t optional_size;
  std::memcpy(&optional_size, image.data() + optional_size_offset, 2);
  const size_t first_section = nt + 4 + 20 + optional_size;
  const uint32_t beyond = 0x7FFFFFF0;
  // PointerToRawData is 20 bytes into each 40-byte section header; the first eight headers point
  // their raw data beyond the file.
  for (int i = 0; i < 8; ++i)
    std::memcpy(far_section.data() + first_section + i * 40 + 20, &beyond, 4);
  for (const std::string* bytes : {&many_sections, &far_section}) {
    const GuardedBytes guarded(*bytes);
    ModuleInfoImpl module(L"", 0x10000000, 0x1000);
    module.InitFromImage(guarded.data(), bytes->size());
    // The file header lies before every section, so the timestamp is still read.
    EXPECT_NE(0u, module.timestamp());
  }
}

// Texts whose start lies inside a truncated file but whose end does not: the export name and the
// version resource are read up to the cut and no further.
TEST(ModuleInfoImplTest, TextsCutByTheEndOfTheFile) {
  const std::string image = SystemLibrary(L"kernel32.dll");
  ASSERT_GT(image.size(), 4096u);
  uint32_t nt;
  std::memcpy(&nt, image.data() + 0x3C, 4);
  uint16_t magic;
  std::memcpy(&magic, image.data() + nt + 4 + 20, 2);
  // DataDirectory's position depends on the image's width. Exports are entry 0 and resources entry
  // 2.
  const size_t directories = nt + 4 + 20 +
                             (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                  ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                  : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
  IMAGE_DATA_DIRECTORY exports, resources;
  std::memcpy(&exports, image.data() + directories, sizeof(exports));
  std::memcpy(&resources, image.data() + directories + 2 * sizeof(IMAGE_DATA_DIRECTORY),
              sizeof(resources));

  // The export name, cut after four characters.
  IMAGE_EXPORT_DIRECTORY export_directory;
  const size_t export_offset = FileOffsetOf(image, exports.VirtualAddress);
  ASSERT_NE(0u, export_offset);
  std::memcpy(&export_directory, image.data() + export_offset, sizeof(export_directory));
  const size_t name_offset = FileOffsetOf(image, export_directory.Name);
  ASSERT_NE(0u, name_offset);
  ASSERT_EQ("KERNEL32.dll", std::string(image.c_str() + name_offset));
  {
    // Four bytes of the export name inside the file, so the name read is "KERN".
    const std::string cut = image.substr(0, name_offset + 4);
    const GuardedBytes bytes(cut);
    ModuleInfoImpl module(L"", 0x10000000, 0x1000);
    module.InitFromImage(bytes.data(), cut.size());
    EXPECT_EQ("KERN", module.name());
  }

  // The version resource, cut right after its start: the bytes before the cut are inside the
  // file, its stated size is not.
  const std::string version_key(reinterpret_cast<const char*>(L"VS_VERSION_INFO"), 30);
  const size_t resource_offset = FileOffsetOf(image, resources.VirtualAddress);
  ASSERT_NE(0u, resource_offset);
  const size_t version_offset = image.find(version_key, resource_offset);
  ASSERT_NE(std::string::npos, version_offset);
  const std::string file_version_key(reinterpret_cast<const char*>(L"FileVersion"), 22);
  // FileVersion is present in the whole image, so an empty version below comes from the cut alone.
  ASSERT_NE(std::string::npos, image.find(file_version_key, version_offset));
  {
    // The resource data entry's Size reaches past the cut, so the whole block is rejected and the
    // given name stays.
    const std::string cut = image.substr(0, version_offset + version_key.size());
    const GuardedBytes bytes(cut);
    ModuleInfoImpl module(L"kernel32.dll", 0x10000000, 0x1000);
    module.InitFromImage(bytes.data(), cut.size());
    EXPECT_EQ("kernel32.dll", module.name());
    EXPECT_EQ("", module.version());
  }
}

}  // namespace
}  // namespace crash_reporter
