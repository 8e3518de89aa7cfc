#include "desktop/windows/installer/temp_installer_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/win/file_in_folder.h"
#include "base/win/scoped_handle.h"
#include "base/win/scoped_localalloc.h"
#include "base/win/system_library.h"

namespace installer {

namespace {

using base::win::ScopedHandle;

// FOLDERID_Downloads.
constexpr GUID kDownloadsFolderId = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
// The single switch of a test run: every program of this system answers it and ends at once.
constexpr char kTestRunSwitch[] = "version";
// A copy that has not ended by then is taken as hung (held by a prompt or a scanner): the installer
// must not hang with it.
constexpr std::chrono::seconds kTestRunTimeout(60);
constexpr int kEndedCopyExitCode = 1;
// The library that the installer's host program loads from its own folder.
constexpr wchar_t kEngineLibrary[] = L"palvert.dll";
constexpr DWORD kCopyChunk = 1 << 20;

// Owners whose folders this process may use: it cannot be worse off than with its own.
constexpr const wchar_t* kTrustedOwners[] = {
    L"S-1-5-18",      // LocalSystem
    L"S-1-5-32-544",  // BUILTIN\Administrators
};

const internal::TempFolderSystem* g_system_for_testing = nullptr;

const internal::TempFolderSystem& System() {
  if (g_system_for_testing)
    return *g_system_for_testing;
  static const auto* system = new internal::TempFolderSystem(internal::DefaultTempFolderSystem());
  return *system;
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text))
    return std::wstring();
  base::win::ScopedLocalAlloc owned(text);
  return text;
}

// The process token's user and default owner (the administrators, for an elevated administrator).
std::vector<std::wstring> OwnSids() {
  std::vector<std::wstring> sids;
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return sids;
  ScopedHandle token(raw_token);
  for (TOKEN_INFORMATION_CLASS info_class : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token.get(), info_class, nullptr, 0, &size);
    if (size == 0)
      continue;
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!::GetTokenInformation(token.get(), info_class, buffer.data(), size, &size))
      continue;
    PSID sid = info_class == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    sids.push_back(SidText(sid));
  }
  return sids;
}

bool IsTrustedOwner(const std::wstring& owner) {
  if (owner.empty())
    return false;
  for (const wchar_t* trusted : kTrustedOwners) {
    if (owner == trusted)
      return true;
  }
  for (const std::wstring& own : OwnSids()) {
    if (owner == own)
      return true;
  }
  return false;
}

bool ReadFolderFacts(HANDLE folder, DWORD* attributes, std::wstring* owner,
                     std::wstring* access) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder, &info))
    return false;
  *attributes = info.dwFileAttributes;
  PSID owner_sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_sid,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  base::win::ScopedLocalAlloc owned(descriptor);
  *owner = SidText(owner_sid);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return false;
  }
  base::win::ScopedLocalAlloc owned_text(text);
  *access = text;
  return !owner->empty();
}

// Whether the access list |access| (SDDL, "D:...") lets anyone but this process's user, SYSTEM and
// the administrators put files or folders into the folder, or delete, rename or re-secure what is
// there. Such a folder (one made by a program that let it take a shared temporary folder's rights)
// may hold what another user put there, and may get more while this process uses it. Deny entries
// are not weighed: a list that is not plain is taken as open.
bool OthersMayChange(const std::wstring& access) {
  // No access list at all: everyone may do everything. Read from the text, since not every parser
  // of the text makes it a missing list again (some make an empty one, which lets nobody in).
  if (access.find(L"NO_ACCESS_CONTROL") != std::wstring::npos)
    return true;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return true;
  }
  base::win::ScopedLocalAlloc owned(descriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl)
    return true;  // No access list: everyone may do everything.
  constexpr ACCESS_MASK kChangingRights =
      FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES |
      FILE_WRITE_EA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
      MAXIMUM_ALLOWED;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace))
      return true;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    // Entries handed down only count too: what this process makes in the folder takes them.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE)
      continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      return true;
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (!(allowed->Mask & kChangingRights))
      continue;
    const std::wstring sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
    // The owner is trusted already, and so is this process, the owner of what it makes ("CREATOR
    // OWNER"). The creator's group is not.
    if (IsTrustedOwner(sid) || sid == L"S-1-3-0" || sid == L"S-1-3-4")
      continue;
    return true;
  }
  return false;
}

