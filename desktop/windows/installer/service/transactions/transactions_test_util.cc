/*
 * Supports the transaction tests: builds and removes registry fixtures with given access lists,
 * and turns a key subtree or a folder into canonical text so that two states compare by string
 * equality. Snapshots sort values, subkeys and file names, hex-encode data and record each key's
 * descriptor as SDDL. A key the test user cannot read is opened by replacing its DACL for a moment
 * through ScopedReadAccess, which restores the saved descriptor before the walk moves on. Symbolic
 * links come from the platform call, or else from running ln through kernel32 exports that map
 * paths between Windows and Unix forms.
 */
#include "desktop/windows/installer/service/transactions/transactions_test_util.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "gtest/gtest.h"

namespace transactions_test {
namespace {

SE_OBJECT_TYPE ObjectType(REGSAM view) {
  // Only KEY_WOW64_32KEY gets its own object type; any other view, 0 included, is a plain registry
  // key.
  return view == KEY_WOW64_32KEY ? SE_REGISTRY_WOW64_32KEY : SE_REGISTRY_KEY;
}

std::wstring Hex(const uint8_t* data, size_t size) {
  // Two lowercase hex digits per byte, so the bytes 0x6e, 0x00 become L"6e00". The four-character
  // buffer holds two digits and the terminator.
  std::wstring text;
  wchar_t byte[4];
  for (size_t i = 0; i < size; ++i) {
    swprintf(byte, 4, L"%02x", data[i]);
    text += byte;
  }
  return text;
}

std::wstring KeySddl(HKEY key, SECURITY_INFORMATION what) {
  // The first call only asks for the size; any other result than ERROR_INSUFFICIENT_BUFFER is
  // written as a placeholder, so a failed read still gives comparable text.
  DWORD size = 0;
  if (RegGetKeySecurity(key, what, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER)
    return L"<no descriptor>";
  std::vector<uint8_t> descriptor(size);
  if (RegGetKeySecurity(key, what, descriptor.data(), &size) != ERROR_SUCCESS)
    return L"<no descriptor>";
  wchar_t* raw_text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            what, &raw_text, nullptr)) {
    return L"<no sddl>";
  }
  // The LocalAlloc'd string is copied into the returned wstring before the deleter frees it.
  std::unique_ptr<wchar_t, base::win::LocalAllocDeleter> text(raw_text);
  return text.get();
}

// Owner, group, DACL and the mandatory label; the rest of the SACL is not asked for.
constexpr SECURITY_INFORMATION kAllParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                           DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

// An empty vector stands for failure; ScopedReadAccess takes it to mean there is nothing to
// restore.
std::vector<uint8_t> KeyDescriptor(HKEY key, SECURITY_INFORMATION what) {
  DWORD size = 0;
  if (RegGetKeySecurity(key, what, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::vector<uint8_t> descriptor(size);
  if (RegGetKeySecurity(key, what, descriptor.data(), &size) != ERROR_SUCCESS)
    return {};
  return descriptor;
}

// Lets the test read a key whose access list shuts it out, for as long as it lives, and then puts
// the key's whole descriptor back exactly. Needs the key's owner rights (reading and writing the
// access list); keys owned by someone else stay unreadable.
class ScopedReadAccess {
 public:
  // A protected DACL granting only key read to the process user replaces the key's own. Any step
  // that fails leaves saved_ empty, so the destructor writes nothing back.
  ScopedReadAccess(HKEY hive, const std::wstring& path, REGSAM view) {
    if (key_.Open(hive, path.c_str(), view | READ_CONTROL | WRITE_DAC | WRITE_OWNER) !=
        ERROR_SUCCESS) {
      return;
    }
    saved_ = KeyDescriptor(key_.Handle(), kAllParts);
    if (saved_.empty())
      return;
    const std::wstring readable = L"D:P(A;;KR;;;" + GetProcessUserSidString() + L")";
    PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(readable.c_str(), SDDL_REVISION_1,
                                                              &raw_descriptor, nullptr)) {
      // The DACL was never replaced, so there is nothing to put back.
      saved_.clear();
      return;
    }
    std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw_descriptor);
    if (RegSetKeySecurity(key_.Handle(), DACL_SECURITY_INFORMATION, descriptor.get()) !=
        ERROR_SUCCESS) {
      saved_.clear();
    }
  }
  ~ScopedReadAccess() {
    if (saved_.empty())
      return;
    // Owner and group too: some platforms change the owner when only the DACL is written.
    SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    // The label part is written only when the saved copy actually holds a SACL to take it from.
    if (GetSecurityDescriptorSacl(saved_.data(), &present, &sacl, &defaulted) && present)
      parts |= LABEL_SECURITY_INFORMATION;
    const LONG result = RegSetKeySecurity(key_.Handle(), parts, saved_.data());
    EXPECT_EQ(ERROR_SUCCESS, result) << "the snapshot could not restore a key's descriptor";
  }

 private:
  base::win::RegKey key_;
  // Whole descriptor as read before the DACL was replaced; empty means no change was made.
  std::vector<uint8_t> saved_;
};

// Writes the key header, its descriptor, its sorted values, then recurses into its sorted subkeys.
// Two trees with the same contents thus give the same text whatever order the registry enumerates
// them in.
void SnapshotKey(HKEY hive, const std::wstring& path, const std::wstring& relative, REGSAM view,
                 std::wstring* out) {
  *out += L"key [" + relative + L"]\n";
  // The descriptor is read with READ_CONTROL alone and before any takeover, so the text records
  // the key's own DACL, not the temporary one.
  base::win::RegKey security_key;
  if (security_key.Open(hive, path.c_str(), view | READ_CONTROL) == ERROR_SUCCESS) {
    *out += L"  sd " + KeySddl(security_key.Handle(), kAllParts) + L"\n";
  } else {
    *out += L"  sd <unreadable>\n";
  }
  security_key.Close();
  std::unique_ptr<ScopedReadAccess> read_access;
  base::win::RegKey key;
  // Only ERROR_ACCESS_DENIED starts a takeover; other failures, such as a missing key, end at the
  // unreadable line.
  if (key.Open(hive, path.c_str(), view | KEY_READ) == ERROR_ACCESS_DENIED) {
    read_access = std::make_unique<ScopedReadAccess>(hive, path, view);
    key.Open(hive, path.c_str(), view | KEY_READ);
  }
  if (!key.Valid()) {
    *out += L"  <contents unreadable>\n";
    return;
  }
  std::vector<std::wstring> lines;
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    DWORD name_length = 512;
    uint8_t data[4096];
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueW(key.Handle(), index, name, &name_length, nullptr, &type, data, &size) !=
        ERROR_SUCCESS) {
      break;
    }
    lines.push_back(L"  value [" + std::wstring(name, name_length) + L"] type " +
                    std::to_wstring(type) + L" " + Hex(data, size) + L"\n");
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines)
    *out += line;
  // Subkey names are listed while the temporary access still holds. The key is then closed and its
  // descriptor restored before the recursion, so only one key at a time carries a replaced DACL.
  const base::win::RegistryKeyIterator iterator(hive, path.c_str(), view);
  std::vector<std::wstring> subkeys = iterator.names();
  std::sort(subkeys.begin(), subkeys.end());
  key.Close();
  read_access.reset();
  for (const auto& name : subkeys)
    SnapshotKey(hive, path + L"\\" + name, relative + L"\\" + name, view, out);
}

