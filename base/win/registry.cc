/*
 * Wraps an owned registry key handle in RegKey and collects subkey names in RegistryKeyIterator.
 * Every way of pointing a RegKey at a key (constructor, Create, Open, CreateKey, OpenKey) opens
 * the new handle first. Only on success does it close the old handle and record the 32/64-bit view
 * bits from the access mask, so a failed call leaves the object as it was. The typed readers all
 * go through ReadRawValue and then check the stored type and size, and the typed writers funnel
 * into the raw RegSetValueExW overload. Deletions open a temporary handle to the subkey in the
 * remembered view and close it before the key itself is removed.
 */
#include "base/win/registry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace base::win {

namespace {

// Masking an access value with this keeps only the view the caller asked for, which is stored in
// wow64access_ and reused for subkeys and deletions.
constexpr REGSAM kWow64AccessMask = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

}  // namespace

RegKey::RegKey() = default;

// The object now owns key and its destructor closes it; wow64access_ stays 0 because no access
// mask is given.
RegKey::RegKey(HKEY key) : key_(key) {}

RegKey::RegKey(HKEY root, const wchar_t* subkey, REGSAM access) {
  if (root) {
    // Any right that modifies the key picks Create, which opens an existing key or makes a missing
    // one, while read-only masks use Open so nothing is created. For example, KEY_ALL_ACCESS
    // includes KEY_SET_VALUE and creates, while KEY_READ only opens. The result code is dropped,
    // so callers check Valid().
    if (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK))
      Create(root, subkey, access);
    else
      Open(root, subkey, access);
  }
}

// Nulling other's handle means only one of the two objects will ever close it.
RegKey::RegKey(RegKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)), wow64access_(other.wow64access_) {}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without this check a self-move would close the handle and then take back the null that Close
  // left behind.
  if (this != &other) {
    Close();
    key_ = std::exchange(other.key_, nullptr);
    wow64access_ = other.wow64access_;
  }
  return *this;
}

RegKey::~RegKey() { Close(); }

LONG RegKey::Create(HKEY root, const wchar_t* subkey, REGSAM access) {
  DWORD disposition;
  // The disposition is thrown away; callers who need to know whether the key was new use
  // CreateWithDisposition.
  return CreateWithDisposition(root, subkey, &disposition, access);
}

LONG RegKey::CreateWithDisposition(HKEY root, const wchar_t* subkey, DWORD* disposition,
                                   REGSAM access) {
  HKEY key = nullptr;
  DWORD ignored;
  // A null disposition is redirected to a local, so callers may pass null.
  const LONG result = ::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &key, disposition ? disposition : &ignored);
  // The handle is replaced only on success, so a failed create leaves the current key open and
  // usable.
  if (result == ERROR_SUCCESS) {
    Close();
    key_ = key;
    // Only the view bits are kept: KEY_ALL_ACCESS | KEY_WOW64_32KEY stores just KEY_WOW64_32KEY.
    wow64access_ = access & kWow64AccessMask;
  }
  return result;
}

LONG RegKey::Open(HKEY root, const wchar_t* subkey, REGSAM access) {
  HKEY key = nullptr;
  const LONG result = ::RegOpenKeyExW(root, subkey, 0, access, &key);
  if (result == ERROR_SUCCESS) {
    Close();
    key_ = key;
    wow64access_ = access & kWow64AccessMask;
  }
  return result;
}

LONG RegKey::CreateKey(const wchar_t* name, REGSAM access) {
  if (!key_) return ERROR_INVALID_HANDLE;
  // A mask without a view inherits this key's view, so a subkey of a 32-bit-view key opened with
  // plain KEY_ALL_ACCESS stays in the 32-bit view; an explicit view in access overrides it.
  if ((access & kWow64AccessMask) == 0) access |= wow64access_;
  HKEY subkey = nullptr;
  const LONG result = ::RegCreateKeyExW(key_, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &subkey, nullptr);
  if (result == ERROR_SUCCESS) {
    // The parent handle is closed and this object now refers to the subkey; no separate object is
    // made for the child.
    Close();
    key_ = subkey;
    wow64access_ = access & kWow64AccessMask;
  }
  return result;
}

