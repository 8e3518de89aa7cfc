#ifndef DESKTOP_LAUNCHER_UPDATE_PATHS_H_
#define DESKTOP_LAUNCHER_UPDATE_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"

// The names that the launcher and the autoupdate client share: the work folder of an installation
// and what lies in it, the client's files, the pipe id and the product type.

inline constexpr wchar_t kReadyFolder[] = L"ready";
inline constexpr wchar_t kInstallingFolder[] = L"installing";
inline constexpr wchar_t kUpdateClientFolder[] = L"update_client";
inline constexpr wchar_t kFilesList[] = L"files_list";
inline constexpr wchar_t kInstallerName[] = L"installer.exe";

// |base| + one component made of |install_path|'s components joined without separators, leaving out
// the root and every ':' (C:\Program Files\X gives CProgram FilesX).
base::FilePath GetInstallWorkFolder(const base::FilePath& base, const base::FilePath& install_path);

// |folder| + name + "_installer.exe"; for "suite" the assistant's installer when that file is
// missing.
base::FilePath GetComponentInstallerPath(const base::FilePath& folder, const std::wstring& name);

// "vauc_task_pipe" + the lower-case hexadecimal MD5 of |install_path| in UTF-8.
std::string GetAutoupdatePipeId(const base::FilePath& install_path);

// By the build's stream: "nightly", "Developer", "beta"; other streams "winxpvista" on Vista and
// older, else empty.
std::string GetProductTypeName();

// The branding's file name base + "_autoupdate.exe" and + "_autoupdate.version".
std::wstring GetAutoupdateClientName();
std::wstring GetAutoupdateVersionFileName();

// The lines of a "files_list": split at CR and LF, empty lines dropped, nothing trimmed.
std::vector<std::wstring> ParseFilesList(std::wstring_view text);

// A name that stays inside the folder it is joined to: no separators, no ':', not "." or "..", no
// device name (with or without an extension), no control characters, not empty.
bool IsPlainFileName(std::wstring_view name);

// Component mode: the launcher serves a component ("component-name" and "component-path" both given).
struct ComponentMode {
  bool enabled = false;
  std::wstring name;
  base::FilePath path;
};
ComponentMode GetComponentMode(const base::CommandLine& command_line);

#endif  // DESKTOP_LAUNCHER_UPDATE_PATHS_H_
