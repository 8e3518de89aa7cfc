#ifndef TESTS_ASSOCIATION_GUARD_H_
#define TESTS_ASSOCIATION_GUARD_H_

#include <windows.h>

#include <string>
#include <vector>

#include "tests/machine_snapshot.h"

// The prefix's file and protocol associations, which every test shares: what making the browser
// the default may touch, kept aside and put back, and the Windows version that a program sees.
namespace association_guard {

// What making the browser the default may touch, in both hives.
std::vector<machine_snapshot::RegistryRoot> AssociationRoots();

// Copies of registry subtrees, put back as they were when the object goes, whatever the case did.
class ScopedRegistryGuard {
 public:
  explicit ScopedRegistryGuard(std::vector<machine_snapshot::RegistryRoot> roots);
  ScopedRegistryGuard(const ScopedRegistryGuard&) = delete;
  ScopedRegistryGuard& operator=(const ScopedRegistryGuard&) = delete;
  ~ScopedRegistryGuard();

 private:
  static std::wstring Backup(size_t i);

  const std::vector<machine_snapshot::RegistryRoot> roots_;
  std::vector<bool> existed_;
};

// A program started under the file name |exe_name| sees Windows 7 while the object lives.
class ScopedWindows7 {
 public:
  explicit ScopedWindows7(const std::wstring& exe_name = L"installer.exe");
  ScopedWindows7(const ScopedWindows7&) = delete;
  ScopedWindows7& operator=(const ScopedWindows7&) = delete;
  ~ScopedWindows7();

 private:
  const std::wstring key_;
};

// The default value (or |name|) of |key| in |hive|, "<none>" when it cannot be read.
std::wstring Read(HKEY hive, const std::wstring& key, const wchar_t* name = nullptr);

// Other tests' installations of the same product can leave associations that name its class or a
// launcher behind in the prefix; an uninstallation rightly takes those for its own. A case starts
// without them (a ScopedRegistryGuard puts them back at its end).
void RemoveLeftoverAssociations();

}  // namespace association_guard

#endif  // TESTS_ASSOCIATION_GUARD_H_
