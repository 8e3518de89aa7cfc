/*
 * Wraps Win32 and shell calls for known folders, path syntax checks, file identity, PE bitness and
 * the parent process. IsValidPath strips a drive or UNC prefix, splits the rest with NextComponent
 * and checks each piece with IsValidComponent. The other functions each open a handle, query the
 * system, and release the handle through ScopedHandle or a unique_ptr deleter before returning.
 * Failed system calls are logged and reported as false or as an empty path.
 */
#include "desktop/windows/installer/service/path_utils.h"

#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/win/scoped_handle.h"

namespace {

// Frees the folder string that SHGetKnownFolderPath allocates, on success and on failure alike.
struct CoTaskMemFreeDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};
// Unmaps the view of a mapped file when the unique_ptr holding it goes away.
struct UnmapViewDeleter {
  void operator()(const void* view) const { ::UnmapViewOfFile(view); }
};

// KF_FLAG_CREATE | KF_FLAG_INIT.
constexpr DWORD kKnownFolderCreateFlags = 0x8800;
// Paths must be shorter than these lengths: a folder path of 248 characters, or a file path of
// 260, is refused.
constexpr size_t kMaxFolderPathLength = 248;
constexpr size_t kMaxFilePathLength = 260;
// Separators are absent because components are split on them first. ':' is accepted only as the
// second character of a drive prefix, which IsValidPath strips before any component is checked.
constexpr wchar_t kForbiddenCharacters[] = L"?\"<>*|:";
// Every name here is three or four characters long, which lets IsValidComponent compare only stems
// of those lengths.
constexpr const wchar_t* kReservedNames[] = {L"CON",  L"AUX",  L"COM1", L"COM2",
                                             L"COM3", L"COM4", L"LPT1", L"LPT2",
                                             L"LPT3", L"PRN",  L"NUL"};

using SHGetKnownFolderPathFunction = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Checks one component: no control codes 1 to 31 or forbidden characters, no leading space, no
// trailing space or dot, and no reserved name before the first dot, compared case-insensitively.
// E.g. "con.txt" has stem "con" and is refused, "console" has a seven-character stem and passes,
// and "a." is refused for its trailing dot.
bool IsValidComponent(std::wstring_view component) {
  if (component.empty())
    return false;
  for (wchar_t c : component) {
    if ((c >= 1 && c <= 31) || std::wstring_view(kForbiddenCharacters).find(c) != std::wstring_view::npos)
      return false;
  }
  if (component.front() == L' ' || component.back() == L' ' || component.back() == L'.')
    return false;
  // With no dot, find returns npos and substr keeps the whole component as the stem.
  const std::wstring_view stem = component.substr(0, component.find(L'.'));
  if (stem.size() == 3 || stem.size() == 4) {
    for (const wchar_t* reserved : kReservedNames) {
      if (base::EqualsCaseInsensitiveASCII(stem, reserved))
        return false;
    }
  }
  return true;
}

// Takes the next component of |rest| (after any separators); empty at the end.
std::wstring_view NextComponent(std::wstring_view* rest) {
  // Leading separators are skipped, so doubled separators yield no empty component. E.g. rest
  // "\a\b" returns "a" and leaves "\b", then returns "b" and leaves "", then returns empty, which
  // ends IsValidPath's loop.
  size_t start = 0;
  while (start < rest->size() && IsSeparator((*rest)[start]))
    ++start;
  size_t end = start;
  while (end < rest->size() && !IsSeparator((*rest)[end]))
    ++end;
  const std::wstring_view component = rest->substr(start, end - start);
  rest->remove_prefix(end);
  return component;
}

}  // namespace

