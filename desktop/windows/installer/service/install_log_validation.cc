/*
 * Checks an install log in two passes: ValidateInstallLog tests only the shape of each field with
 * the string predicates here, and ValidateInstallLogScope, meant for a log whose shape is valid,
 * tests where the entries point against an InstallLogScope from GetInstallLogScope. Path checks
 * split on either separator and compare components with an ordinal case-insensitive comparison.
 * Registry keys go to IsOwnedRegistryEntry, once as written or, for placeholders of the earlier
 * engine generation, once per text the uninstaller may substitute. Both validators stop at the
 * first failing entry and put one fixed message in |problem|.
 */
#include "desktop/windows/installer/service/install_log_validation.h"

#include <windows.h>

#include <vector>

#include "base/base_paths.h"
#include "base/path_service.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/path_utils.h"

namespace {

// ':' is here, so drive prefixes and stream names fail; the separators are not, since callers
// split on them.
constexpr std::wstring_view kForbiddenFileNameCharacters = L"<>:\"|?*";

// The per-user quick-launch folder below the roaming application data (the place of the known
// folder, which not every Windows layer resolves).
constexpr wchar_t kQuickLaunchFolder[] = L"Microsoft\\Internet Explorer\\Quick Launch";

// What the uninstaller may put in place of "{Product}" in the logs of the earlier engine
// generation (its old product type texts).
constexpr std::wstring_view kOldProductTypeTexts[] = {L"", L"Next", L"Labs", L"Invalid"};

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool HasForbiddenCharacter(std::wstring_view path) {
  for (wchar_t c : path) {
    // Control characters below 0x20 (a line break, a tab) count as forbidden too.
    if (c < 0x20 || kForbiddenFileNameCharacters.find(c) != std::wstring_view::npos)
      return true;
  }
  return false;
}

// Whether the components of |path| (separated by '\' or '/') are all real names: not empty, not
// "." or "..", nor any other mix of only dots and blanks, and no device.
bool ComponentsAreNames(std::wstring_view path) {
  size_t start = 0;
  // The loop runs while start <= size so that a trailing separator yields one last empty
  // component: "folder\" ends with start == size and an empty component, which fails. An empty
  // path also gives one empty component and fails.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    const std::wstring_view component = path.substr(start, end - start);
    // find_first_not_of(". ") finds nothing for an empty component as well as for ".", "..", "..."
    // or ". ", so one test rejects all of them.
    if (component.find_first_not_of(L". ") == std::wstring_view::npos || IsDeviceName(component))
      return false;
    start = end + 1;
  }
  return true;
}

bool IsDrivePath(std::wstring_view path) {
  // OR-ing 0x20 turns an ASCII upper-case letter into lower case, so one range test accepts both
  // "C" and "c".
  return path.size() >= 3 && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') &&
         path[1] == L':' && IsSeparator(path[2]);
}

// "\\server\share\...", not the device forms "\\?\" and "\\.\".
bool IsSharePath(std::wstring_view path) {
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         !IsSeparator(path[2]) && path[2] != L'?' && path[2] != L'.';
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // Ordinal comparison with ignore-case set, unlike the ASCII-only comparisons elsewhere, so
  // non-ASCII folder names also match in either case.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The components of an absolute path ("C:" or "\\server" first), separators of either kind.
std::vector<std::wstring> PathComponents(const base::FilePath& path) {
  // SPLIT_WANT_NONEMPTY drops the empty pieces of doubled, leading and trailing separators:
  // "C:\a\" and "C:/a" both give {"C:", "a"}.
  return base::SplitString(path.value(), L"\\/", base::KEEP_WHITESPACE,
                           base::SPLIT_WANT_NONEMPTY);
}

// Whether |path| lies in |folder| (directly, or at any depth with |subfolders|).
bool IsInFolder(const base::FilePath& path, const base::FilePath& folder, bool subfolders) {
  // An unknown folder (empty) accepts nothing.
  if (folder.empty())
    return false;
  const std::vector<std::wstring> inner = PathComponents(path);
  const std::vector<std::wstring> outer = PathComponents(folder);
  if (inner.size() <= outer.size() || (!subfolders && inner.size() != outer.size() + 1))
    return false;
  // A share and a drive path never name the same place.
  if (IsSharePath(path.value()) != IsSharePath(folder.value()))
    return false;
  // Plain string comparison: neither dot components nor links are resolved here, which is why the
  // log's shape is checked first.
  for (size_t i = 0; i < outer.size(); ++i) {
    if (!EqualsIgnoringCase(inner[i], outer[i]))
      return false;
  }
  return true;
}

// |text| as the uninstaller cleans a log of the earlier engine generation with |type_text|: the
// first "{Product}" and the first "{SPProduct}" replaced.
std::wstring ExpandOldProduct(std::wstring text, std::wstring_view type_text) {
  // Only the first occurrence of each placeholder is replaced; the lengths come from the literal
  // arrays minus their terminator (9 and 11 characters).
  const size_t product = text.find(L"{Product}");
  if (product != std::wstring::npos)
    text.replace(product, std::size(L"{Product}") - 1, type_text);
  const size_t sp_product = text.find(L"{SPProduct}");
  if (sp_product != std::wstring::npos)
    text.replace(sp_product, std::size(L"{SPProduct}") - 1, L" " + std::wstring(type_text));
  return text;
}

bool HasOldProductPlaceholder(std::wstring_view text) {
  return text.find(L"{Product}") != std::wstring_view::npos ||
         text.find(L"{SPProduct}") != std::wstring_view::npos;
}

bool IsOwnedKey(const InstallLogRegistryKey& key, const RegKeyNames& names) {
  const std::wstring path = base::UTF8ToWide(key.path);
  std::vector<std::wstring> value_names;
  // Any placeholder in the path or in a single value name marks the whole key as the earlier
  // generation.
  bool old_generation = HasOldProductPlaceholder(path);
  for (const InstallLogRegistryValue& value : key.values) {
    value_names.push_back(base::UTF8ToWide(value.name));
    old_generation = old_generation || HasOldProductPlaceholder(value_names.back());
  }
  if (!old_generation)
    return IsOwnedRegistryEntry(path, key.clean_level, value_names, names);
  // Every substitution must be owned, since the uninstaller may apply any of them; one failure
  // rejects the key.
  for (std::wstring_view type_text : kOldProductTypeTexts) {
    std::vector<std::wstring> expanded_names;
    for (const std::wstring& value_name : value_names)
      expanded_names.push_back(ExpandOldProduct(value_name, type_text));
    if (!IsOwnedRegistryEntry(ExpandOldProduct(path, type_text), key.clean_level, expanded_names,
                              names)) {
      return false;
    }
  }
  return true;
}

base::FilePath PathOf(int key) {
  base::FilePath path;
  // An empty path when the path service cannot resolve |key|; IsInFolder then rejects every
  // shortcut checked against it.
  return base::PathService::Get(key, &path) ? path : base::FilePath();
}

}  // namespace

