/*
 * Derives the names shared with the autoupdate client from the install path, the build's stream
 * and the branding: the work folder, a component's installer, the pipe id, the client's file names
 * and the product type. It also splits a files_list and vets its names. The functions keep no
 * state of their own.
 */
#include "desktop/launcher/update_paths.h"

#include "base/files/file_util.h"
#include "base/hash/md5.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/product_info.h"

base::FilePath GetInstallWorkFolder(const base::FilePath& base, const base::FilePath& install_path) {
  std::wstring joined;
  // A component holding a separator, such as the root "\" after "C:", is dropped whole; the others
  // are kept without their ':' characters.
  for (const std::wstring& component : install_path.GetComponents()) {
    if (component.find_first_of(L"\\/") != std::wstring::npos)
      continue;
    for (wchar_t c : component) {
      if (c != L':')
        joined += c;
    }
  }
  return base.Append(joined);
}

base::FilePath GetComponentInstallerPath(const base::FilePath& folder, const std::wstring& name) {
  const base::FilePath installer = folder.Append(name + L"_installer.exe");
  // Only "suite" falls back, and only when its own installer file is missing.
  if (name == L"suite" && !base::PathExists(installer))
    return folder.Append(L"assistant_installer.exe");
  return installer;
}

std::string GetAutoupdatePipeId(const base::FilePath& install_path) {
  // The id depends on the path alone, so any two callers given the same path get the same id.
  return "vauc_task_pipe" + base::MD5String(base::WideToUTF8(install_path.value()));
}

std::string GetProductTypeName() {
  switch (ProductInfo::GetStreamId()) {
    case 1:
      return "nightly";
    case 2:
      return "Developer";
    case 3:
      return "beta";
    default:
      // Streams other than 1 to 3 get a name only on Vista and older.
      return base::win::GetVersion() <= base::win::Version::VISTA ? "winxpvista" : std::string();
  }
}

std::wstring GetAutoupdateClientName() {
  return base::UTF8ToWide(BrandingConfig::GetFileNameBase()) + L"_autoupdate.exe";
}

std::wstring GetAutoupdateVersionFileName() {
  return base::UTF8ToWide(BrandingConfig::GetFileNameBase()) + L"_autoupdate.version";
}

std::vector<std::wstring> ParseFilesList(std::wstring_view text) {
  std::vector<std::wstring> names;
  size_t start = 0;
  // The <= lets the piece after the last break be read; "a\r\nb" gives the pieces "a", "" and "b",
  // and the empty one is dropped.
  while (start <= text.size()) {
    const size_t end = text.find_first_of(L"\r\n", start);
    const std::wstring_view line =
        text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    if (!line.empty())
      names.emplace_back(line);
    if (end == std::wstring_view::npos)
      break;
    start = end + 1;
  }
  return names;
}

// The && stops at the first failed check, so back() is read only for names that the earlier checks
// passed.
bool IsPlainFileName(std::wstring_view name) {
  // One component of a path that stays below its folder: no separators, dot-only names or device
  // names, no ':' and no character Windows forbids. Windows drops a trailing dot or blank from a
  // name, so such a name would reach another file than the one listed.
  return name.find_first_of(L"\\/") == std::wstring_view::npos && IsContainedRelativePath(name) &&
         name.back() != L'.' && name.back() != L' ';
}

ComponentMode GetComponentMode(const base::CommandLine& command_line) {
  ComponentMode mode;
  // Either switch alone leaves the mode disabled, with name and path empty.
  mode.enabled = command_line.HasSwitch("component-name") && command_line.HasSwitch("component-path");
  if (mode.enabled) {
    mode.name = command_line.GetSwitchValueNative("component-name");
    mode.path = command_line.GetSwitchValuePath("component-path");
  }
  return mode;
}
