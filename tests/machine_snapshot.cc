/*
 * Takes registry subtrees and folders whole into one sorted map of tagged entry names, so that two
 * moments can be compared as strings. Take walks each registry root through TakeKey, which records
 * the key and its values (read by ReadValues and put as "<type>:<hex>" by Format and Hex) and then
 * descends into its subkeys; after that it lists each folder root's folders and files with the
 * files' bytes. Differences compares two such maps entry by entry. KeyValues, KeyExists and Value
 * read a single key the same way, and the Expected helpers build that same text from a test's data
 * so both sides compare as plain strings.
 */
#include "tests/machine_snapshot.h"

#include <algorithm>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"

namespace machine_snapshot {

namespace {

// Each byte becomes two lowercase digits, high half first: the byte 0x3A gives "3a". A size of 0
// gives an empty string and never reads |data|.
std::string Hex(const BYTE* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 15]);
  }
  return text;
}

// Any hive other than these two is labelled "HK?".
std::string HiveName(HKEY hive) {
  if (hive == HKEY_CURRENT_USER)
    return "HKCU";
  if (hive == HKEY_LOCAL_MACHINE)
    return "HKLM";
  return "HK?";
}

// The type is written in decimal, so a REG_DWORD (4) holding 1 gives "4:01000000", the DWORD's
// bytes in memory order.
std::string Format(DWORD type, const BYTE* data, size_t size) {
  return std::to_string(type) + ":" + Hex(data, size);
}

// Every value of |key| as name -> "<type>:<hex>".
std::map<std::wstring, std::string> ReadValues(HKEY key) {
  std::map<std::wstring, std::string> values;
  DWORD count = 0, longest_name = 0, longest_data = 0;
  // This yields the value count, the longest name in characters without its terminator, and the
  // largest data in bytes. If it fails, the key shows no values.
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
    return values;
  }
  // The extra room covers the terminator that RegEnumValueW writes after the name.
  std::vector<wchar_t> name(longest_name + 2);
  std::vector<BYTE> data(longest_data + 2);
  for (DWORD i = 0; i < count; ++i) {
    // The sizes are reset on each pass because every call overwrites them with the lengths it
    // read.
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(),
                        &data_size) != ERROR_SUCCESS) {
      // A value that cannot be read, for example one that grew after the query, is left out rather
      // than ending the walk.
      continue;
    }
    values[std::wstring(name.data(), name_size)] = Format(type, data.data(), data_size);
  }
  return values;
}

// A key that cannot be opened with |view| adds no entries, either for itself or for anything below
// it.
void TakeKey(HKEY hive, const std::wstring& path, REGSAM view, Snapshot* snapshot) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return;
  // For example, "HKLM\Software\X". The key gets an entry of its own, so an empty key still shows
  // as added or removed.
  const std::string key_name = HiveName(hive) + "\\" + base::WideToUTF8(path);
  (*snapshot)["key " + key_name] = std::string();
  for (const auto& [name, value] : ReadValues(key))
    (*snapshot)["value " + key_name + " | " + base::WideToUTF8(name)] = value;
  std::vector<std::wstring> subkeys;
  // A registry key name has at most 255 characters, so this buffer plus the terminator always
  // fits.
  wchar_t subkey[256];
  // The walk stops at the first error, which is normally ERROR_NO_MORE_ITEMS.
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(std::size(subkey));
    if (::RegEnumKeyExW(key, i, subkey, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    subkeys.emplace_back(subkey, size);
  }
  ::RegCloseKey(key);
  // The names are gathered and the key is closed before recursing, so a deep tree never holds more
  // than one open handle at a time.
  for (const std::wstring& name : subkeys)
    TakeKey(hive, path + L"\\" + name, view, snapshot);
}

}  // namespace

// Registry roots are taken first and folder roots after them. The map keeps its entries sorted by
// name, and an entry that comes up twice keeps the last contents written.
Snapshot Take(const std::vector<RegistryRoot>& keys, const std::vector<FolderRoot>& folders) {
  Snapshot snapshot;
  for (const RegistryRoot& root : keys)
    TakeKey(root.hive, root.path, root.view, &snapshot);
  for (const FolderRoot& root : folders) {
    const base::FilePath& folder = root.path;
    // A missing folder adds no entry at all, so its later creation shows as "+".
    if (!base::DirectoryExists(folder))
      continue;
    snapshot["folder " + base::WideToUTF8(folder.value())] = std::string();
    base::FileEnumerator enumerator(
        folder, root.recursive,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    // FileEnumerator returns an empty path once it has nothing left to list.
    for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
      const std::string name = base::WideToUTF8(path.value());
      if (enumerator.IsDirectory()) {
        snapshot["folder " + name] = std::string();
        continue;
      }
      std::string contents;
      // A file that cannot be read still gets an entry, so its presence is compared even when its
      // contents are not.
      if (!base::ReadFileToString(path, &contents))
        contents = "<unreadable>";
      snapshot["file " + name] = contents;
    }
  }
  return snapshot;
}

// Removed and changed entries come first, in |before|'s order, then added ones. For example,
// before {a:1, b:2} and after {b:3, c:""} give "- a\n~ b\n+ c\n".
std::string Differences(const Snapshot& before, const Snapshot& after) {
  std::string differences;
  for (const auto& [name, contents] : before) {
    const auto found = after.find(name);
    if (found == after.end())
      differences += "- " + name + "\n";
    else if (found->second != contents)
      differences += "~ " + name + "\n";
  }
  for (const auto& entry : after) {
    if (!before.count(entry.first))
      differences += "+ " + entry.first + "\n";
  }
  return differences;
}

std::vector<std::string> KeyValues(HKEY hive, const std::wstring& path, REGSAM view) {
  std::vector<std::string> values;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return values;
  for (const auto& [name, value] : ReadValues(key))
    values.push_back(base::WideToUTF8(name) + "=" + value);
  ::RegCloseKey(key);
  // The sort runs on the whole UTF-8 "name=type:hex" text, so the order does not depend on how the
  // key was enumerated.
  std::sort(values.begin(), values.end());
  return values;
}

bool KeyExists(HKEY hive, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

// The value is read twice: the first query, with no buffer, yields the data size; the second fills
// a buffer of that size plus 2 and sets |size| to the bytes actually read.
std::string Value(HKEY hive, const std::wstring& path, const std::wstring& name, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    return "<none>";
  DWORD type = 0;
  DWORD size = 0;
  std::string result = "<none>";
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 2);
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) ==
        ERROR_SUCCESS) {
      result = Format(type, data.data(), size);
    }
  }
  ::RegCloseKey(key);
  return result;
}

// The terminator is counted because the registry stores string data with it: L"ab" gives 6 bytes,
// "610062000000". Empty text gives no data, not a lone terminator.
std::string Expected(DWORD type, const std::wstring& text) {
  if (text.empty())
    return ExpectedNoData(type);
  return Format(type, reinterpret_cast<const BYTE*>(text.c_str()),
                (text.size() + 1) * sizeof(wchar_t));
}

// The DWORD's 4 bytes are taken in memory order, which matches how the registry keeps a REG_DWORD.
std::string Expected(DWORD type, DWORD number) {
  return Format(type, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

std::string ExpectedNoData(DWORD type) {
  return Format(type, nullptr, 0);
}

}  // namespace machine_snapshot