bool IsSameFolder(const base::FilePath& a, const base::FilePath& b) {
  const std::vector<std::wstring> first = PathComponents(a);
  const std::vector<std::wstring> second = PathComponents(b);
  // Components first, with no disk access; only differing spellings reach the file system.
  if (first.size() == second.size()) {
    bool equal = true;
    for (size_t i = 0; equal && i < first.size(); ++i)
      equal = EqualsIgnoringCase(first[i], second[i]);
    if (equal)
      return true;
  }
  BY_HANDLE_FILE_INFORMATION first_info;
  BY_HANDLE_FILE_INFORMATION second_info;
  // Both folders must exist and be opened for the identity comparison; when either
  // GetFileInformation fails the folders count as different.
  return GetFileInformation(a, &first_info) && GetFileInformation(b, &second_info) &&
         IsSameFile(first_info, second_info);
}

bool IsDeviceName(std::wstring_view component) {
  // Only the text before the first dot counts, trailing blanks removed: "nul .txt" gives "nul",
  // "a.CON" gives "a", which is no device.
  std::wstring_view base_name = component.substr(0, component.find(L'.'));
  while (!base_name.empty() && base_name.back() == L' ')
    base_name.remove_suffix(1);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (base::EqualsCaseInsensitiveASCII(base_name, device))
      return true;
  }
  // Only COM and LPT with one digit remain, so the base name must be four characters long: "COM10"
  // and "COM" fail here.
  if (base_name.size() != 4)
    return false;
  const wchar_t digit = base_name[3];
  const bool port_digit = (digit >= L'0' && digit <= L'9') || digit == L'\x00b9' ||
                          digit == L'\x00b2' || digit == L'\x00b3';
  return port_digit && (base::EqualsCaseInsensitiveASCII(base_name.substr(0, 3), L"COM") ||
                        base::EqualsCaseInsensitiveASCII(base_name.substr(0, 3), L"LPT"));
}

bool IsContainedRelativePath(std::wstring_view path) {
  // A leading separator gives an empty first component, so rooted and share paths fail in
  // ComponentsAreNames; drive forms fail on ':'.
  return !path.empty() && !HasForbiddenCharacter(path) && ComponentsAreNames(path);
}

bool IsValidSubfolder(std::wstring_view subfolder) {
  return subfolder.empty() || IsContainedRelativePath(subfolder);
}

bool IsCleanAbsolutePath(std::wstring_view path) {
  if (!IsDrivePath(path))
    return false;
  // The rest after "C:\" must itself hold names, so the bare root "C:\" (empty rest) fails, as
  // does a ':' further on.
  const std::wstring_view rest = path.substr(3);
  return !HasForbiddenCharacter(rest) && ComponentsAreNames(rest);
}

