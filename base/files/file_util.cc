/*
 * Implements the base file helpers on top of the Win32 wide-character API. Each public function
 * converts a FilePath to a wide string, makes one or a few system calls, and reduces the outcome
 * to a bool, a FilePath or a key. Two small RAII wrappers close file and find handles on every
 * return path. Private helpers share the chunked writing, random naming and read-only clearing.
 * Directory creation and recursive deletion recurse through these same public functions.
 */
#include "base/files/file_util.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <random>

namespace base {
namespace {

// Lets a reader open files that other handles hold for reading, writing or deletion, such as a log
// still being written.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes the handle exactly once, since copying is deleted. CreateFileW reports failure as
// INVALID_HANDLE_VALUE, but null is also treated as no handle.
class ScopedFileHandle {
 public:
  explicit ScopedFileHandle(HANDLE handle) : handle_(handle) {}
  ScopedFileHandle(const ScopedFileHandle&) = delete;
  ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
  ~ScopedFileHandle() {
    if (IsValid())
      ::CloseHandle(handle_);
  }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Find handles are closed with FindClose, not CloseHandle, and only INVALID_HANDLE_VALUE means no
// handle.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE handle) : handle_(handle) {}
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;
  ~ScopedFindHandle() {
    if (IsValid())
      ::FindClose(handle_);
  }
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool IsNotFoundError(DWORD error) {
  // ERROR_PATH_NOT_FOUND comes back when a parent directory is missing, so it counts as "nothing
  // there" as well.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Gives 12 hex digits: 8 from the per-thread generator and 4 from the process-wide counter, masked
// so it never widens. For example, generator 0x1a2b3c4d with counter 5 gives "1a2b3c4d0005".
// Callers still retry on a name collision.
std::wstring RandomSuffix() {
  static std::atomic<unsigned int> counter{0};
  static thread_local std::mt19937 generator{std::random_device{}() ^ ::GetCurrentProcessId()};
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"%08x%04x", static_cast<unsigned int>(generator()),
                (counter++ & 0xFFFFu));
  return text;
}

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a DWORD length, so the data goes in chunks of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    // A zero-byte write without an error is treated as failure, because the loop would otherwise
    // never advance.
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0)
      return false;
    data.remove_prefix(written);
  }
  return true;
}

bool WriteWithDisposition(const FilePath& path, std::string_view data, DWORD access,
                          DWORD disposition) {
  // CREATE_ALWAYS truncates an existing file. OPEN_EXISTING fails on a missing file, so appending
  // never creates one.
  ScopedFileHandle file(::CreateFileW(path.value().c_str(), access, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsValid() && WriteAll(file.get(), data);
}

// Clears FILE_ATTRIBUTE_READONLY, which blocks deleting files and directories alike.
void MakeWritable(const FilePath& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.value().c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

}  // namespace

bool PathExists(const FilePath& path) {
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectory(const FilePath& path) {
  if (path.empty())
    return false;
  if (DirectoryExists(path))
    return true;
  if (PathExists(path))
    return false;
  const FilePath parent = path.DirName();
  if (parent != path && parent.value() != FilePath::kCurrentDirectory && !CreateDirectory(parent))
    return false;
  if (::CreateDirectoryW(path.value().c_str(), nullptr))
    return true;
  // Another thread or process may have made it in the meantime.
  return DirectoryExists(path);
}

bool DeleteFile(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  // A missing path counts as already deleted. Any other attribute error, such as access denied, is
  // a failure.
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return IsNotFoundError(::GetLastError());
  MakeWritable(path, attributes);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return ::RemoveDirectoryW(path.value().c_str()) != 0;
  return ::DeleteFileW(path.value().c_str()) != 0;
}

bool DeletePathRecursively(const FilePath& path) {
  const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return IsNotFoundError(::GetLastError());
  // A reparse point (junction or symbolic link) is removed itself and never entered, so nothing
  // outside the tree is touched.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return DeleteFile(path);

  bool success = true;
  WIN32_FIND_DATAW entry;
  ScopedFindHandle find(::FindFirstFileExW(path.Append(L"*").value().c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0));
  if (find.IsValid()) {
    do {
      const std::wstring_view name(entry.cFileName);
      // Skips the "." and ".." entries, which would otherwise recurse into the directory itself
      // and its parent.
      if (name == L"." || name == L"..")
        continue;
      // Keeps going after a failed entry so that as much as possible is removed. The final
      // DeleteFile then fails because the directory is not empty.
      success &= DeletePathRecursively(path.Append(name));
    } while (::FindNextFileW(find.get(), &entry));
  }
  return DeleteFile(path) && success;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents, std::numeric_limits<size_t>::max());
}

bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents, size_t max_size) {
  // Cleared first, so a failed open leaves the string empty rather than stale.
  if (contents)
    contents->clear();
  ScopedFileHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid())
    return false;
  char buffer[64 * 1024];
  size_t size = 0;
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
      return false;
    if (read == 0)
      return true;
    // Takes only what still fits under the limit. With a 64 KiB buffer and max_size 100000, the
    // second read of 65536 bytes keeps 34464 bytes and returns false. A file exactly at the limit
    // ends on a read of 0 bytes and returns true.
    const size_t kept = std::min<size_t>(read, max_size - size);
    if (contents)
      contents->append(buffer, kept);
    size += kept;
    if (kept < read)
      return false;
  }
}

