#ifndef TESTS_MACHINE_SNAPSHOT_H_
#define TESTS_MACHINE_SNAPSHOT_H_

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"

// What the installer may change on the machine, taken whole so that two moments can be compared
// byte for byte: registry subtrees (every key, every value's type and data) and folders (every
// folder and file below them, with the files' contents).
namespace machine_snapshot {

struct RegistryRoot {
  HKEY hive;
  std::wstring path;
  // KEY_WOW64_32KEY or 0.
  REGSAM view = 0;
};

struct FolderRoot {
  base::FilePath path;
  // Also what lies in subfolders.
  bool recursive = true;
};

// Entry name -> contents: "key <hive>\<path>" -> "", "value <hive>\<path> | <name>" ->
// "<type>:<data in hex>", "folder <path>" -> "", "file <path>" -> the bytes.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::vector<RegistryRoot>& keys, const std::vector<FolderRoot>& folders);

// The entries that differ, one line each ("+ " only in |after|, "- " only in |before|, "~ "
// changed); empty when the two are the same.
std::string Differences(const Snapshot& before, const Snapshot& after);

// The values of one registry key as "<name>=<type>:<data in hex>", sorted; empty when the key
// does not exist.
std::vector<std::string> KeyValues(HKEY hive, const std::wstring& path, REGSAM view = 0);
bool KeyExists(HKEY hive, const std::wstring& path, REGSAM view = 0);
// One value as "<type>:<data in hex>"; "<none>" when it does not exist.
std::string Value(HKEY hive, const std::wstring& path, const std::wstring& name,
                  REGSAM view = 0);
// The form of Value for what a test expects: type and data.
std::string Expected(DWORD type, const std::wstring& text);
std::string Expected(DWORD type, DWORD number);
std::string ExpectedNoData(DWORD type);

}  // namespace machine_snapshot

#endif  // TESTS_MACHINE_SNAPSHOT_H_