// |folder| opened as itself, never through a link, when it is a plain folder of a trusted owner
// whose access list lets nobody else put anything into it; otherwise an invalid handle (logged).
// Another user's folder, made beforehand where others may create folders (a shared temporary
// folder), could be changed by them while programs start from it; so could a folder of the system's
// that took a shared temporary folder's rights.
// The handle is held without delete sharing, so the folder cannot be renamed and replaced while it
// is open.
ScopedHandle OpenUsableFolder(const base::FilePath& folder) {
  ScopedHandle handle(::CreateFileW(folder.value().c_str(),
                                    FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
  if (!handle.is_valid()) {
    PLOG(WARNING) << "Cannot open folder " << folder.value();
    return ScopedHandle();
  }
  DWORD attributes = 0;
  std::wstring owner;
  std::wstring access;
  if (!System().read_folder_facts(handle.get(), &attributes, &owner, &access)) {
    LOG(WARNING) << "Not using " << folder.value() << ": its owner or access list cannot be read";
    return ScopedHandle();
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LOG(WARNING) << "Not using " << folder.value() << ": not a plain folder";
    return ScopedHandle();
  }
  if (!IsTrustedOwner(owner)) {
    LOG(WARNING) << "Not using " << folder.value() << ": owned by " << owner;
    return ScopedHandle();
  }
  if (OthersMayChange(access)) {
    LOG(WARNING) << "Not using " << folder.value() << ": others may change it (" << access << ")";
    return ScopedHandle();
  }
  return handle;
}

LONG OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ScopedHandle* file) {
  HANDLE opened = nullptr;
  const LONG status =
      base::win::OpenFileInFolder(folder, name, access, share, disposition, &opened);
  if (status >= 0)
    file->Set(opened);
  return status;
}

// Deletes the file |name| in |folder|, read-only or not; a link is deleted itself. True when nothing
// is left under the name.
bool RemoveFileInFolder(HANDLE folder, const std::wstring& name) {
  ScopedHandle file;
  const LONG status =
      OpenInFolder(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, &file);
  if (status == base::win::kStatusObjectNameNotFound)
    return true;
  if (status < 0)
    return false;
  FILE_BASIC_INFO basic = {};
  if (::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof(basic)) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    // Zero times are left as they are.
    FILE_BASIC_INFO writable = {};
    writable.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (writable.FileAttributes == 0)
      writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(file.get(), FileBasicInfo, &writable, sizeof(writable));
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != 0;
}

bool CopyContents(HANDLE from, HANDLE to) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(from, buffer.data(), kCopyChunk, &read, nullptr))
      return false;
    if (read == 0)
      return true;
    DWORD written = 0;
    if (!::WriteFile(to, buffer.data(), read, &written, nullptr) || written != read)
      return false;
  }
}

