/*
 * Lists the libraries a PE file imports, reads known-DLL lists from test data, and manages a
 * folder where one marker library is copied under many planted names. Wine's per-program
 * DllOverrides registry keys make each added program load those names natively first. PeFile
 * parses the headers once when it is built; CollectImports then walks the import and delay-import
 * descriptors, mapping each RVA to a file offset through the section table. PlantedFolder keeps a
 * set of programs and a set of planted names, and every Add or Plant rewrites the overrides for
 * all pairs, so the two calls can come in any order. TakeRanLibraries turns marker files ending
 * ".ran" into names and deletes them, and the destructor removes each program's AppDefaults key.
 */
#include "tests/dll_planting.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "gtest/gtest.h"
#include "host/system_libraries_loaded_by_name.h"
#include "tests/scenario_util.h"

namespace scenario {

namespace {

constexpr wchar_t kMarkerLibrary[] = L"planted_library.dll";
constexpr wchar_t kKnownDllsFile[] = L"known_dlls.txt";
constexpr wchar_t kKnownDllsOfXpFile[] = L"known_dlls_xp.txt";
constexpr wchar_t kMarkerSuffix[] = L".ran";
// The trailing backslash lets a program name be appended directly, as in PreferPlantedCopies.
constexpr wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\";

// The bytes of a PE file (held by the caller), read through bounds-checked offsets.
class PeFile {
 public:
  explicit PeFile(std::string_view bytes) : bytes_(bytes) { Parse(); }

  bool valid() const { return valid_; }

  // Names in the import (1) or delay-import (13) directory.
  void CollectImports(std::set<std::wstring>* names) const {
    const Directory imports = directories_[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.rva) {
      // IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the name's RVA at 12; a zeroed one ends the table.
      for (size_t offset = RvaToOffset(imports.rva); offset != kNone; offset += 20) {
        uint32_t name_rva = 0;
        // A failed read past the end of the file also stops the walk, so a truncated table yields
        // the names read so far.
        if (!Read(offset + 12, &name_rva) || name_rva == 0) break;
        Insert(name_rva, names);
      }
    }
    const Directory delayed = directories_[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (delayed.rva) {
      // The delay-load descriptor: 32 bytes, attributes at 0 (bit 0: addresses are RVAs, else
      // virtual addresses), the name at 4.
      for (size_t offset = RvaToOffset(delayed.rva); offset != kNone; offset += 32) {
        uint32_t attributes = 0;
        uint32_t name = 0;
        if (!Read(offset, &attributes) || !Read(offset + 4, &name) || name == 0) break;
        // With bit 0 clear the name is a virtual address: for example, name 0x10003000 with image
        // base 0x10000000 gives RVA 0x3000.
        Insert((attributes & 1) ? name : static_cast<uint32_t>(name - image_base_), names);
      }
    }
  }

 private:
  // Marks an RVA that no section covers; Read rejects it, which ends any loop that starts from it.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Directory {
    uint32_t rva = 0;
    uint32_t size = 0;
  };

