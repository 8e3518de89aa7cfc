#include "base/win/file_in_folder.h"

#include <winternl.h>

#include <wchar.h>

#include <algorithm>
#include <vector>

namespace base {
namespace win {

namespace {

// NtCreateFile of |name| relative to |folder|, never following a link at the name.
LONG CreateInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, ULONG attributes,
                    PSECURITY_DESCRIPTOR descriptor, HANDLE* opened_handle) {
  using NtCreateFileFunction =
      NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  // ntdll is in every process; looked up so that the binaries import nothing from it.
  static const auto nt_create_file = reinterpret_cast<NtCreateFileFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  if (!nt_create_file || name.empty() || name.size() * sizeof(wchar_t) >= 0xFFFF ||
      name.find_first_of(L"\\/") != std::wstring::npos) {
    return kStatusInvalidParameter;
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object_attributes;
  InitializeObjectAttributes(&object_attributes, &object_name, OBJ_CASE_INSENSITIVE, folder,
                             descriptor);
  IO_STATUS_BLOCK io_status = {};
  HANDLE opened = nullptr;
  const NTSTATUS status =
      nt_create_file(&opened, access | SYNCHRONIZE, &object_attributes, &io_status, nullptr,
                     attributes, share, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status >= 0)
    *opened_handle = opened;
  return status;
}

}  // namespace

LONG OpenFileInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, HANDLE* file) {
  return CreateInFolder(folder, name, access, share, disposition, FILE_NON_DIRECTORY_FILE,
                        FILE_ATTRIBUTE_NORMAL, nullptr, file);
}

LONG CreateFolderInFolder(HANDLE parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                          HANDLE* folder) {
  // The access and sharing of OpenPlainFolder's hold.
  return CreateInFolder(parent, name, FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE,
                        FILE_ATTRIBUTE_DIRECTORY, descriptor, folder);
}

namespace {

bool ReadAttributes(HANDLE handle, DWORD* attributes, DWORD* links) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  *attributes = info.dwFileAttributes;
  if (links)
    *links = info.nNumberOfLinks;
  return true;
}

bool IsPlainFileHandle(HANDLE file, bool single_name) {
  DWORD attributes = 0;
  DWORD links = 0;
  return ReadAttributes(file, &attributes, &links) &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
         (!single_name || links == 1);
}

}  // namespace