// Puts a new copy of |program| into |folder| as |name|, replacing what was there. Returns a read
// handle on the copy that lets nobody else write, rename or delete it (starting it stays possible);
// invalid on failure, with nothing left under the name.
ScopedHandle PlaceCopy(HANDLE folder, const std::wstring& name, const base::FilePath& program) {
  ScopedHandle source(::CreateFileW(program.value().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.is_valid()) {
    PLOG(WARNING) << "Cannot read " << program.value();
    return ScopedHandle();
  }
  if (!RemoveFileInFolder(folder, name)) {
    LOG(WARNING) << "Cannot replace " << name;
    return ScopedHandle();
  }
  ScopedHandle writer;
  const LONG status = OpenInFolder(folder, name, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ, FILE_CREATE, &writer);
  if (status < 0) {
    LOG(WARNING) << "Cannot create " << name << " (status 0x" << std::hex
                 << static_cast<unsigned long>(status) << ")";
    return ScopedHandle();
  }
  ScopedHandle reader;
  if (CopyContents(source.get(), writer.get())) {
    // A reader that lets the writer be, then one that lets nobody write, made before the writer and
    // then the first reader are closed: at no moment can another process open the copy to change it.
    ScopedHandle sharing(::ReOpenFile(writer.get(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
    writer.Close();
    if (sharing.is_valid())
      reader.Set(::ReOpenFile(sharing.get(), GENERIC_READ, FILE_SHARE_READ, 0));
  }
  if (!reader.is_valid()) {
    PLOG(WARNING) << "Cannot copy " << program.value() << " to " << name;
    writer.Close();
    RemoveFileInFolder(folder, name);
  }
  return reader;
}

// The engine beside the test copy: a new copy of |engine| when the program has one, else a new empty
// file, held as PlaceCopy holds its copy. Invalid on failure, with nothing left under the name.
ScopedHandle PlaceEngine(HANDLE folder, const base::FilePath& engine) {
  if (base::PathExists(engine))
    return PlaceCopy(folder, kEngineLibrary, engine);
  if (!RemoveFileInFolder(folder, kEngineLibrary)) {
    LOG(WARNING) << "Cannot replace " << kEngineLibrary;
    return ScopedHandle();
  }
  ScopedHandle placeholder;
  const LONG status = OpenInFolder(folder, kEngineLibrary, GENERIC_READ, FILE_SHARE_READ,
                                   FILE_CREATE, &placeholder);
  if (status < 0) {
    LOG(WARNING) << "Cannot create " << kEngineLibrary << " (status 0x" << std::hex
                 << static_cast<unsigned long>(status) << ")";
  }
  return placeholder;
}

// Makes |folder| (and its missing parents) unless it is there. The folder itself is made for this
// process's user, SYSTEM and Administrators only: in a shared temporary folder it would otherwise take
// what the parent hands down, which lets every user put files into it. A folder that is there already
// is used as it is, once its owner and its access list have been checked.
bool CreateInstallerFolder(const base::FilePath& folder) {
  if (base::DirectoryExists(folder))
    return true;
  if (!base::CreateDirectory(folder.DirName())) {
    PLOG(WARNING) << "Cannot create folder " << folder.DirName().value();
    return false;
  }
  const base::win::ScopedLocalAlloc descriptor = PrivateFolderDescriptor();
  if (!descriptor)
    return false;
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  if (!System().create_folder(folder, &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    PLOG(WARNING) << "Cannot create folder " << folder.value();
    return false;
  }
  return true;
}

// The copy's answer to "--version" is nobody's business: a child given no standard handles can be
// handed this process's, and its answer would reach whoever reads this process's output (a
// deployment tool reading a silent installation's).
base::Process LaunchTestRun(const base::CommandLine& command_line) {
  base::LaunchOptions options;
  const ScopedHandle nowhere(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (nowhere.is_valid()) {
    options.stdin_handle = nowhere.get();
    options.stdout_handle = nowhere.get();
    options.stderr_handle = nowhere.get();
  } else {
    PLOG(WARNING) << "Cannot open NUL: the test run writes where this process does";
  }
  return base::LaunchProcess(command_line, options);
}

}  // namespace

base::win::ScopedLocalAlloc PrivateFolderDescriptor() {
  const std::vector<std::wstring> own = OwnSids();
  if (own.empty() || own.front().empty()) {
    LOG(ERROR) << "No user of this process";
    return nullptr;
  }
  const std::wstring sddl =
      L"D:P(A;OICI;FA;;;" + own.front() + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    PLOG(ERROR) << "ConvertStringSecurityDescriptorToSecurityDescriptorW";
    return nullptr;
  }
  return base::win::ScopedLocalAlloc(descriptor);
}

bool ChooseTempInstallerFolder(const std::wstring& folder_name, const base::FilePath& program,
                               base::FilePath* result) {
  return TryPathKeyFolder(folder_name, program, result, base::DIR_TEMP) ||
         TryDownloadsFolder(folder_name, program, result) ||
         TryPathKeyFolder(folder_name, program, result, base::DIR_HOME) ||
         TryPathKeyFolder(folder_name, program, result, base::DIR_EXE);
}

bool TryPathKeyFolder(const std::wstring& folder_name, const base::FilePath& program,
                      base::FilePath* result, int path_key) {
  base::FilePath folder;
  if (!System().get_path(path_key, &folder)) {
    LOG(WARNING) << "No folder for path key " << path_key;
    return false;
  }
  if (!PrepareInstallerFolder(folder_name, program, &folder))
    return false;
  *result = folder;
  return true;
}

bool TryDownloadsFolder(const std::wstring& folder_name, const base::FilePath& program,
                        base::FilePath* result) {
  const internal::KnownFolderPathFunction known_folder_path = System().known_folder_path;
  if (!known_folder_path) {
    LOG(WARNING) << "SHGetKnownFolderPath is not available";
    return false;
  }
  wchar_t* path = nullptr;
  HRESULT hr = known_folder_path(kDownloadsFolderId, 0, nullptr, &path);
  if (FAILED(hr)) {
    ::CoTaskMemFree(path);
    path = nullptr;
    hr = known_folder_path(kDownloadsFolderId, KF_FLAG_CREATE | KF_FLAG_INIT, nullptr, &path);
  }
  base::FilePath folder;
  if (SUCCEEDED(hr) && path)
    folder = base::FilePath(path);
  ::CoTaskMemFree(path);
  if (folder.empty()) {
    LOG(WARNING) << "No Downloads folder (0x" << std::hex << static_cast<unsigned long>(hr) << ")";
    return false;
  }
  if (!PrepareInstallerFolder(folder_name, program, &folder))
    return false;
  *result = folder;
  return true;
}

bool PrepareInstallerFolder(const std::wstring& folder_name, const base::FilePath& program,
                            base::FilePath* folder) {
  const base::FilePath prepared = folder_name.empty() ? *folder : folder->Append(folder_name);
  if (!CreateInstallerFolder(prepared))
    return false;
  if (!OpenUsableFolder(prepared).is_valid())
    return false;
  if (!program.empty() && !TestRunInFolder(prepared, program)) {
    // Goes only when empty: what others keep there stays.
    ::RemoveDirectoryW(prepared.value().c_str());
    return false;
  }
  *folder = prepared;
  return true;
}

bool TestRunInFolder(const base::FilePath& folder, const base::FilePath& program) {
  const std::wstring name = program.BaseName().value();
  const ScopedHandle folder_handle = OpenUsableFolder(folder);
  if (!folder_handle.is_valid())
    return false;
  ScopedHandle copy = PlaceCopy(folder_handle.get(), name, program);
  if (!copy.is_valid())
    return false;
  // The copy loads its engine from the folder, where others may have put one of their own: it gets
  // the program's own engine beside it, or an empty file where the program has none, held so that
  // nothing else can take the name while the copy runs.
  ScopedHandle engine = PlaceEngine(folder_handle.get(), program.DirName().Append(kEngineLibrary));
  if (!engine.is_valid()) {
    copy.Close();
    RemoveFileInFolder(folder_handle.get(), name);
    return false;
  }

  const base::FilePath copy_path = folder.Append(name);
  base::CommandLine command_line(copy_path);
  command_line.AppendSwitch(kTestRunSwitch);
  bool proven = false;
  const base::Process process = System().launch(command_line);
  if (!process.IsValid()) {
    LOG(WARNING) << "Cannot start programs in " << folder.value();
  } else if (process.WaitForExitWithTimeout(System().test_run_timeout, nullptr)) {
    proven = true;
  } else {
    LOG(WARNING) << copy_path.value() << " did not end within "
                 << System().test_run_timeout.count() << " ms; ending it";
    process.Terminate(kEndedCopyExitCode, /*wait=*/true);
  }
  copy.Close();
  engine.Close();
  if (!RemoveFileInFolder(folder_handle.get(), name))
    LOG(WARNING) << "Cannot delete " << copy_path.value();
  if (!RemoveFileInFolder(folder_handle.get(), kEngineLibrary))
    LOG(WARNING) << "Cannot delete " << folder.Append(kEngineLibrary).value();
  return proven;
}

namespace internal {

TempFolderSystem DefaultTempFolderSystem() {
  static const auto known_folder_path = base::win::GetSystemLibraryFunction<KnownFolderPathFunction>(
      L"shell32.dll", "SHGetKnownFolderPath");
  TempFolderSystem system;
  system.get_path = &base::PathService::Get;
  system.known_folder_path = known_folder_path;
  system.read_folder_facts = &ReadFolderFacts;
  system.create_folder = [](const base::FilePath& folder, SECURITY_ATTRIBUTES* attributes) {
    return ::CreateDirectoryW(folder.value().c_str(), attributes) != 0;
  };
  system.launch = &LaunchTestRun;
  system.test_run_timeout = kTestRunTimeout;
  return system;
}

ScopedTempFolderSystemForTesting::ScopedTempFolderSystemForTesting(TempFolderSystem system)
    : system_(std::move(system)), previous_(g_system_for_testing) {
  g_system_for_testing = &system_;
}

ScopedTempFolderSystemForTesting::~ScopedTempFolderSystemForTesting() {
  g_system_for_testing = previous_;
}

}  // namespace internal

}  // namespace installer