// Looks up SHGetKnownFolderPath at run time so the code still loads where shell32 lacks it.
// GetModuleHandleW does not load shell32, so the CSIDL path is taken when shell32 is not loaded or
// lacks the export. The first call does not create the folder; only on failure with |create| is it
// asked again with the create flags.
bool GetKnownFolderPath(const KNOWNFOLDERID& folder_id, int csidl, base::FilePath* path,
                        bool create) {
  HMODULE shell32 = ::GetModuleHandleW(L"shell32.dll");
  FARPROC proc = shell32 ? ::GetProcAddress(shell32, "SHGetKnownFolderPath") : nullptr;
  if (proc) {
    auto get_known_folder_path = reinterpret_cast<SHGetKnownFolderPathFunction>(
        reinterpret_cast<void (*)()>(proc));
    PWSTR raw_folder = nullptr;
    HRESULT hr = get_known_folder_path(folder_id, 0, nullptr, &raw_folder);
    // Takes ownership at once so the buffer is freed even when the call failed; reset frees the
    // first buffer before taking the second.
    std::unique_ptr<wchar_t, CoTaskMemFreeDeleter> folder(raw_folder);
    if (FAILED(hr) && create) {
      raw_folder = nullptr;
      hr = get_known_folder_path(folder_id, kKnownFolderCreateFlags, nullptr, &raw_folder);
      folder.reset(raw_folder);
    }
    // A success that returns no buffer is treated as a failure too.
    if (FAILED(hr) || !folder) {
      LOG(ERROR) << "SHGetKnownFolderPath failed: 0x" << std::hex << hr;
      return false;
    }
    *path = base::FilePath(folder.get());
    return true;
  }

  wchar_t folder[MAX_PATH] = {};
  HRESULT hr = ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder);
  // E_INVALIDARG reports an unsupported csidl, which creating the folder cannot change, so only
  // other failures are retried.
  if (FAILED(hr) && hr != E_INVALIDARG && create) {
    hr = ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_UNEXPAND, nullptr,
                            SHGFP_TYPE_CURRENT, folder);
  }
  if (FAILED(hr)) {
    LOG(ERROR) << "SHGetFolderPathW(" << csidl << ") failed: 0x" << std::hex << hr;
    return false;
  }
  *path = base::FilePath(folder);
  return true;
}

bool IsValidPath(std::wstring_view path, bool is_folder) {
  // The comparison is >=, so the limits are exclusive: a 247-character folder passes and a
  // 248-character one fails.
  if (path.empty() || path.size() >= (is_folder ? kMaxFolderPathLength : kMaxFilePathLength))
    return false;

  std::wstring_view rest = path;
  // When the second character is a colon, the first two are dropped as a drive prefix; a path that
  // is only "C:" then has no components and passes.
  if (rest.size() >= 2 && rest[1] == L':') {
    rest.remove_prefix(2);
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    // For UNC, after the two leading separators the server and the share must each be valid
    // components ended by a separator. E.g. \\srv\share\x leaves "x" for the loop below, while
    // \\srv\share has no separator after the share and is refused.
    rest.remove_prefix(2);
    for (int part = 0; part < 2; ++part) {
      size_t end = 0;
      while (end < rest.size() && !IsSeparator(rest[end]))
        ++end;
      if (end == rest.size() || !IsValidComponent(rest.substr(0, end)))
        return false;
      rest.remove_prefix(end + 1);
    }
  }

  // Any other start, a relative path included, is checked from its first character; the loop ends
  // at the first empty component, which NextComponent returns only at the end.
  for (std::wstring_view component = NextComponent(&rest); !component.empty();
       component = NextComponent(&rest)) {
    if (!IsValidComponent(component))
      return false;
  }
  return true;
}