  template <typename T>
  bool Read(size_t offset, T* value) const {
    // The offset is checked against the size before subtracting, so the subtraction cannot wrap:
    // with size 100, offset 98 and a 4-byte T, 2 < 4 fails.
    if (offset == kNone || offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(value, bytes_.data() + offset, sizeof(T));
    return true;
  }

  void Parse() {
    uint16_t mz = 0;
    uint32_t pe_offset = 0;
    uint32_t signature = 0;
    if (!Read(0, &mz) || mz != IMAGE_DOS_SIGNATURE || !Read(0x3C, &pe_offset) ||
        !Read(pe_offset, &signature) || signature != IMAGE_NT_SIGNATURE) {
      return;
    }
    IMAGE_FILE_HEADER file_header = {};
    // The optional header follows the 4-byte signature and the 20-byte file header: for example,
    // pe_offset 0x80 gives 0x98.
    const size_t optional_offset = pe_offset + 4 + sizeof(IMAGE_FILE_HEADER);
    uint16_t magic = 0;
    if (!Read(pe_offset + 4, &file_header) || !Read(optional_offset, &magic)) return;
    size_t directory_offset = 0;
    uint32_t directory_count = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
      IMAGE_OPTIONAL_HEADER32 header = {};
      if (!Read(optional_offset, &header)) return;
      image_base_ = header.ImageBase;
      directory_count = header.NumberOfRvaAndSizes;
      directory_offset = optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      IMAGE_OPTIONAL_HEADER64 header = {};
      if (!Read(optional_offset, &header)) return;
      image_base_ = header.ImageBase;
      directory_count = header.NumberOfRvaAndSizes;
      directory_offset = optional_offset + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    } else {
      return;
    }
    // Entries the header does not declare stay zero, and a zero rva makes CollectImports skip that
    // directory.
    for (uint32_t i = 0; i < directory_count && i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
      if (!Read(directory_offset + i * sizeof(IMAGE_DATA_DIRECTORY), &directories_[i])) return;
    }
    // Sections start after the declared SizeOfOptionalHeader, not after the struct read above,
    // because the two sizes can differ.
    const size_t section_offset = optional_offset + file_header.SizeOfOptionalHeader;
    for (uint16_t i = 0; i < file_header.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section = {};
      if (!Read(section_offset + i * sizeof(section), &section)) return;
      sections_.push_back(section);
    }
    valid_ = true;
  }

  size_t RvaToOffset(uint32_t rva) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      // Taking the larger size maps an RVA inside either range: a section at VA 0x1000 with raw
      // data at 0x400 maps RVA 0x1234 to 0x634.
      const uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
        return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return kNone;
  }

  void Insert(uint32_t name_rva, std::set<std::wstring>* names) const {
    const size_t offset = RvaToOffset(name_rva);
    if (offset == kNone || offset >= bytes_.size()) return;
    // The name runs to the next NUL; a name with no NUL before the end of the file is dropped.
    const size_t end = bytes_.find('\0', offset);
    if (end == std::string_view::npos) return;
    names->insert(base::ToLowerASCII(base::ASCIIToWide(bytes_.substr(offset, end - offset))));
  }