bool WriteFile(const FilePath& path, std::string_view data) {
  return WriteWithDisposition(path, data, GENERIC_WRITE, CREATE_ALWAYS);
}

bool AppendToFile(const FilePath& path, std::string_view data) {
  return WriteWithDisposition(path, data, FILE_APPEND_DATA, OPEN_EXISTING);
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  return ::CopyFileW(from.value().c_str(), to.value().c_str(), FALSE) != 0;
}

bool Move(const FilePath& from, const FilePath& to) {
  return ::MoveFileExW(from.value().c_str(), to.value().c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool GetTempDir(FilePath* path) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // GetTempPathW returns the length without the terminator when the path fits, or the size it
  // needs when it doesn't, so a value over MAX_PATH means the buffer was too small.
  if (length == 0 || length > MAX_PATH)
    return false;
  *path = FilePath(std::wstring_view(buffer, length)).StripTrailingSeparators();
  return true;
}

bool CreateNewTempDirectory(std::wstring_view prefix, FilePath* new_temp_path) {
  FilePath temp_dir;
  return GetTempDir(&temp_dir) && CreateTemporaryDirInDir(temp_dir, prefix, new_temp_path);
}

bool CreateTemporaryDirInDir(const FilePath& base_dir, std::wstring_view prefix, FilePath* new_dir) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const FilePath candidate = base_dir.Append(std::wstring(prefix) + RandomSuffix());
    if (::CreateDirectoryW(candidate.value().c_str(), nullptr)) {
      *new_dir = candidate;
      return true;
    }
    // Only a name collision is retried. A missing base_dir, for example, fails at once and leaves
    // new_dir unchanged.
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  return false;
}

bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const FilePath candidate = dir.Append(L"tmp" + RandomSuffix() + L".tmp");
    // CREATE_NEW makes the open fail on an existing name instead of truncating. The handle closes
    // at scope end, leaving an empty file.
    ScopedFileHandle file(::CreateFileW(candidate.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) {
      *temp_file = candidate;
      return true;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS)
      return false;
  }
  return false;
}

bool GetFileSize(const FilePath& path, int64_t* file_size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.value().c_str(), GetFileExInfoStandard, &data))
    return false;
  *file_size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

FilePath MakeAbsoluteFilePath(const FilePath& path) {
  if (path.empty())
    return FilePath();
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small, the returned length includes the terminator, and the loop
    // grows the buffer to it. For example, 260 chars against a 300-char need returns 300; the
    // retry then returns 299, which fits.
    const DWORD length = ::GetFullPathNameW(path.value().c_str(), static_cast<DWORD>(buffer.size()),
                                            buffer.data(), nullptr);
    if (length == 0)
      return FilePath();
    if (length < buffer.size()) {
      buffer.resize(length);
      return FilePath(buffer);
    }
    buffer.resize(length);
  }
}

std::wstring FilePathCompareKey(const FilePath& path) {
  const FilePath absolute = MakeAbsoluteFilePath(path);
  // If the path cannot be made absolute, the raw spelling is used so that callers still get a key.
  std::wstring key = absolute.empty() ? path.value() : absolute.value();
  if (!key.empty()) {
    ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                   key.data(), static_cast<int>(key.size()));
  }
  return key;
}

bool GetCurrentDirectory(FilePath* path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // Uses the same length rule as GetFullPathNameW above.
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0)
      return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = FilePath(buffer);
      return true;
    }
    buffer.resize(length);
  }
}

bool SetCurrentDirectory(const FilePath& path) {
  return ::SetCurrentDirectoryW(path.value().c_str()) != 0;
}

}  // namespace base
