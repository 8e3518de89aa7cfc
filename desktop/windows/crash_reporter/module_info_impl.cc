/*
 * Extracts a module's link timestamp, code extent, name and file version from a PE image in
 * memory. Every structure is read through a bounds-checked view, so a truncated or malformed file
 * leaves fields empty instead of faulting. InitFromFile maps the file read-only and passes its
 * bytes to InitFromImage. That method parses the headers, turns RVAs into file offsets through the
 * section table, and then walks the export directory and the three-level resource tree. A name
 * given at construction always wins. Otherwise the export name is tried, then the version block's
 * ORIGINALFILENAME, and last (in InitFromFile only) the mapped file's name.
 */
#include "desktop/windows/crash_reporter/module_info_impl.h"

#include <psapi.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/logging.h"

namespace crash_reporter {

namespace {

// Upper bound on every name and version text kept, in characters.
constexpr size_t kMaxText = 127;
constexpr uint16_t kVersionResourceType = 16;
constexpr uint16_t kVersionResourceId = 1;

// Reads of a mapped image that never leave it.
class ImageView {
 public:
  ImageView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  const T* At(size_t offset) const {
    // Written as a subtraction so that offset + sizeof(T) cannot overflow. For example, with size_
    // 100, offset 98 and a 4-byte T, 100 - 98 = 2 < 4 gives null.
    if (offset > size_ || size_ - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + offset);
  }
  bool Contains(size_t offset, size_t length) const {
    return offset <= size_ && size_ - offset >= length;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Header facts collected in one pass; file_header points into the view and is valid only while the
// viewed bytes are.
struct PeLayout {
  const IMAGE_FILE_HEADER* file_header = nullptr;
  size_t sections_offset = 0;
  uint32_t base_of_code = 0;
  uint32_t size_of_code = 0;
  IMAGE_DATA_DIRECTORY export_directory = {};
  IMAGE_DATA_DIRECTORY resource_directory = {};
};

std::optional<PeLayout> GetNtHeaders(const ImageView& view) {
  const auto* dos = view.At<IMAGE_DOS_HEADER>(0);
  // e_lfanew is a signed LONG, and a negative value is rejected before the cast to size_t would
  // turn it into a huge offset.
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0) return std::nullopt;
  const size_t nt = static_cast<size_t>(dos->e_lfanew);
  const auto* signature = view.At<DWORD>(nt);
  if (!signature || *signature != IMAGE_NT_SIGNATURE) return std::nullopt;
  PeLayout layout;
  layout.file_header = view.At<IMAGE_FILE_HEADER>(nt + sizeof(DWORD));
  if (!layout.file_header) return std::nullopt;
  // The optional header follows the 4-byte signature and the 20-byte file header; its first WORD
  // tells the 32-bit and 64-bit layouts apart.
  const size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  const auto* magic = view.At<WORD>(optional);
  if (!magic) return std::nullopt;
  // Either width of image: the crashed process need not be of the reporter's.
  if (*magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    const auto* header = view.At<IMAGE_OPTIONAL_HEADER32>(optional);
    if (!header) return std::nullopt;
    layout.base_of_code = header->BaseOfCode;
    layout.size_of_code = header->SizeOfCode;
    // The directories are copied only when the table reaches the resource index. Otherwise they
    // stay zero, and a zero VirtualAddress is later treated as absent.
    if (header->NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_RESOURCE) {
      layout.export_directory = header->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
      layout.resource_directory = header->DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    }
  } else if (*magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    const auto* header = view.At<IMAGE_OPTIONAL_HEADER64>(optional);
    if (!header) return std::nullopt;
    layout.base_of_code = header->BaseOfCode;
    layout.size_of_code = header->SizeOfCode;
    if (header->NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_RESOURCE) {
      layout.export_directory = header->DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
      layout.resource_directory = header->DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    }
  } else {
    return std::nullopt;
  }
  // The section table starts after the optional header's declared size, not the struct's size;
  // each header is bounds-checked when RvaToOffset reads it.
  layout.sections_offset = optional + layout.file_header->SizeOfOptionalHeader;
  return layout;
}

// The file offset of |rva| when |length| bytes from there lie inside one section and the view.
std::optional<size_t> RvaToOffset(const ImageView& view, const PeLayout& layout, uint32_t rva,
                                  size_t length) {
  // A linear search. A section count larger than the file can hold ends with nullopt at the first
  // header that lies outside the view.
  for (WORD i = 0; i < layout.file_header->NumberOfSections; ++i) {
    const auto* section =
        view.At<IMAGE_SECTION_HEADER>(layout.sections_offset + i * sizeof(IMAGE_SECTION_HEADER));
    if (!section) return std::nullopt;
    const uint32_t start = section->VirtualAddress;
    const uint32_t extent = section->SizeOfRawData;
    // Only SizeOfRawData counts, since bytes past it have no file data. For example, with start
    // 0x1000 and extent 0x200, rva 0x1150 is 0x150 in, and a length of 0x100 exceeds the 0xB0
    // left, so nullopt.
    if (rva < start || rva - start >= extent) continue;
    const uint32_t within = rva - start;
    if (extent - within < length) return std::nullopt;
    const size_t offset = static_cast<size_t>(section->PointerToRawData) + within;
    if (!view.Contains(offset, length)) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

// A NUL-terminated narrow text at |offset|, at most kMaxText characters, never past the view.
std::string ReadNarrowText(const ImageView& view, size_t offset) {
  std::string text;
  // Stops at kMaxText, a NUL or the view's end; a text cut by the end of the view is returned up
  // to the cut.
  while (text.size() < kMaxText && view.Contains(offset + text.size(), 1)) {
    const char c = static_cast<char>(view.data()[offset + text.size()]);
    if (c == '\0') break;
    text += c;
  }
  return text;
}

// Searches one level of the resource tree, whose entries follow the directory header. Entry
// offsets are relative to the root, so directory_base is added. With no |id| the first entry of
// any kind matches. |is_directory| tells whether the result is another level or a data entry.
std::optional<size_t> FindResourceEntry(const ImageView& view, size_t directory_base,
                                        size_t directory_offset, std::optional<uint16_t> id,
                                        bool* is_directory) {
  const auto* directory = view.At<IMAGE_RESOURCE_DIRECTORY>(directory_offset);
  if (!directory) return std::nullopt;
  const size_t count =
      static_cast<size_t>(directory->NumberOfNamedEntries) + directory->NumberOfIdEntries;
  for (size_t i = 0; i < count; ++i) {
    const auto* entry = view.At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
        directory_offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
        i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
    if (!entry) return std::nullopt;
    // A named entry never matches a numeric id.
    if (id && (entry->NameIsString || entry->Id != *id)) continue;
    *is_directory = entry->DataIsDirectory;
    return directory_base + entry->OffsetToDirectory;
  }
  return std::nullopt;
}

// The version resource's bytes: type 16, id 1, its first language.
std::optional<std::pair<size_t, size_t>> FindVersionResource(const ImageView& view,
                                                              const PeLayout& layout,
                                                              const std::string& name) {
  const char* shown = name.empty() ? "<unknown>" : name.c_str();
  const IMAGE_DATA_DIRECTORY& resources = layout.resource_directory;
  // A zero RVA means the image has no resource directory.
  const auto base = resources.VirtualAddress
                        ? RvaToOffset(view, layout, resources.VirtualAddress,
                                      sizeof(IMAGE_RESOURCE_DIRECTORY))
                        : std::nullopt;
  if (!base) {
    LOG(WARNING) << "Could not find resources directory in " << shown;
    return std::nullopt;
  }
  bool is_directory = false;
  auto type = FindResourceEntry(view, *base, *base, kVersionResourceType, &is_directory);
  if (!type || !is_directory) {
    LOG(WARNING) << "Could not find version resource in " << shown;
    return std::nullopt;
  }
  auto id = FindResourceEntry(view, *base, *type, kVersionResourceId, &is_directory);
  if (!id || !is_directory) {
    LOG(WARNING) << "Could not find version resource in " << shown;
    return std::nullopt;
  }
  // The language level: its first entry, which must be a data entry rather than a further
  // directory.
  auto language = FindResourceEntry(view, *base, *id, std::nullopt, &is_directory);
  const auto* data =
      language && !is_directory ? view.At<IMAGE_RESOURCE_DATA_ENTRY>(*language) : nullptr;
  // OffsetToData is an RVA and is translated with the full stated Size. A block that runs past its
  // section or the view is therefore rejected whole, not read in part.
  const auto offset = data ? RvaToOffset(view, layout, data->OffsetToData, data->Size) : std::nullopt;
  if (!offset) {
    LOG(WARNING) << "Could not find version info in " << shown;
    return std::nullopt;
  }
  return std::make_pair(*offset, static_cast<size_t>(data->Size));
}

// The UTF-16 text after |key| in |data| (compared byte by byte, zero bytes skipped, letter case
// ignored), narrowed; empty when the key is not there.
std::string FindVersionValue(const uint8_t* data, size_t size, std::string_view key) {
  // Tries every start byte. Non-zero bytes are uppercased and compared with |key|, which must be
  // given in upper case, so UTF-16 "FileVersion" matches "FILEVERSION". A zero byte at the start
  // of a candidate ends it; zero bytes inside a match are skipped.
  for (size_t start = 0; start < size; ++start) {
    size_t position = start;
    size_t matched = 0;
    while (matched < key.size() && position < size) {
      const uint8_t byte = data[position];
      if (byte == 0) {
        if (matched == 0) break;
        ++position;
        continue;
      }
      if (std::toupper(byte) != static_cast<unsigned char>(key[matched])) break;
      ++matched;
      ++position;
    }
    // Zero padding between the key and its value is skipped.
    if (matched != key.size()) continue;
    while (position < size && data[position] == 0) ++position;
    // The value is UTF-16 like the key: characters are taken one by one.
    if ((position - start) % 2) ++position;
    std::string value;
    // Little-endian 16-bit units, each narrowed to its low byte; ends at a NUL, kMaxText or the
    // last whole unit.
    while (value.size() < kMaxText && position + 1 < size) {
      const uint16_t c = static_cast<uint16_t>(data[position] | (data[position + 1] << 8));
      if (c == 0) break;
      value += static_cast<char>(c);
      position += 2;
    }
    return value;
  }
  return std::string();
}

}  // namespace

ModuleInfoImpl::ModuleInfoImpl(const std::wstring& name, uintptr_t base, uint32_t size)
    : base_(base), size_(size) {
  // Each wide character is narrowed to its low byte.
  for (size_t i = 0; i < name.size() && i < kMaxText; ++i) name_ += static_cast<char>(name[i]);
}

ModuleInfoImpl::~ModuleInfoImpl() = default;

void ModuleInfoImpl::InitFromFile(HANDLE file) {
  const char* shown = name_.empty() ? "<unknown>" : name_.c_str();
  LARGE_INTEGER file_size = {};
  // An empty file, or one whose size cannot be read, leaves every fact empty.
  if (!::GetFileSizeEx(file, &file_size) || file_size.QuadPart <= 0) return;
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    PLOG(WARNING) << "CreateFileMappingFailed for " << shown;
    return;
  }
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    PLOG(WARNING) << "MapViewOfFile failed for " << shown;
    ::CloseHandle(mapping);
    return;
  }
  // The view's length is the file's size, so every bounds check is against bytes that are really
  // mapped.
  InitFromImage(static_cast<const uint8_t*>(view), static_cast<size_t>(file_size.QuadPart));
  // Last fallback for the name: the final component of the mapped path, cut to kMaxText. It runs
  // before unmapping because it queries the view itself.
  if (name_.empty()) {
    char mapped[MAX_PATH];
    const DWORD length = ::GetMappedFileNameA(::GetCurrentProcess(), view, mapped, MAX_PATH);
    if (length == 0) {
      PLOG(WARNING) << "GetMappedFileNameA failed";
    } else {
      std::string path(mapped, length);
      const size_t slash = path.find_last_of('\\');
      name_ = path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxText);
    }
  }
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
}

void ModuleInfoImpl::InitFromImage(const uint8_t* data, size_t size) {
  const ImageView view(data, size);
  const auto layout = GetNtHeaders(view);
  if (!layout) {
    LOG(WARNING) << "GetNtHeaders failed for " << (name_.empty() ? "<unknown>" : name_.c_str());
    return;
  }
  // Set as soon as the headers parse, so it survives failures in the export or resource
  // directories.
  timestamp_ = layout->file_header->TimeDateStamp;
  // An RVA sum measured from the module's base.
  code_extent_ = layout->base_of_code + layout->size_of_code;
  if (name_.empty()) {
    const auto exports = layout->export_directory.VirtualAddress
                             ? RvaToOffset(view, *layout, layout->export_directory.VirtualAddress,
                                           sizeof(IMAGE_EXPORT_DIRECTORY))
                             : std::nullopt;
    const auto* directory = exports ? view.At<IMAGE_EXPORT_DIRECTORY>(*exports) : nullptr;
    const auto name_offset = directory ? RvaToOffset(view, *layout, directory->Name, 1) : std::nullopt;
    if (name_offset) {
      name_ = ReadNarrowText(view, *name_offset);
    } else {
      LOG(WARNING) << "Could not find exports directory";
    }
  }
  const auto version = FindVersionResource(view, *layout, name_);
  if (!version) return;
  const uint8_t* bytes = data + version->first;
  // ORIGINALFILENAME is consulted only when neither the constructor nor the exports gave a name.
  if (name_.empty()) name_ = FindVersionValue(bytes, version->second, "ORIGINALFILENAME");
  version_ = FindVersionValue(bytes, version->second, "FILEVERSION");
}

}  // namespace crash_reporter