  const std::string_view bytes_;
  bool valid_ = false;
  uint64_t image_base_ = 0;
  Directory directories_[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {};
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

// For example, "Version.DLL" becomes "Version", the form the DllOverrides value names take.
std::wstring Stem(const std::wstring& name) {
  return base::EndsWith(name, L".dll", base::CompareCase::INSENSITIVE_ASCII)
             ? name.substr(0, name.size() - 4)
             : name;
}

}  // namespace

std::set<std::wstring> ImportedLibraries(const base::FilePath& pe_file) {
  std::string bytes;
  // EXPECT rather than ASSERT: on failure the test is marked failed and the set, possibly empty,
  // is still returned.
  EXPECT_TRUE(base::ReadFileToString(pe_file, &bytes)) << pe_file.value();
  const PeFile pe(bytes);
  EXPECT_TRUE(pe.valid()) << pe_file.value();
  std::set<std::wstring> names;
  pe.CollectImports(&names);
  EXPECT_FALSE(names.empty()) << pe_file.value();
  return names;
}

namespace {

std::set<std::wstring> ReadKnownDlls(const wchar_t* file) {
  std::string text;
  EXPECT_TRUE(base::ReadFileToString(BinDir().Append(L"testdata").Append(file), &text)) << file;
  std::set<std::wstring> names;
  for (const std::string& line :
       base::SplitString(text, "\r\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // Lines are trimmed and empty ones dropped, so line[0] exists; lines starting with '#' are
    // skipped.
    if (line[0] != '#') names.insert(base::ToLowerASCII(base::ASCIIToWide(line)));
  }
  EXPECT_FALSE(names.empty());
  return names;
}

}  // namespace

std::set<std::wstring> KnownDlls() { return ReadKnownDlls(kKnownDllsFile); }

std::set<std::wstring> KnownDllsOfXp() { return ReadKnownDlls(kKnownDllsOfXpFile); }

std::set<std::wstring> LibrariesTheKitLoads() {
  return {L"bcrypt.dll", L"secur32.dll"};
}

std::set<std::wstring> LibrariesWindowsLoadsOnDemand() {
  return std::set<std::wstring>(std::begin(kSystemLibrariesLoadedByName),
                                std::end(kSystemLibrariesLoadedByName));
}

PlantedFolder::PlantedFolder(const base::FilePath& folder, const base::FilePath& marker_folder)
    : folder_(folder), marker_folder_(marker_folder) {}

PlantedFolder::~PlantedFolder() {
  base::win::RegKey app_defaults(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults", KEY_ALL_ACCESS);
  // Removes the AppDefaults key of each program that Add recorded, undoing its overrides.
  for (const std::wstring& program : programs_) app_defaults.DeleteKey(program.c_str());
}

void PlantedFolder::Add(const base::FilePath& file, const std::wstring& name) {
  const std::wstring target = name.empty() ? file.BaseName().value() : name;
  EXPECT_TRUE(base::CopyFile(file, folder_.Append(target))) << file.value();
  // Stored in lower case, so two Adds whose names differ only in case share one key.
  programs_.insert(base::ToLowerASCII(target));
  PreferPlantedCopies();
}

void PlantedFolder::Plant(const std::set<std::wstring>& names) { Plant(names, KnownDlls()); }

void PlantedFolder::Plant(const std::set<std::wstring>& names,
                          const std::set<std::wstring>& known) {
  const base::FilePath marker = BinDir().Append(L"testdata").Append(kMarkerLibrary);
  for (const std::wstring& name : names) {
    const std::wstring lower = base::ToLowerASCII(name);
    // A known name fails the test and is skipped rather than copied.
    EXPECT_EQ(0u, known.count(lower)) << lower << " is a known DLL";
    if (known.count(lower)) continue;
    // Every planted name gets the same marker bytes, under its lower-case name.
    EXPECT_TRUE(base::CopyFile(marker, folder_.Append(lower))) << lower;
    planted_.insert(lower);
  }
  PreferPlantedCopies();
}

void PlantedFolder::PreferPlantedCopies() {
  for (const std::wstring& program : programs_) {
    base::win::RegKey overrides(
        HKEY_CURRENT_USER, (kAppDefaults + program + L"\\DllOverrides").c_str(), KEY_SET_VALUE);
    // On failure the ASSERT returns at once, leaving the remaining programs without overrides.
    ASSERT_TRUE(overrides.Valid()) << program;
    for (const std::wstring& name : planted_)
      EXPECT_EQ(ERROR_SUCCESS, overrides.WriteValue(Stem(name).c_str(), L"native,builtin")) << name;
  }
}

base::LaunchOptions PlantedFolder::Options() const {
  base::LaunchOptions options;
  // The launched program receives the marker folder in VN_TEST_MARKER_DIR.
  options.environment[L"VN_TEST_MARKER_DIR"] = marker_folder_.value();
  return options;
}

std::set<std::wstring> PlantedFolder::TakeRanLibraries() {
  std::set<std::wstring> ran;
  for (const std::wstring& file : base::GetFileNamesInFolder(marker_folder_)) {
    if (!base::EndsWith(file, kMarkerSuffix, base::CompareCase::INSENSITIVE_ASCII)) continue;
    // For example, "version.dll.ran" gives "version.dll"; the marker is deleted so that the next
    // call reports only later runs.
    ran.insert(base::ToLowerASCII(file.substr(0, file.size() - std::wcslen(kMarkerSuffix))));
    EXPECT_TRUE(base::DeleteFile(marker_folder_.Append(file)));
  }
  return ran;
}

std::string NamesOnlyIn(const std::set<std::wstring>& a, const std::set<std::wstring>& b) {
  std::string names;
  for (const std::wstring& name : a) {
    if (b.count(name) == 0)
      names += (names.empty() ? "" : " ") + base::WideToUTF8(name);
  }
  return names.empty() ? "none" : names;
}

}  // namespace scenario