bool IsValidShortcutPath(std::wstring_view path) {
  // A share path is checked from its server name on, after the leading "\\".
  const bool clean =
      IsCleanAbsolutePath(path) ||
      (IsSharePath(path) && !HasForbiddenCharacter(path.substr(2)) &&
       ComponentsAreNames(path.substr(2)));
  // The suffix test is ASCII case-insensitive, so ".LNK" passes.
  return clean && path.size() > 4 &&
         base::EqualsCaseInsensitiveASCII(path.substr(path.size() - 4), L".lnk");
}

bool IsValidAppId(std::string_view app_id) {
  for (char c : app_id) {
    // Bytes of a non-ASCII UTF-8 character fall outside every range and fail.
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
  // The name must be one component with no separators; the path must be longer so a separator can
  // precede the name.
  if (!IsContainedRelativePath(name) || name.find_first_of(L"\\/") != std::wstring::npos ||
      !IsCleanAbsolutePath(path) || path.size() <= name.size()) {
    return false;
  }
  // The character before the trailing name must be a separator: for "C:\Program Files\Varnusuite"
  // and name "suite" it is 'u', which fails.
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
  // Depth is the number of components. Level n requires depth >= 3 + (n - 1): level 2 on
  // "Software\Classes\VarnuStable\shell\open\command" (6) passes, level 2 on
  // "Software\Classes\.vnx" (3) fails.
  const size_t depth =
      base::SplitString(key_path, "\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL).size();
  return depth >= kMinDeletedRegistryKeyDepth + static_cast<size_t>(level - 1);
}

bool IsValidRegistryTypeName(std::string_view type_name) {
  // Walks type numbers from 0 until GetRegistryTypeName returns an empty name, so only a gapless
  // run of named types is searched, and an empty |type_name| never matches.
  for (int32_t type = 0; !GetRegistryTypeName(type).empty(); ++type) {
    // Exact, case-sensitive match: "REG_sz" fails.
    if (GetRegistryTypeName(type) == type_name)
      return true;
  }
  return false;
}

bool ValidateInstallLog(const InstallLog& log, std::string* problem) {
  // Checks run in this order, and the first failure decides the message in |problem|.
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
  // Files and root files both lie below a folder and share one check; whether any file is listed
  // at all is left to the caller.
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
    // An empty shortcut means none was created and is skipped.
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

InstallLogScope GetInstallLogScope(const base::FilePath& install_folder) {
  InstallLogScope scope;
  scope.install_folder = install_folder;
  scope.user_desktop = PathOf(base::DIR_USER_DESKTOP);
  scope.common_desktop = PathOf(base::DIR_COMMON_DESKTOP);
  scope.user_start_menu = PathOf(base::DIR_START_MENU);
  scope.common_start_menu = PathOf(base::DIR_COMMON_START_MENU);
  const base::FilePath roaming = PathOf(base::DIR_ROAMING_APP_DATA);
  if (!roaming.empty())
    scope.quick_launch = roaming.Append(kQuickLaunchFolder);
  // The install folder and version are left empty here; ValidateInstallLogScope fills them in from
  // each log.
  scope.names = GetRegKeyNames(base::FilePath(), std::wstring());
  return scope;
}

bool ValidateInstallLogScope(const InstallLog& log, const InstallLogScope& scope,
                             std::string* problem) {
  // Everything below measures against log.install_path, so it must first be the scope's folder.
  if (!IsSameFolder(log.install_path, scope.install_folder)) {
    *problem = "The install path is not the folder of the installation";
    return false;
  }
  for (const InstallLogComponent& component : log.components) {
    // Components must lie directly in the install folder, not in a subfolder.
    if (!IsInFolder(component.path, log.install_path, false)) {
      *problem = "A component lies outside the install folder";
      return false;
    }
  }
  const struct {
    const base::FilePath& shortcut;
    const base::FilePath& user_folder;
    const base::FilePath& common_folder;
    bool subfolders;
  } kShortcuts[] = {
      {log.desktop_shortcut, scope.user_desktop, scope.common_desktop, true},
      {log.start_menu_shortcut, scope.user_start_menu, scope.common_start_menu, true},
      {log.quick_launch_shortcut, scope.quick_launch, scope.quick_launch, false},
  };
  for (const auto& shortcut : kShortcuts) {
    // Either folder of the kind is accepted, whatever the log's all-users flag says.
    if (!shortcut.shortcut.empty() &&
        !IsInFolder(shortcut.shortcut, shortcut.user_folder, shortcut.subfolders) &&
        !IsInFolder(shortcut.shortcut, shortcut.common_folder, shortcut.subfolders)) {
      *problem = "A shortcut lies outside the shortcut folders";
      return false;
    }
  }
  // A copy, so the shared scope keeps its empty install folder and version for the next log.
  RegKeyNames names = scope.names;
  names.install_folder = log.install_path.value();
  names.version = base::UTF8ToWide(log.version);
  for (const auto* keys : {&log.hklm_keys, &log.hkcu_keys}) {
    for (const InstallLogRegistryKey& key : *keys) {
      if (!IsOwnedKey(key, names)) {
        *problem = "A registry entry lies outside the product's keys";
        return false;
      }
    }
  }
  return true;
}
