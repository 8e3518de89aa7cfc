#ifndef BASE_WIN_REGISTRY_H_
#define BASE_WIN_REGISTRY_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace base::win {

// An open registry key. Functions return the Windows error code (ERROR_SUCCESS on success). The view
// flags KEY_WOW64_32KEY / KEY_WOW64_64KEY given in |access| apply to every key opened through this one.
class RegKey {
 public:
  RegKey();
  explicit RegKey(HKEY key);
  RegKey(HKEY root, const wchar_t* subkey, REGSAM access);  // opens or creates (KEY_CREATE_SUB_KEY)
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  LONG Create(HKEY root, const wchar_t* subkey, REGSAM access);
  // |disposition| receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY when not null.
  LONG CreateWithDisposition(HKEY root, const wchar_t* subkey, DWORD* disposition, REGSAM access);
  LONG Open(HKEY root, const wchar_t* subkey, REGSAM access);
  // Creates or opens a subkey of this key and makes this object refer to it.
  LONG CreateKey(const wchar_t* name, REGSAM access);
  LONG OpenKey(const wchar_t* relative_key_name, REGSAM access);
  void Close();
  // Hands the key over to the caller.
  HKEY Take();

  bool Valid() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }
  REGSAM wow64access() const { return wow64access_; }

  bool HasValue(const wchar_t* name) const;
  DWORD GetValueCount() const;
  // The name of the value at |index|.
  LONG GetValueNameAt(DWORD index, std::wstring* name) const;

  // Deletes |name| and everything below it.
  LONG DeleteKey(const wchar_t* name);
  // Deletes |name| only when it has no subkeys and no values.
  LONG DeleteEmptyKey(const wchar_t* name);
  LONG DeleteValue(const wchar_t* name);

  LONG ReadValue(const wchar_t* name, std::wstring* out_value) const;  // REG_SZ / REG_EXPAND_SZ
  LONG ReadValueDW(const wchar_t* name, DWORD* out_value) const;
  LONG ReadInt64(const wchar_t* name, int64_t* out_value) const;
  LONG ReadValues(const wchar_t* name, std::vector<std::wstring>* values) const;  // REG_MULTI_SZ
  // Any type, raw bytes.
  LONG ReadRawValue(const wchar_t* name, DWORD* type, std::vector<uint8_t>* data) const;

  LONG WriteValue(const wchar_t* name, const wchar_t* value);  // REG_SZ, terminator included
  LONG WriteValue(const wchar_t* name, DWORD value);
  LONG WriteValue(const wchar_t* name, const void* data, DWORD size, DWORD type);

 private:
  HKEY key_ = nullptr;
  REGSAM wow64access_ = 0;
};

// The names of the direct subkeys of a key, read when constructed.
class RegistryKeyIterator {
 public:
  RegistryKeyIterator(HKEY root, const wchar_t* folder_key, REGSAM wow64access = 0);
  const std::vector<std::wstring>& names() const { return names_; }

 private:
  std::vector<std::wstring> names_;
};

}  // namespace base::win

#endif  // BASE_WIN_REGISTRY_H_