// Folders appear as a line with their attributes followed by their contents, with the relative
// path and a backslash as prefix. Files add the hex of their bytes, and a file that cannot be read
// is written with none. If FindFirstFileW fails, nothing is written for that folder.
void SnapshotFolderInto(const base::FilePath& folder, const std::wstring& relative,
                        std::wstring* out) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(folder.Append(L"*").value().c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Sorting makes the text independent of the order the file system returns names in.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const base::FilePath path = folder.Append(name);
    const DWORD attributes = GetFileAttributesW(path.value().c_str());
    *out += relative + name + L" attributes " + std::to_wstring(attributes);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      *out += L"\n";
      SnapshotFolderInto(path, relative + name + L"\\", out);
      continue;
    }
    std::string contents;
    base::ReadFileToString(path, &contents);
    *out += L" " + Hex(reinterpret_cast<const uint8_t*>(contents.data()), contents.size()) + L"\n";
  }
}

// Substitutes {user} before parsing and returns a Win32 error code. With dacl_only set, only the
// DACL is written. Otherwise owner and group are also written when the SDDL names them, and
// WRITE_OWNER is requested only for a named owner, so a DACL-only write needs only WRITE_DAC on
// the key.
LONG WriteKeySecurity(HKEY hive, const std::wstring& key_path, const std::wstring& sddl,
                      REGSAM view, bool dacl_only) {
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WithUserSid(sddl).c_str(),
                                                            SDDL_REVISION_1, &raw_descriptor,
                                                            nullptr)) {
    // The conversion reports its failure through GetLastError, which is returned as the result
    // code.
    return static_cast<LONG>(GetLastError());
  }
  std::unique_ptr<void, base::win::LocalAllocDeleter> descriptor(raw_descriptor);
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
  REGSAM access = WRITE_DAC;
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (!dacl_only && GetSecurityDescriptorOwner(descriptor.get(), &sid, &defaulted) && sid) {
    parts |= OWNER_SECURITY_INFORMATION;
    access |= WRITE_OWNER;
  }
  if (!dacl_only && GetSecurityDescriptorGroup(descriptor.get(), &sid, &defaulted) && sid)
    parts |= GROUP_SECURITY_INFORMATION;
  base::win::RegKey key;
  const LONG result = key.Open(hive, key_path.c_str(), view | access);
  if (result != ERROR_SUCCESS)
    return result;
  return RegSetKeySecurity(key.Handle(), parts, descriptor.get());
}

