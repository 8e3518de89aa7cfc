#ifndef BASE_TEST_REGISTRY_OVERRIDE_H_
#define BASE_TEST_REGISTRY_OVERRIDE_H_

#include <windows.h>

#include <string>
#include <vector>

namespace base::test {

// Redirects predefined registry keys (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT) of this
// process to fresh keys under HKCU\Software\VarnuTestRegistry\<unique>, so that code under test writes
// its real paths without touching the machine. The redirected keys and their contents are deleted when
// the override ends.
class RegistryOverride {
 public:
  RegistryOverride();
  RegistryOverride(const RegistryOverride&) = delete;
  RegistryOverride& operator=(const RegistryOverride&) = delete;
  ~RegistryOverride();

  // Redirects |root|; false when the redirection could not be set up.
  bool Override(HKEY root);
  // HKEY_CLASSES_ROOT as the classes of the overridden |classes_of| (HKEY_LOCAL_MACHINE or
  // HKEY_CURRENT_USER): the machine's view, or the merged view of a user who has classes of their own.
  bool OverrideClassesRoot(HKEY classes_of);

  // The contents of the redirected |root| as sorted text lines: "key path" for every key and
  // "key path|value name|TYPE|data" for every value (texts as they stand, other data in hex).
  std::vector<std::string> Dump(HKEY root) const;

 private:
  // Redirects |root| to the subkey |relative_path| of the private key.
  bool OverrideWith(HKEY root, const wchar_t* relative_path);

  std::wstring name_;
  HKEY private_key_ = nullptr;  // opened through the real HKEY_CURRENT_USER
  std::vector<HKEY> overridden_;
};

}  // namespace base::test

#endif  // BASE_TEST_REGISTRY_OVERRIDE_H_