LONG RegKey::OpenKey(const wchar_t* relative_key_name, REGSAM access) {
  // The relative name is resolved against the current key, which is then replaced by the subkey on
  // success, as in CreateKey.
  if (!key_) return ERROR_INVALID_HANDLE;
  if ((access & kWow64AccessMask) == 0) access |= wow64access_;
  HKEY subkey = nullptr;
  const LONG result = ::RegOpenKeyExW(key_, relative_key_name, 0, access, &subkey);
  if (result == ERROR_SUCCESS) {
    Close();
    key_ = subkey;
    wow64access_ = access & kWow64AccessMask;
  }
  return result;
}

// key_ is reset to null, so a second Close or the destructor does nothing more.
void RegKey::Close() {
  if (key_) {
    ::RegCloseKey(key_);
    key_ = nullptr;
  }
}

// The caller now must close the returned handle; this object becomes invalid and its destructor no
// longer closes it.
HKEY RegKey::Take() { return std::exchange(key_, nullptr); }

bool RegKey::HasValue(const wchar_t* name) const {
  // No type or data is requested, so a value of any type counts; a closed key reports false.
  return key_ && ::RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

DWORD RegKey::GetValueCount() const {
  DWORD count = 0;
  // A closed key and a failed query both give 0, the same answer as a key with no values.
  if (!key_ || ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                  nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return count;
}

LONG RegKey::GetValueNameAt(DWORD index, std::wstring* name) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  wchar_t buffer[16384];  // the longest value name the registry allows, plus one
  // Length is counted in characters, not bytes. On success the API rewrites it to the name's
  // length without the terminator, which assign then uses.
  DWORD length = static_cast<DWORD>(std::size(buffer));
  const LONG result =
      ::RegEnumValueW(key_, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) name->assign(buffer, length);
  return result;
}

LONG RegKey::DeleteKey(const wchar_t* name) {
  if (!key_) return ERROR_INVALID_HANDLE;
  // RegDeleteTreeW on the subkey itself removes its values and subkeys but leaves it; remove it after.
  HKEY subkey = nullptr;
  // DELETE removes the key, the enumerate and query rights let the tree be walked, and set-value
  // lets values be removed. The view bits keep this open in the same view as the final delete. A
  // missing subkey returns its error, such as ERROR_FILE_NOT_FOUND, before anything is deleted.
  LONG result = ::RegOpenKeyExW(key_, name, 0, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE |
                                                   KEY_SET_VALUE | wow64access_, &subkey);
  if (result != ERROR_SUCCESS) return result;
  // A null subkey name clears everything under the handle itself. The handle is closed before the
  // key is deleted, whatever the result.
  result = ::RegDeleteTreeW(subkey, nullptr);
  ::RegCloseKey(subkey);
  if (result != ERROR_SUCCESS) return result;
  // The view is passed explicitly, so a key opened in the 32-bit view is removed from that view.
  return ::RegDeleteKeyExW(key_, name, wow64access_, 0);
}

LONG RegKey::DeleteEmptyKey(const wchar_t* name) {
  if (!key_) return ERROR_INVALID_HANDLE;
  HKEY subkey = nullptr;
  LONG result = ::RegOpenKeyExW(key_, name, 0, KEY_READ | wow64access_, &subkey);
  if (result != ERROR_SUCCESS) return result;
  DWORD subkeys = 0;
  DWORD values = 0;
  // Only direct subkeys and values of the key are counted.
  result = ::RegQueryInfoKeyW(subkey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(subkey);
  if (result != ERROR_SUCCESS) return result;
  // A key with one subkey and no values, for example, gives ERROR_DIR_NOT_EMPTY and is left in
  // place.
  if (subkeys != 0 || values != 0) return ERROR_DIR_NOT_EMPTY;
  return ::RegDeleteKeyExW(key_, name, wow64access_, 0);
}

LONG RegKey::DeleteValue(const wchar_t* name) {
  if (!key_) return ERROR_INVALID_HANDLE;
  return ::RegDeleteValueW(key_, name);
}

LONG RegKey::ReadRawValue(const wchar_t* name, DWORD* type, std::vector<uint8_t>* data) const {
  if (!key_) return ERROR_INVALID_HANDLE;
  // Loops because the value can grow between the size query and the read; the second call then
  // reports ERROR_MORE_DATA and the size is queried again.
  for (;;) {
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key_, name, nullptr, type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    data->resize(size);
    result = ::RegQueryValueExW(key_, name, nullptr, type, data->data(), &size);
    if (result == ERROR_MORE_DATA) continue;  // changed between the two calls
    // The second call reports the bytes actually copied, so a value that shrank meanwhile is
    // trimmed to its new size.
    if (result == ERROR_SUCCESS) data->resize(size);
    return result;
  }
}

LONG RegKey::ReadValue(const wchar_t* name, std::wstring* out_value) const {
  DWORD type = 0;
  std::vector<uint8_t> data;
  const LONG result = ReadRawValue(name, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  // REG_EXPAND_SZ text is returned as stored, with no expansion of environment variables.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_CANTREAD;
  // Integer division drops an odd trailing byte: 7 bytes give 3 characters.
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // Stored strings need not be terminated; when they are, the terminator is not part of the text.
  const size_t end = text.find(L'\0');
  // L"ab" stored with its terminator in 6 bytes gives three characters and is cut to "ab"; the
  // same text stored unterminated in 4 bytes is kept as is.
  if (end != std::wstring::npos) text.resize(end);
  *out_value = std::move(text);
  return ERROR_SUCCESS;
}

LONG RegKey::ReadValueDW(const wchar_t* name, DWORD* out_value) const {
  DWORD type = 0;
  std::vector<uint8_t> data;
  const LONG result = ReadRawValue(name, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  // The size must match exactly, so a REG_DWORD stored with a length other than 4 is rejected
  // rather than padded or cut.
  if (type != REG_DWORD || data.size() != sizeof(DWORD)) return ERROR_CANTREAD;
  memcpy(out_value, data.data(), sizeof(DWORD));
  return ERROR_SUCCESS;
}

LONG RegKey::ReadInt64(const wchar_t* name, int64_t* out_value) const {
  DWORD type = 0;
  std::vector<uint8_t> data;
  const LONG result = ReadRawValue(name, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  // Only REG_QWORD is accepted; a REG_DWORD value is not widened to 64 bits.
  if (type != REG_QWORD || data.size() != sizeof(int64_t)) return ERROR_CANTREAD;
  memcpy(out_value, data.data(), sizeof(int64_t));
  return ERROR_SUCCESS;
}

LONG RegKey::ReadValues(const wchar_t* name, std::vector<std::wstring>* values) const {
  DWORD type = 0;
  std::vector<uint8_t> data;
  const LONG result = ReadRawValue(name, &type, &data);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_MULTI_SZ) return ERROR_CANTREAD;
  values->clear();
  // The data is a run of terminated strings ended by an empty string.
  const std::wstring_view all(reinterpret_cast<const wchar_t*>(data.data()),
                              data.size() / sizeof(wchar_t));
  size_t start = 0;
  while (start < all.size()) {
    // min turns npos into size, so a last string with no terminator ends at the end of the data.
    // For "one\0two\0\0\0": start 0 gives end 3 ("one"), start 4 gives end 7 ("two"), and start 8
    // gives end 8, which stops the loop.
    const size_t end = std::min(all.find(L'\0', start), all.size());
    // An empty string in the middle also ends the list, so any strings after it are not returned.
    if (end == start) break;  // the empty string that ends the list
    values->emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

LONG RegKey::WriteValue(const wchar_t* name, const wchar_t* value) {
  // The byte count includes the terminator: L"32" is written as (2 + 1) * 2 = 6 bytes.
  return WriteValue(name, value, static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)), REG_SZ);
}

LONG RegKey::WriteValue(const wchar_t* name, DWORD value) {
  return WriteValue(name, &value, sizeof(value), REG_DWORD);
}

LONG RegKey::WriteValue(const wchar_t* name, const void* data, DWORD size, DWORD type) {
  if (!key_) return ERROR_INVALID_HANDLE;
  // A size of 0 with null data stores an empty value of the given type.
  return ::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
}

RegistryKeyIterator::RegistryKeyIterator(HKEY root, const wchar_t* folder_key, REGSAM wow64access) {
  HKEY key = nullptr;
  // If the key cannot be opened, names_ stays empty and no error is reported.
  if (::RegOpenKeyExW(root, folder_key, 0, KEY_ENUMERATE_SUB_KEYS | wow64access, &key) != ERROR_SUCCESS)
    return;
  wchar_t name[256];  // the longest key name the registry allows, plus one
  for (DWORD index = 0;; ++index) {
    // Reset on each pass because the call overwrites it with the length of the name it returned.
    DWORD length = static_cast<DWORD>(std::size(name));
    // Stops at the first failure, normally ERROR_NO_MORE_ITEMS after the last subkey; any other
    // error ends the list early with the names read so far.
    if (::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names_.emplace_back(name, length);
  }
  ::RegCloseKey(key);
}

}  // namespace base::win