// The Unix name of a Windows path, or the Windows name of a Unix one, through Wine's own exports
// of kernel32; empty where there are none.
std::string UnixNameOf(const base::FilePath& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  // The export is looked up at run time; where kernel32 has none, the function returns an empty
  // string. The name it returns is freed from the process heap after being copied.
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = to_unix ? to_unix(path.value().c_str()) : nullptr;
  if (!name)
    return std::string();
  std::string result(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// Same lookup in the other direction; an empty result means the export is absent or the name could
// not be mapped.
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

}  // namespace

// Keeps the link from the native call only if it really is a reparse point. Otherwise it removes
// whatever was made and runs ln -s on the Unix forms of the target and of the link's folder.
// Success means the link leads to its target: for a folder, the same file identity; for a file,
// the same bytes.
bool PlantSymbolicLink(const base::FilePath& link, const base::FilePath& target) {
  const bool folder = base::DirectoryExists(target);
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
  // The ln program is started by its Windows name, so both it and the paths are converted first.
  const std::wstring ln = WindowsNameOf("/bin/ln");
  if (unix_target.empty() || unix_folder.empty() || ln.empty())
    return false;
  std::wstring command = L"\"" + ln + L"\" -s \"" + base::UTF8ToWide(unix_target) + L"\" \"" +
                         base::UTF8ToWide(unix_folder) + L"/" + link.BaseName().value() + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!base::test::StartProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process)) {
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
    return GetFileInformation(link, &link_info) && GetFileInformation(target, &target_info) &&
           IsSameFile(link_info, target_info);
  }
  std::string bytes;
  std::string target_bytes;
  return base::ReadFileToString(link, &bytes) && base::ReadFileToString(target, &target_bytes) &&
         bytes == target_bytes;
}

std::wstring SnapshotRegistry(HKEY hive, const std::wstring& key_path, REGSAM view) {
  std::wstring out;
  // A missing root gives a placeholder, while an existing key's text always starts with a key
  // line, so the two never compare equal.
  if (!KeyExists(hive, key_path, view))
    return L"<missing>";
  SnapshotKey(hive, key_path, L"", view, &out);
  return out;
}

std::wstring SnapshotFolder(const base::FilePath& folder) {
  std::wstring out;
  SnapshotFolderInto(folder, L"", &out);
  return out;
}

