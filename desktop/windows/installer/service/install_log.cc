/*
 * Turns registry writes into install-log entries: RecordRegistryValue files each value under its
 * key in one hive's list, with GetRegistryTypeName naming its type and DataText turning its bytes
 * into text.
 */
#include "desktop/windows/installer/service/install_log.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// Entry n names Windows value type n, so the order must follow the REG_* constants from REG_NONE
// (0) to REG_QWORD (11).
constexpr std::string_view kRegistryTypeNames[] = {
    "REG_NONE",
    "REG_SZ",
    "REG_EXPAND_SZ",
    "REG_BINARY",
    "REG_DWORD",
    "REG_DWORD_BIG_ENDIAN",
    "REG_LINK",
    "REG_MULTI_SZ",
    "REG_RESOURCE_LIST",
    "REG_FULL_RESOURCE_DESCRIPTOR",
    "REG_RESOURCE_REQUIREMENTS_LIST",
    "REG_QWORD",
};

// The text form that the log stores for a value of |type|.
std::string DataText(const void* data, int32_t type, uint32_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // A null buffer counts as zero bytes.
  if (!bytes)
    size = 0;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Only whole wide characters count, and the text stops at the first NUL: 7 bytes holding
      // L"ab", its terminator and a stray byte give 3 characters, cut to "ab".
      const size_t max_chars = size / sizeof(wchar_t);
      std::wstring text(max_chars, L'\0');
      if (max_chars)
        std::memcpy(text.data(), bytes, max_chars * sizeof(wchar_t));
      text.resize(std::wcslen(text.c_str()));
      return base::WideToUTF8(text);
    }
    case REG_BINARY: {
      std::string text;
      char hex[4];
      for (uint32_t i = 0; i < size; ++i) {
        // Lowercase hex pairs joined by commas: bytes 0x01 0xAB give "01,ab".
        std::snprintf(hex, sizeof(hex), i == 0 ? "%.2x" : ",%.2x", bytes[i]);
        text += hex;
      }
      return text;
    }
    case REG_DWORD: {
      DWORD value = 0;
      // Copies at most four bytes, and any bytes a shorter buffer lacks stay zero; the value is
      // printed as eight hex digits, so 31 gives "0000001f".
      std::memcpy(&value, bytes, size < sizeof(value) ? size : sizeof(value));
      char hex[16];
      std::snprintf(hex, sizeof(hex), "%.8lx", static_cast<unsigned long>(value));
      return hex;
    }
    // Every other type, REG_MULTI_SZ and REG_QWORD included, is recorded with empty data.
    default:
      return std::string();
  }
}

}  // namespace

std::string_view GetRegistryTypeName(int32_t type) {
  if (type < 0 || type >= static_cast<int32_t>(std::size(kRegistryTypeNames)))
    return std::string_view();
  return kRegistryTypeNames[type];
}

void RecordRegistryValue(std::wstring_view key_path, std::vector<InstallLogRegistryKey>* keys,
                         std::wstring_view value_name, const void* data, int32_t type,
                         uint32_t size, int32_t clean_level) {
  if (type == -1)
    return;
  const std::string_view type_name = GetRegistryTypeName(type);
  if (type_name.empty()) {
    LOG(ERROR) << "Not recording value " << value_name << " of key " << key_path
               << ": unknown value type " << type;
    return;
  }
  const std::string path = base::WideToUTF8(key_path);
  InstallLogRegistryKey* key = nullptr;
  // Searching from the back picks the last matching key.
  for (auto it = keys->rbegin(); it != keys->rend(); ++it) {
    if (base::EqualsCaseInsensitiveASCII(it->path, path)) {
      key = &*it;
      break;
    }
  }
  if (key) {
    if (clean_level > key->clean_level)
      key->clean_level = clean_level;
  } else {
    keys->push_back({clean_level, path, {}});
    key = &keys->back();
  }
  key->values.push_back(
      {std::string(type_name), base::WideToUTF8(value_name), DataText(data, type, size)});
}
