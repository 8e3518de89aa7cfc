/*
 * Gives each override object a private key under HKEY_CURRENT_USER and redirects this process's
 * predefined roots to subkeys of it, named after the root. Each successful redirect is remembered
 * so that the destructor can undo it before deleting the private key and everything under it. Dump
 * opens a redirected root and walks it recursively into sorted "path|name|TYPE|data" lines, so
 * tests can compare whole trees.
 */
#include "base/test/registry_override.h"

#include <algorithm>
#include <cstdio>

#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"

namespace base::test {

namespace {

constexpr wchar_t kTestRoot[] = L"Software\\VarnuTestRegistry";

// These names become subkeys of the private key, so each overridden root gets its own subtree; any
// other handle shares "other".
const wchar_t* RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return L"HKCU";
  if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
  if (root == HKEY_CLASSES_ROOT) return L"HKCR";
  return L"other";
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "type" + std::to_string(type);
  }
}

// Example: REG_SZ bytes of L"a\0" (4 bytes) give "a\\0", and zero bytes give "". An odd-length
// string or any other type is shown as lowercase hex, such as REG_DWORD 1 as "01000000".
std::string DataText(DWORD type, const std::vector<uint8_t>& data) {
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    // Show a stored terminator, so that "no bytes" and "a lone terminator" differ.
    std::string shown = WideToUTF8(text.substr(0, text.find(L'\0')));
    if (text.find(L'\0') != std::wstring::npos) shown += "\\0";
    return shown;
  }
  std::string hex;
  char byte[4];
  for (uint8_t b : data) {
    std::snprintf(byte, sizeof(byte), "%02x", b);
    hex += byte;
  }
  return hex;
}

// The root is called with an empty path, so it gives no line of its own, and its children's paths
// start without a leading backslash.
void DumpKey(HKEY key, const std::string& path, std::vector<std::string>* lines) {
  if (!path.empty()) lines->push_back(path);
  win::RegKey reg(key);
  for (DWORD index = 0;; ++index) {
    std::wstring name;
    if (reg.GetValueNameAt(index, &name) != ERROR_SUCCESS) break;
    DWORD type = 0;
    std::vector<uint8_t> data;
    // A value that cannot be read is skipped and does not end the enumeration.
    if (reg.ReadRawValue(name.c_str(), &type, &data) != ERROR_SUCCESS) continue;
    lines->push_back(path + "|" + WideToUTF8(name) + "|" + TypeName(type) + "|" + DataText(type, data));
  }
  // Without this, the RegKey's destructor would close the handle that is still needed below to
  // list the subkeys.
  reg.Take();  // the caller owns |key|
  const win::RegistryKeyIterator children(key, L"");
  for (const std::wstring& child : children.names()) {
    HKEY child_key = nullptr;
    if (::RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &child_key) != ERROR_SUCCESS) continue;
    DumpKey(child_key, path.empty() ? WideToUTF8(child) : path + "\\" + WideToUTF8(child), lines);
    ::RegCloseKey(child_key);
  }
}

}  // namespace

// The process id and tick count keep the keys of concurrent test processes apart.
RegistryOverride::RegistryOverride()
    : name_(std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(::GetTickCount64())) {
  win::RegKey key(HKEY_CURRENT_USER, (std::wstring(kTestRoot) + L"\\" + name_).c_str(),
                  KEY_ALL_ACCESS);
  // If the key could not be created, private_key_ stays null and every later OverrideWith returns
  // false.
  private_key_ = key.Take();
}

RegistryOverride::~RegistryOverride() {
  // The redirects are restored to their defaults before the key they lead to is deleted.
  for (HKEY root : overridden_) ::RegOverridePredefKey(root, nullptr);
  if (private_key_) ::RegCloseKey(private_key_);
  win::RegKey parent(HKEY_CURRENT_USER, kTestRoot, KEY_ALL_ACCESS);
  parent.DeleteKey(name_.c_str());
}

bool RegistryOverride::OverrideWith(HKEY root, const wchar_t* relative_path) {
  if (!private_key_) return false;
  HKEY target = nullptr;
  if (::RegCreateKeyExW(private_key_, relative_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target,
                        nullptr) != ERROR_SUCCESS)
    return false;
  // The target handle can be closed right after this call; the redirect keeps the mapping to the
  // key.
  const LONG result = ::RegOverridePredefKey(root, target);
  ::RegCloseKey(target);
  if (result != ERROR_SUCCESS) return false;
  overridden_.push_back(root);
  return true;
}

bool RegistryOverride::Override(HKEY root) { return OverrideWith(root, RootName(root)); }

bool RegistryOverride::OverrideClassesRoot(HKEY classes_of) {
  // Example: with HKEY_CURRENT_USER, HKEY_CLASSES_ROOT leads to the private
  // "HKCU\Software\Classes", the same subtree that Override(HKEY_CURRENT_USER) uses, so a write
  // through either root shows in both.
  return OverrideWith(HKEY_CLASSES_ROOT, (std::wstring(RootName(classes_of)) + L"\\Software\\Classes").c_str());
}

std::vector<std::string> RegistryOverride::Dump(HKEY root) const {
  std::vector<std::string> lines;
  HKEY key = nullptr;
  // A null subkey opens the root itself, which after an override leads into the private key; if
  // the open fails, the result is empty.
  if (::RegOpenKeyExW(root, nullptr, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DumpKey(key, "", &lines);
    ::RegCloseKey(key);
  }
  // Sorting makes the result independent of the order in which the registry enumerates keys and
  // values.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace base::test
