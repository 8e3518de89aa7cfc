#include "base/test/symbolic_link.h"

#include <windows.h>

#include <string>

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"

namespace base::test {
namespace {

// The Unix name of a Windows path, or the Windows name of a Unix one, through Wine's own exports
// of kernel32; empty where there are none.
std::string UnixNameOf(const FilePath& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = to_unix ? to_unix(path.value().c_str()) : nullptr;
  if (!name)
    return std::string();
  std::string result(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

std::wstring WindowsNameOf(const char* unix_path) {
  using ToWindows = wchar_t*(__cdecl*)(const char*);
  const auto to_windows = reinterpret_cast<ToWindows>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  wchar_t* name = to_windows ? to_windows(unix_path) : nullptr;
  if (!name)
    return std::wstring();
  std::wstring result(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// The volume and file index of |path| (a file or a folder), opened as what it leads to.
bool FileIdOf(const FilePath& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file = ::CreateFileW(path.value().c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool got = ::GetFileInformationByHandle(file, info) != FALSE;
  ::CloseHandle(file);
  return got;
}

}  // namespace

bool PlantSymbolicLink(const FilePath& link, const FilePath& target) {
  const bool folder = DirectoryExists(target);
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: in developer mode no privilege is needed.
  if (::CreateSymbolicLinkW(link.value().c_str(), target.value().c_str(),
                            0x2 | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0))) {
    const DWORD attributes = ::GetFileAttributesW(link.value().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return true;
    ::RemoveDirectoryW(link.value().c_str());
    ::DeleteFileW(link.value().c_str());
  }
  const std::string unix_target = UnixNameOf(target);
  const std::string unix_folder = UnixNameOf(link.DirName());
  const std::wstring ln = WindowsNameOf("/bin/ln");
  if (unix_target.empty() || unix_folder.empty() || ln.empty())
    return false;
  std::wstring command = L"\"" + ln + L"\" -s \"" + UTF8ToWide(unix_target) + L"\" \"" +
                         UTF8ToWide(unix_folder) + L"/" + link.BaseName().value() + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!StartProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 30000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The handle of a Unix program can be signalled before the program has done its work.
  for (int wait = 0; wait < 300 && ::GetFileAttributesW(link.value().c_str()) ==
                                       INVALID_FILE_ATTRIBUTES; ++wait) {
    ::Sleep(100);
  }
  // A working link leads to its target.
  if (folder) {
    BY_HANDLE_FILE_INFORMATION link_info;
    BY_HANDLE_FILE_INFORMATION target_info;
    return FileIdOf(link, &link_info) && FileIdOf(target, &target_info) &&
           link_info.dwVolumeSerialNumber == target_info.dwVolumeSerialNumber &&
           link_info.nFileIndexHigh == target_info.nFileIndexHigh &&
           link_info.nFileIndexLow == target_info.nFileIndexLow;
  }
  std::string bytes;
  std::string target_bytes;
  return ReadFileToString(link, &bytes) && ReadFileToString(target, &target_bytes) &&
         bytes == target_bytes;
}

}  // namespace base::test
