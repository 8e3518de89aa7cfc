#include "base/win/file_in_folder.h"

#include <winternl.h>

#include <wchar.h>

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

base::FilePath LongForm(const base::FilePath& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD length =
        ::GetLongPathNameW(path.value().c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return path;
    if (length < buffer.size()) {
      buffer.resize(length);
      return base::FilePath(buffer);
    }
    buffer.resize(length);
  }
  return path;
}

bool IsPlainFolder(const base::FilePath& folder, HandleAttributesReader read_attributes) {
  const HANDLE handle = OpenPlainFolder(folder, read_attributes);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  ::CloseHandle(handle);
  return true;
}

}  // namespace

bool IsPlainFolderPath(const base::FilePath& top, const base::FilePath& folder,
                       HandleAttributesReader read_attributes) {
  const base::FilePath long_folder = LongForm(folder.StripTrailingSeparators());
  const std::vector<std::wstring> components = long_folder.GetComponents();
  const std::vector<std::wstring> top_components =
      top.empty() ? std::vector<std::wstring>() : LongForm(top.StripTrailingSeparators()).GetComponents();
  bool below = !top_components.empty() && top_components.size() < components.size();
  for (size_t i = 0; below && i < top_components.size(); ++i)
    below = _wcsicmp(top_components[i].c_str(), components[i].c_str()) == 0;
  if (!below)
    return IsPlainFolder(folder, read_attributes);
  base::FilePath path = long_folder;
  for (size_t count = components.size(); count > top_components.size(); --count) {
    if (!IsPlainFolder(path, read_attributes))
      return false;
    path = path.DirName();
  }
  return true;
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

HANDLE CreateFreshFile(const base::FilePath& path, ACCESS_MASK access, ULONG share) {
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
  if (!IsPlainFileHandle(file, true)) {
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

bool ReadOwnFile(const base::FilePath& path, std::string* contents) {
  const HANDLE file = OpenOwnFile(path, GENERIC_READ, FILE_SHARE_READ);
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
