#include "desktop/windows/installer/service/install_log_validation.h"

#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace {

constexpr std::wstring_view kForbiddenFileNameCharacters = L"<>:\"|?*";

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool HasForbiddenCharacter(std::wstring_view path) {
  for (wchar_t c : path) {
    if (c < 0x20 || kForbiddenFileNameCharacters.find(c) != std::wstring_view::npos)
      return true;
  }
  return false;
}

// Whether the components of |path| (separated by '\' or '/') are all real names: not empty, not
// "." or "..", nor any other mix of only dots and blanks.
bool ComponentsAreNames(std::wstring_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    const std::wstring_view component = path.substr(start, end - start);
    if (component.find_first_not_of(L". ") == std::wstring_view::npos)
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsContainedRelativePath(std::wstring_view path) {
  return !path.empty() && !HasForbiddenCharacter(path) && ComponentsAreNames(path);
}

bool IsValidSubfolder(std::wstring_view subfolder) {
  return subfolder.empty() || IsContainedRelativePath(subfolder);
}

bool IsCleanAbsolutePath(std::wstring_view path) {
  std::wstring_view rest;
  if (path.size() >= 3 && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') &&
      path[1] == L':' && IsSeparator(path[2])) {
    rest = path.substr(3);
  } else if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
             !IsSeparator(path[2])) {
    // \\server\share\...; device forms (\\?\, \\.\) have no place in a log.
    rest = path.substr(2);
    if (rest[0] == L'?' || rest[0] == L'.')
      return false;
  } else {
    return false;
  }
  return !HasForbiddenCharacter(rest) && ComponentsAreNames(rest);
}

bool IsValidShortcutPath(std::wstring_view path) {
  return IsCleanAbsolutePath(path) && path.size() > 4 &&
         base::EqualsCaseInsensitiveASCII(path.substr(path.size() - 4), L".lnk");
}

bool IsValidAppId(std::string_view app_id) {
  for (char c : app_id) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '{' || c == '}';
    if (!allowed)
      return false;
  }
  return true;
}

bool IsValidComponent(const InstallLogComponent& component) {
  const std::wstring name = base::FilePath::FromUTF8Unsafe(component.name).value();
  const std::wstring& path = component.path.value();
  if (!IsContainedRelativePath(name) || name.find_first_of(L"\\/") != std::wstring::npos ||
      !IsCleanAbsolutePath(path) || path.size() <= name.size()) {
    return false;
  }
  return IsSeparator(path[path.size() - name.size() - 1]) &&
         base::EqualsCaseInsensitiveASCII(std::wstring_view(path).substr(path.size() - name.size()),
                                          name);
}

bool IsValidRegistryKeyPath(std::string_view path) {
  if (path.empty())
    return false;
  for (const std::string& component :
       base::SplitString(path, "\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL)) {
    if (component.empty())
      return false;
  }
  return true;
}

bool IsValidCleanLevel(int32_t level, std::string_view key_path) {
  if (level < 0 || level > kMaxRegistryCleanLevel || !IsValidRegistryKeyPath(key_path))
    return false;
  if (level == 0)
    return true;
  const size_t depth =
      base::SplitString(key_path, "\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL).size();
  return depth >= kMinDeletedRegistryKeyDepth + static_cast<size_t>(level - 1);
}

bool IsValidRegistryTypeName(std::string_view type_name) {
  for (int32_t type = 0; !GetRegistryTypeName(type).empty(); ++type) {
    if (GetRegistryTypeName(type) == type_name)
      return true;
  }
  return false;
}

bool ValidateInstallLog(const InstallLog& log, std::string* problem) {
  if (!IsValidAppId(log.app_id)) {
    *problem = "Invalid app id";
    return false;
  }
  if (!IsCleanAbsolutePath(log.install_path.value())) {
    *problem = "Invalid install path";
    return false;
  }
  if (!IsValidSubfolder(log.subfolder)) {
    *problem = "Invalid installation subfolder";
    return false;
  }
  for (const auto* files : {&log.files, &log.root_files}) {
    for (const base::FilePath& file : *files) {
      if (!IsContainedRelativePath(file.value())) {
        *problem = "Invalid path of an installed file";
        return false;
      }
    }
  }
  for (const base::FilePath* shortcut :
       {&log.desktop_shortcut, &log.start_menu_shortcut, &log.quick_launch_shortcut}) {
    if (!shortcut->empty() && !IsValidShortcutPath(shortcut->value())) {
      *problem = "Invalid shortcut path";
      return false;
    }
  }
  for (const InstallLogComponent& component : log.components) {
    if (!IsValidComponent(component)) {
      *problem = "Invalid component";
      return false;
    }
  }
  for (const auto* keys : {&log.hklm_keys, &log.hkcu_keys}) {
    for (const InstallLogRegistryKey& key : *keys) {
      if (!IsValidCleanLevel(key.clean_level, key.path)) {
        *problem = "Invalid registry key or clean level";
        return false;
      }
      for (const InstallLogRegistryValue& value : key.values) {
        if (!IsValidRegistryTypeName(value.type_name)) {
          *problem = "Invalid registry value type";
          return false;
        }
      }
    }
  }
  return true;
}