bool GetFileInformation(const base::FilePath& path, BY_HANDLE_FILE_INFORMATION* info) {
  // No read or write access is asked for, so files that others hold open exclusively can be
  // examined; backup semantics let folders be opened too.
  base::win::ScopedHandle file(::CreateFileW(
      path.value().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.is_valid())
    return false;
  if (!::GetFileInformationByHandle(file.get(), info)) {
    PLOG(ERROR) << "GetFileInformationByHandle(" << path << ")";
    return false;
  }
  return true;
}

// The volume serial and the 64-bit file index together identify a file, so two paths that reach
// the same file compare equal.
bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Reads the PE headers through a read-only mapping of the whole file; memcpy copies each header
// out of the view, so none is read in place at an unaligned offset.
bool IsExecutable64Bit(const base::FilePath& path, bool* is_64bit) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid())
    return false;
  LARGE_INTEGER file_size = {};
  if (!::GetFileSizeEx(file.get(), &file_size)) {
    PLOG(ERROR) << "GetFileSizeEx(" << path << ")";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(file_size.QuadPart);
  // An empty or shorter file is refused before mapping, which also keeps the copy of the DOS
  // header inside the view.
  if (size < sizeof(IMAGE_DOS_HEADER))
    return false;

  base::win::ScopedHandle mapping(
      ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.is_valid()) {
    PLOG(ERROR) << "CreateFileMappingW(" << path << ")";
    return false;
  }
  std::unique_ptr<const void, UnmapViewDeleter> view(
      ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) {
    PLOG(ERROR) << "MapViewOfFile(" << path << ")";
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(view.get());

  IMAGE_DOS_HEADER dos_header;
  memcpy(&dos_header, bytes, sizeof(dos_header));
  if (dos_header.e_magic != IMAGE_DOS_SIGNATURE || dos_header.e_lfanew < 0)
    return false;
  // The signature and the file header behind it must lie inside the file.
  const uint64_t pe_offset = static_cast<uint64_t>(dos_header.e_lfanew);
  // The offset is widened to 64 bits before adding, so the sum cannot wrap. E.g. e_lfanew 128
  // needs at least 128 + 4 + 20 = 152 bytes in the file.
  if (pe_offset + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) > size)
    return false;
  DWORD signature;
  memcpy(&signature, bytes + pe_offset, sizeof(signature));
  if (signature != IMAGE_NT_SIGNATURE)
    return false;
  IMAGE_FILE_HEADER file_header;
  memcpy(&file_header, bytes + pe_offset + sizeof(DWORD), sizeof(file_header));
  *is_64bit = file_header.Machine != IMAGE_FILE_MACHINE_I386;
  return true;
}

// Finds this process's entry in a process snapshot to learn the parent id, opens the parent,
// accepts it only if it was created no later than this process, and then returns its full image
// path.
base::FilePath GetParentProcessImagePath() {
  base::win::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.is_valid()) {
    PLOG(ERROR) << "CreateToolhelp32Snapshot";
    return {};
  }
  const DWORD own_id = ::GetCurrentProcessId();
  DWORD parent_id = 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW requires dwSize to be set before the first call.
  entry.dwSize = sizeof(entry);
  for (BOOL found = ::Process32FirstW(snapshot.get(), &entry); found;
       found = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == own_id) {
      parent_id = entry.th32ParentProcessID;
      break;
    }
  }
  // Zero when no entry matched this process's id, or when the recorded parent id is zero.
  if (!parent_id)
    return {};

  base::win::ScopedHandle parent(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, parent_id));
  if (!parent.is_valid()) {
    PLOG(ERROR) << "OpenProcess(" << parent_id << ")";
    return {};
  }
  // Once the parent has ended its id can be reused by a later process, which is no parent of ours.
  FILETIME parent_created, own_created, unused_exit, unused_kernel, unused_user;
  if (!::GetProcessTimes(parent.get(), &parent_created, &unused_exit, &unused_kernel,
                         &unused_user) ||
      !::GetProcessTimes(::GetCurrentProcess(), &own_created, &unused_exit, &unused_kernel,
                         &unused_user)) {
    PLOG(ERROR) << "GetProcessTimes";
    return {};
  }
  // Only a parent created strictly after this process is rejected; equal creation times pass.
  if (::CompareFileTime(&parent_created, &own_created) > 0)
    return {};

  wchar_t image_path[MAX_PATH];
  // On input this is the buffer size in characters; on output it is the number of characters
  // written without the null, which sizes the returned path.
  DWORD length = static_cast<DWORD>(std::size(image_path));
  if (!::QueryFullProcessImageNameW(parent.get(), 0, image_path, &length)) {
    PLOG(ERROR) << "QueryFullProcessImageNameW";
    return {};
  }
  return base::FilePath(std::wstring_view(image_path, length));
}