bool ReadFileIdentity(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  identity->volume_serial = info.dwVolumeSerialNumber;
  identity->file_index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

HANDLE OpenPlainFolder(const base::FilePath& folder, HandleAttributesReader read_attributes) {
  HANDLE handle = ::CreateFileW(folder.value().c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  DWORD attributes = 0;
  const bool read = read_attributes ? read_attributes(handle, &attributes)
                                    : ReadAttributes(handle, &attributes, nullptr);
  if (!read || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

namespace {

// Opens |path| as itself (a link at its last component is not followed) for its attributes only:
// that right is not refused by others' sharing, and is granted by the right to list the folder
// above, so a folder the user cannot traverse itself is still known.
HANDLE OpenFolderAsItself(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  return _wcsnicmp(text.c_str(), prefix, wcslen(prefix)) == 0;
}

// The end of the component that starts at |from| (the next separator, or the end).
size_t ComponentEnd(const std::wstring& path, size_t from) {
  const size_t separator = path.find(L'\\', from);
  return separator == std::wstring::npos ? path.size() : separator;
}

// The length of the root of the full path |path|, its last separator included: "C:\", "\\?\C:\",
// "\\.\C:\", "\\?\Volume{...}\", "\\server\share\", "\\?\UNC\server\share\". 0 when it has none.
size_t RootLength(const std::wstring& path) {
  size_t end;
  if (StartsWithNoCase(path, L"\\\\?\\UNC\\") || StartsWithNoCase(path, L"\\\\.\\UNC\\")) {
    end = ComponentEnd(path, ComponentEnd(path, 8) + 1);
  } else if (StartsWithNoCase(path, L"\\\\?\\") || StartsWithNoCase(path, L"\\\\.\\")) {
    end = ComponentEnd(path, 4);
  } else if (StartsWithNoCase(path, L"\\\\")) {
    end = ComponentEnd(path, ComponentEnd(path, 2) + 1);
  } else if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
    end = 2;
  } else {
    return 0;
  }
  return end < path.size() ? end + 1 : path.size();
}

// The drive ("C:") whose root |root| is, or empty.
std::wstring DriveOfRoot(const std::wstring& root) {
  std::wstring drive = root;
  if (StartsWithNoCase(drive, L"\\\\?\\") || StartsWithNoCase(drive, L"\\\\.\\")) drive.erase(0, 4);
  if ((drive.size() == 2 || (drive.size() == 3 && drive[2] == L'\\')) && drive[1] == L':')
    return drive.substr(0, 2);
  return std::wstring();
}

// What the drive |drive| stands for when it stands for a folder (subst, DefineDosDevice: a target
// "\??\<path>"), as a path that opens it; empty for a volume's own drive or anything else.
std::wstring MappedFolderOfDrive(const std::wstring& drive) {
  std::vector<wchar_t> target(32768, L'\0');
  if (!::QueryDosDeviceW(drive.c_str(), target.data(), static_cast<DWORD>(target.size())))
    return std::wstring();
  const std::wstring first(target.data());
  if (!StartsWithNoCase(first, L"\\??\\") || first.size() <= 4) return std::wstring();
  return L"\\\\?\\" + first.substr(4);
}

// |path| made full as the system makes it before it opens it, without a trailing separator (but a
// root's).
std::wstring FullFolderPath(const base::FilePath& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length = ::GetFullPathNameW(path.value().c_str(), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      while (full.size() > 1 && full.back() == L'\\' && full.size() > RootLength(full))
        full.pop_back();
      return full;
    }
    full.resize(length);
  }
  return std::wstring();
}

bool IsPlainFolderHandle(HANDLE handle, HandleAttributesReader read_attributes) {
  DWORD attributes = 0;
  const bool read = read_attributes ? read_attributes(handle, &attributes)
                                    : ReadAttributes(handle, &attributes, nullptr);
  return read && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The identities |top| has: as itself, and as what it leads to when it is a link (a profile folder
// that the system moved elsewhere).
std::vector<FileIdentity> IdentitiesOf(const base::FilePath& top) {
  std::vector<FileIdentity> identities;
  if (top.empty()) return identities;
  for (DWORD flags : {DWORD{FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT},
                      DWORD{FILE_FLAG_BACKUP_SEMANTICS}}) {
    const HANDLE handle = ::CreateFileW(top.value().c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) continue;
    FileIdentity identity;
    if (ReadFileIdentity(handle, &identity)) identities.push_back(identity);
    ::CloseHandle(handle);
  }
  return identities;
}

// A drive that stands for a folder on a drive that stands for a folder...: a few are followed.
constexpr int kMaxMappedDrives = 8;

}  // namespace

bool IsPlainFolderPath(const base::FilePath& top, const base::FilePath& folder,
                       HandleAttributesReader read_attributes) {
  const std::vector<FileIdentity> top_identities = IdentitiesOf(top);
  std::wstring path = FullFolderPath(folder);
  // A drive that stands for a folder is replaced by that folder's path, as the system does when it
  // opens the path: the folders of that path are on the way too.
  for (int mapped_drives = 0; !path.empty(); ++mapped_drives) {
    const size_t root = RootLength(path);
    const std::wstring drive = DriveOfRoot(path.substr(0, root));
    const std::wstring mapped = drive.empty() ? std::wstring() : MappedFolderOfDrive(drive);
    if (mapped.empty()) break;
    if (mapped_drives == kMaxMappedDrives) return false;
    std::wstring joined = mapped;
    if (root < path.size()) {
      if (joined.back() != L'\\') joined += L'\\';
      joined += path.substr(root);
    }
    path = FullFolderPath(base::FilePath(joined));
  }
  if (path.empty()) return false;
  // Walked up by name, as the system resolves the path: every folder on the way is opened as itself
  // and known by its identity, whatever spelling led there.
  bool all_plain = true;
  for (bool first = true;; first = false) {
    const HANDLE handle = OpenFolderAsItself(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FileIdentity identity;
    const bool identified = ReadFileIdentity(handle, &identity);
    const bool plain = IsPlainFolderHandle(handle, read_attributes);
    ::CloseHandle(handle);
    if (!identified) return false;
    const bool is_top = std::find(top_identities.begin(), top_identities.end(), identity) !=
                        top_identities.end();
    if (is_top && !first) return all_plain;
    if (first && !plain) return false;
    if (is_top) return true;
    const size_t root = RootLength(path);
    if (root == 0) return false;
    // At the root without meeting |top|: not below it, and the folder itself is plain.
    if (path.size() <= root) return true;
    all_plain = all_plain && plain;
    const size_t separator = path.find_last_of(L'\\');
    path.resize(separator >= root ? separator : root);
  }
}

bool DeleteFileInFolder(HANDLE folder, const std::wstring& name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const LONG status =
      OpenFileInFolder(folder, name, DELETE | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, &file);
  if (status == kStatusObjectNameNotFound)
    return true;
  if (status < 0)
    return false;
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  const bool deleted = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                                    sizeof(disposition)) != 0;
  ::CloseHandle(file);
  return deleted;
}

namespace {

// The system's full name of what |handle| opened, as it resolved it; empty when it cannot tell.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(),
                                                     static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
  return std::wstring();
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsFolderEntryOf(HANDLE folder, const base::FilePath& parent, const std::wstring& name) {
  const HANDLE parent_handle = ::CreateFileW(parent.value().c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr);
  if (parent_handle == INVALID_HANDLE_VALUE) return false;
  std::wstring parent_path = FinalPathOf(parent_handle);
  ::CloseHandle(parent_handle);
  if (parent_path.empty()) return false;
  if (parent_path.back() != L'\\') parent_path += L'\\';
  const std::wstring folder_path = FinalPathOf(folder);
  return !folder_path.empty() && EqualsIgnoringCase(folder_path, parent_path + name);
}

PlainFileDeletion DeletePlainFileInFolder(HANDLE folder, const std::wstring& name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const LONG status =
      OpenFileInFolder(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, &file);
  if (status == kStatusObjectNameNotFound) return PlainFileDeletion::kDeleted;
  if (status == kStatusFileIsADirectory) return PlainFileDeletion::kNotPlain;
  if (status < 0) return PlainFileDeletion::kFailed;
  // A system that follows a link although asked not to (a Unix symbolic link under a compatibility
  // layer) shows it only by the name of what it opened.
  std::wstring folder_path = FinalPathOf(folder);
  if (!folder_path.empty() && folder_path.back() != L'\\') folder_path += L'\\';
  const std::wstring file_path = FinalPathOf(file);
  if (!IsPlainFileHandle(file, false) || folder_path.empty() || file_path.empty() ||
      !EqualsIgnoringCase(file_path, folder_path + name)) {
    ::CloseHandle(file);
    return PlainFileDeletion::kNotPlain;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  bool deleted = ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                              sizeof(disposition)) != 0;
  FILE_BASIC_INFO basic = {};
  if (!deleted &&
      ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    // A read-only file cannot be deleted until the attribute is off.
    basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    deleted = ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)) &&
              ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                           sizeof(disposition));
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  ::SetLastError(error);
  return deleted ? PlainFileDeletion::kDeleted : PlainFileDeletion::kFailed;
}

PlainFileDeletion DeletePlainFile(const base::FilePath& path) {
  const std::wstring name = path.BaseName().value();
  if (name.empty() || name == L"." || name == L"..") return PlainFileDeletion::kNotPlain;
  const HANDLE folder = ::CreateFileW(path.DirName().value().c_str(),
                                      FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return PlainFileDeletion::kFailed;
  const PlainFileDeletion result = DeletePlainFileInFolder(folder, name);
  const DWORD error = ::GetLastError();
  ::CloseHandle(folder);
  ::SetLastError(error);
  return result;
}

HANDLE CreateFreshFile(const base::FilePath& path, ACCESS_MASK access, ULONG share,
                       FileIdentity* made) {
  const std::wstring name = path.BaseName().value();
  if (name.empty() || name == L"." || name == L"..")
    return INVALID_HANDLE_VALUE;
  const HANDLE folder = OpenPlainFolder(path.DirName());
  if (folder == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  HANDLE file = INVALID_HANDLE_VALUE;
  const bool created =
      DeleteFileInFolder(folder, name) &&
      OpenFileInFolder(folder, name, access | FILE_READ_ATTRIBUTES, share, FILE_CREATE, &file) >= 0;
  ::CloseHandle(folder);
  if (!created)
    return INVALID_HANDLE_VALUE;
  if (!IsPlainFileHandle(file, true) || (made && !ReadFileIdentity(file, made))) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE OpenOwnFile(const base::FilePath& path, ACCESS_MASK access, ULONG share) {
  const HANDLE folder = OpenPlainFolder(path.DirName());
  if (folder == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  HANDLE file = INVALID_HANDLE_VALUE;
  const bool opened = OpenFileInFolder(folder, path.BaseName().value(),
                                       access | FILE_READ_ATTRIBUTES, share, FILE_OPEN, &file) >= 0;
  ::CloseHandle(folder);
  if (!opened)
    return INVALID_HANDLE_VALUE;
  if (!IsPlainFileHandle(file, true)) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE OpenOwnFile(const base::FilePath& path, const FileIdentity& made, ACCESS_MASK access,
                   ULONG share) {
  const HANDLE file = OpenOwnFile(path, access, share);
  if (file == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  FileIdentity identity;
  if (!ReadFileIdentity(file, &identity) || !(identity == made)) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool ReadOwnFile(const base::FilePath& path, const FileIdentity& made, std::string* contents) {
  const HANDLE file = OpenOwnFile(path, made, GENERIC_READ, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER size = {};
  bool read = ::GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < 0x7FFFFFFF;
  std::string data;
  if (read) {
    data.resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    read = data.empty() ||
           (::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
            done == data.size());
  }
  ::CloseHandle(file);
  if (read)
    contents->swap(data);
  return read;
}

}  // namespace win
}  // namespace base
