/*
 * Builds the names of the mutex, the mailslot and the events of one installation from one normal
 * form of its install folder. NormalizeInstallFolderForNames makes the folder absolute, swaps in
 * the long names of whatever part of it exists through WithLongNames, strips trailing separators
 * and takes the file system's comparison key. Each getter then adds its own prefix, or hands that
 * form to GetKernelObjectName. The flag passed there is true for the two events the UI process
 * sets and false for the two permission events; the tests expect "Global\" and "Local\" names from
 * these.
 */
#include "desktop/windows/installer/installer_object_names.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/files/file_util.h"
#include "desktop/windows/installer/ipc/ipc_constants.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace {

constexpr wchar_t kInstallerMutexPrefix[] = L"Global\\Varnu/Installer/";
constexpr wchar_t kInterruptedEventName[] = L"VarnuInstaller/InstallationInterrupted";
constexpr wchar_t kPackageReadyEventName[] = L"VarnuInstaller/PackageReady";
constexpr wchar_t kGivePermissionEventName[] = L"VarnuInstaller/GiveInstallPermission";
constexpr wchar_t kGivePermissionUndoEventName[] = L"VarnuInstaller/GiveInstallPermission/Undo";

// Calls GetLongPathNameW until the result fits. A return of at least the buffer size is the size
// needed, including the terminator, so the buffer grows and the call repeats. A smaller return is
// the length written. Zero, for a path that does not exist or any other failure, gives false.
bool GetLongPath(const base::FilePath& path, std::wstring* long_path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetLongPathNameW(path.value().c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      *long_path = std::move(buffer);
      return true;
    }
    buffer.resize(length);
  }
}

// |path| (absolute) with the long names of the part that exists; the rest (a folder that the
// installation will create) is appended as written.
base::FilePath WithLongNames(const base::FilePath& path) {
  // Walks up from |path| until an ancestor resolves, keeping the base names it passed. For
  // C:\X\New\Sub where only C:\X exists, it keeps Sub and then New, and appends them in reverse to
  // the long form of C:\X.
  std::vector<std::wstring> missing;
  base::FilePath existing = path;
  for (;;) {
    std::wstring long_path;
    if (GetLongPath(existing, &long_path)) {
      base::FilePath result(long_path);
      for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        result = result.Append(*it);
      return result;
    }
    const base::FilePath parent = existing.DirName();
    // A root that does not resolve either, such as a drive with no volume, ends the walk and
    // returns |path| unchanged, with no part converted.
    if (parent == existing)
      return path;
    missing.push_back(existing.BaseName().value());
    existing = parent;
  }
}

}  // namespace

std::wstring NormalizeInstallFolderForNames(const base::FilePath& folder) {
  // When MakeAbsoluteFilePath gives an empty path, the folder is used as given and goes through
  // the same steps.
  base::FilePath absolute = base::MakeAbsoluteFilePath(folder);
  if (absolute.empty())
    absolute = folder;
  // Stripped first: the parent of "C:\X\" would be "C:\X" itself.
  const base::FilePath long_form = WithLongNames(absolute.StripTrailingSeparators());
  // Stripped again after the missing parts are appended. FilePathCompareKey then gives the
  // upper-cased form, so spellings that differ only in case give one name.
  return base::FilePathCompareKey(long_form.StripTrailingSeparators());
}

std::wstring GetInstallerMutexName(const base::FilePath& folder) {
  std::wstring name = NormalizeInstallFolderForNames(folder);
  // The Windows rules for kernel object names allow a backslash only after the namespace prefix,
  // so the folder's separators become '/'.
  std::replace(name.begin(), name.end(), L'\\', L'/');
  return kInstallerMutexPrefix + name;
}

std::wstring GetInstallerMailslotName(const base::FilePath& folder) {
  // The mailslot name keeps the folder's backslashes as they are.
  return kInstallerMailslotNamePrefix + NormalizeInstallFolderForNames(folder);
}

std::wstring GetInstallationInterruptedEventName(const base::FilePath& folder) {
  return GetKernelObjectName(NormalizeInstallFolderForNames(folder), kInterruptedEventName, true);
}

std::wstring GetPackageReadyEventName(const base::FilePath& folder) {
  return GetKernelObjectName(NormalizeInstallFolderForNames(folder), kPackageReadyEventName, true);
}

std::wstring GetGiveInstallPermissionEventName(const base::FilePath& folder) {
  return GetKernelObjectName(NormalizeInstallFolderForNames(folder), kGivePermissionEventName,
                             false);
}

std::wstring GetGiveInstallPermissionUndoEventName(const base::FilePath& folder) {
  return GetKernelObjectName(NormalizeInstallFolderForNames(folder), kGivePermissionUndoEventName,
                             false);
}