std::wstring WithUserSid(std::wstring sddl) {
  // Replaces every six-character {user} with the process user's SID. The search restarts from the
  // front each time, which ends because a SID string contains no braces.
  const std::wstring sid = GetProcessUserSidString();
  for (size_t at = sddl.find(L"{user}"); at != std::wstring::npos; at = sddl.find(L"{user}"))
    sddl.replace(at, 6, sid);
  return sddl;
}

bool SetKeyDacl(HKEY hive, const std::wstring& key_path, std::wstring dacl_sddl, REGSAM view) {
  // Writes only the DACL, so the key needs just WRITE_DAC for the caller; the two wrappers differ
  // only in that flag.
  return WriteKeySecurity(hive, key_path, dacl_sddl, view, true) == ERROR_SUCCESS;
}

bool SetKeyDescriptor(HKEY hive, const std::wstring& key_path, std::wstring sddl, REGSAM view) {
  return WriteKeySecurity(hive, key_path, sddl, view, false) == ERROR_SUCCESS;
}

bool CanReadKeyDescriptor(HKEY hive, const std::wstring& key_path, REGSAM view) {
  base::win::RegKey key;
  return key.Open(hive, key_path.c_str(), view | READ_CONTROL) == ERROR_SUCCESS;
}

std::wstring KeyDacl(HKEY hive, const std::wstring& key_path, REGSAM view) {
  base::win::RegKey key;
  // An empty string means the descriptor could not be read.
  if (key.Open(hive, key_path.c_str(), view | READ_CONTROL) != ERROR_SUCCESS)
    return L"";
  return KeySddl(key.Handle(), DACL_SECURITY_INFORMATION);
}

std::wstring KeyDescriptor(HKEY hive, const std::wstring& key_path, REGSAM view) {
  base::win::RegKey key;
  if (key.Open(hive, key_path.c_str(), view | READ_CONTROL) != ERROR_SUCCESS)
    return L"";
  return KeySddl(key.Handle(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                   DACL_SECURITY_INFORMATION);
}

// Best effort: results are not checked. It first grants the user full access with a protected
// DACL. If that fails, it takes ownership, since an owner may always rewrite the DACL, and tries
// again. Children go first because RegDeleteKeyExW removes only keys without subkeys.
void ForceDeleteKeyTree(HKEY hive, const std::wstring& key_path, REGSAM view) {
  if (!KeyExists(hive, key_path, view))
    return;
  if (!SetKeyDacl(hive, key_path, L"D:P(A;;KA;;;{user})", view)) {
    std::wstring object_name;
    GetSecurityObjectName(hive, key_path, &object_name);
    TakeOwnership(object_name, ObjectType(view));
    SetKeyDacl(hive, key_path, L"D:P(A;;KA;;;{user})", view);
  }
  const base::win::RegistryKeyIterator subkeys(hive, key_path.c_str(), view);
  for (const auto& name : subkeys.names())
    ForceDeleteKeyTree(hive, key_path + L"\\" + name, view);
  RegDeleteKeyExW(hive, key_path.c_str(), view, 0);
}

bool WriteKeyValue(HKEY hive, const std::wstring& key_path, const std::wstring& name,
                   const std::wstring& text, REGSAM view) {
  base::win::RegKey key;
  // Creating the key also creates any missing parents along the path.
  return key.Create(hive, key_path.c_str(), view | KEY_ALL_ACCESS) == ERROR_SUCCESS &&
         key.WriteValue(name.c_str(), text.c_str()) == ERROR_SUCCESS;
}

bool KeyExists(HKEY hive, const std::wstring& key_path, REGSAM view) {
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExW(hive, key_path.c_str(), 0, view | KEY_QUERY_VALUE, &key);
  if (result == ERROR_SUCCESS)
    RegCloseKey(key);
  // Every result other than ERROR_FILE_NOT_FOUND counts as existing, so a key that denies
  // KEY_QUERY_VALUE still reports true.
  return result != ERROR_FILE_NOT_FOUND;
}

}  // namespace transactions_test
