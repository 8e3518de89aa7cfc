#include "desktop/windows/installer/service/reg_op_owned_keys.h"

#include <windows.h>

#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"

// The file types whose "OpenWithProgIDs" the installer's table lists the browser in (the
// product's own ".vnx" is owned whole, below).
const wchar_t* const kOpenWithExtensions[7] = {L".vndownload", L".htm", L".html", L".pdf",
                                               L".shtml",      L".xht", L".xhtml"};

// Only what the installer's recording table and its single rows write. The rows that InstallInfo
// applies when it makes the browser the default (the protocols' and file types' classes, the
// Start-menu browser value) are never recorded in a log, so a log that names them is not ours.
const OwnedRegKey kOwnedRegKeys[11] = {
    // The browser's ProgID class: the installer table's first rows (their clean levels delete the
    // class or its "shell\open").
    {L"Software\\Classes\\{Product}{Stream}", RegKeyScope::kTree, nullptr},
    // The product's own file type (installer table).
    {L"Software\\Classes\\.vnx", RegKeyScope::kTree, nullptr},
    // The "Applications" entry of the executable (installer table; its clean level 4 deletes
    // this key from "shell\open\command").
    {L"Software\\Classes\\Applications\\{Executable}", RegKeyScope::kTree, nullptr},
    // The Start-menu internet client with its capabilities (installer table).
    {L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}", RegKeyScope::kTree, nullptr},
    // The Uninstall entry (installer table, 32-bit view, and kHideFromProgramsAndFeaturesRegOp).
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Product} {Version}",
     RegKeyScope::kTree, nullptr, true},
    // "Open with" entries of the file types (installer table).
    {L"Software\\Classes\\{Extension}\\OpenWithProgIDs", RegKeyScope::kValue, L"{Product}{Stream}"},
    // App Paths of the executable (installer table).
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}", RegKeyScope::kValue,
     L""},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}", RegKeyScope::kValue,
     L"Path"},
    // The compatibility assistant's flag for the launcher (installer table).
    {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
     L"Assistant\\Persisted",
     RegKeyScope::kValue, L"{InstallFolder}\\Launcher.exe"},
    // The registered application (installer table).
    {L"Software\\RegisteredApplications", RegKeyScope::kValue, L"{Product} {Stream}"},
    // The last install path (kSetLastInstallPathRegOp).
    {L"{CompanyRegistryKey}", RegKeyScope::kValue, L"Last {Stream} Install Path"},
};

namespace {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsVersionText(std::wstring_view version) {
  return !version.empty() && version.find_first_not_of(L"0123456789.") == std::wstring_view::npos;
}

// |text| with each placeholder of |names| filled; |subject| fills {Extension} and {Protocol}.
std::wstring Expand(std::wstring_view text, const RegKeyNames& names, std::wstring_view subject) {
  const struct {
    std::wstring_view placeholder;
    std::wstring_view value;
  } kValues[] = {
      {L"{Product}", names.product},
      {L"{Stream}", names.stream},
      {L"{Executable}", names.executable},
      {L"{CompanyRegistryKey}", names.company_registry_key},
      {L"{InstallFolder}", names.install_folder},
      {L"{Version}", names.version},
      {L"{Extension}", subject},
  };
  std::wstring result;
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    for (const auto& value : kValues) {
      if (text.substr(pos, value.placeholder.size()) == value.placeholder) {
        result.append(value.value);
        pos += value.placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced)
      result.push_back(text[pos++]);
  }
  return result;
}

std::vector<std::wstring> Components(std::wstring_view path) {
  return base::SplitString(path, L"\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
}

// One row expanded for one subject.
struct ExpandedKey {
  std::vector<std::wstring> components;
  const OwnedRegKey* row;
  std::wstring value_name;
};

std::vector<ExpandedKey> ExpandRows(const RegKeyNames& names) {
  std::vector<ExpandedKey> keys;
  for (const OwnedRegKey& row : kOwnedRegKeys) {
    if (row.numbered && !IsVersionText(names.version))
      continue;
    const std::wstring_view key(row.key);
    std::span<const wchar_t* const> subjects;
    const wchar_t* const kNoSubject[] = {L""};
    if (key.find(L"{Extension}") != std::wstring_view::npos)
      subjects = kOpenWithExtensions;
    else
      subjects = kNoSubject;
    for (const wchar_t* subject : subjects) {
      keys.push_back({Components(Expand(key, names, subject)), &row,
                      row.value_name ? Expand(row.value_name, names, subject) : std::wstring()});
    }
  }
  return keys;
}

// Whether the first components of |path| are |key| (the last one with a decimal suffix when the
// row is numbered); with |exact|, |path| has no further components.
bool MatchesKey(const std::vector<std::wstring>& path, size_t path_size, const ExpandedKey& key,
                bool exact) {
  const std::vector<std::wstring>& want = key.components;
  if (path_size < want.size() || (exact && path_size != want.size()))
    return false;
  for (size_t i = 0; i < want.size(); ++i) {
    std::wstring_view component = path[i];
    if (key.row->numbered && i + 1 == want.size() && component.size() > want[i].size()) {
      const std::wstring_view suffix = component.substr(want[i].size());
      if (suffix.find_first_not_of(L"0123456789") != std::wstring_view::npos)
        return false;
      component = component.substr(0, want[i].size());
    }
    if (!EqualsIgnoringCase(component, want[i]))
      return false;
  }
  return true;
}

}  // namespace

RegKeyNames GetRegKeyNames(const base::FilePath& install_folder, const std::wstring& version) {
  RegKeyNames names;
  names.product = base::UTF8ToWide(BrandingConfig::GetProductName());
  names.stream = base::UTF8ToWide(ProductInfo::GetStreamName());
  names.executable = base::UTF8ToWide(GetBrowserExeName());
  names.company_registry_key = GetCompanyRegistryKey();
  names.install_folder = install_folder.value();
  names.version = version;
  return names;
}

bool IsOwnedRegistryEntry(std::wstring_view key_path, int32_t clean_level,
                          std::span<const std::wstring> value_names, const RegKeyNames& names) {
  if (clean_level < 0 || key_path.empty())
    return false;
  const std::vector<std::wstring> path = Components(key_path);
  for (const std::wstring& component : path) {
    if (component.empty())
      return false;
  }
  const std::vector<ExpandedKey> keys = ExpandRows(names);

  if (clean_level >= 1) {
    if (path.size() < static_cast<size_t>(clean_level))
      return false;
    // What the uninstaller deletes: the key's ancestor clean_level - 1 levels up.
    const size_t deleted_size = path.size() - static_cast<size_t>(clean_level - 1);
    for (const ExpandedKey& key : keys) {
      if (key.row->scope == RegKeyScope::kTree && MatchesKey(path, deleted_size, key, false))
        return true;
    }
    return false;
  }

  for (const ExpandedKey& key : keys) {
    if (key.row->scope == RegKeyScope::kTree && MatchesKey(path, path.size(), key, false))
      return true;
  }
  bool key_known = false;
  for (const ExpandedKey& key : keys)
    key_known = key_known || MatchesKey(path, path.size(), key, true);
  if (!key_known)
    return false;
  for (const std::wstring& value_name : value_names) {
    bool owned = false;
    for (const ExpandedKey& key : keys) {
      owned = owned || (MatchesKey(path, path.size(), key, true) &&
                        EqualsIgnoringCase(value_name, key.value_name));
    }
    if (!owned)
      return false;
  }
  return true;
}
