/*
 * Helpers for scenario tests. They find the build's folders, run a program to its end with its
 * output and exit code, build the version strings a build should show from its version macros,
 * hold the interactive installer's lock file, and read a folder's access list as SDDL text.
 */
#include "tests/scenario_util.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/scoped_localalloc.h"

namespace scenario {

base::FilePath BinDir() {
  base::FilePath dir;
  // A failed lookup is ignored, so the result is then an empty path.
  base::PathService::Get(base::DIR_EXE, &dir);
  return dir;
}

base::FilePath EditionDir(const char* edition) {
  return BinDir().Append(L"editions").Append(base::ASCIIToWide(edition));
}

RunResult Run(const base::FilePath& exe, const std::vector<std::wstring>& arguments,
              const base::LaunchOptions& options) {
  // The program's path is argv[0], and each argument stays one argument as given.
  std::vector<std::wstring> argv{exe.value()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const base::CommandLine command_line(argv);
  RunResult result;
  result.launched = base::test::GetAppOutputWithExitCode(command_line, options, &result.output,
                                                         &result.exit_code);
  return result;
}

std::string ExpectedVersion(int major_delta, bool engine_major_for_minor) {
  const std::string engine = VN_ENGINE_VERSION;
  // With an engine version of 120.0.1 the minor part is "120". Without a '.', the whole engine
  // version is used.
  const std::string minor = engine_major_for_minor ? engine.substr(0, engine.find('.')) : "0";
  return std::to_string(VN_BASE_MAJOR_VERSION + major_delta) + "." + minor + "." +
         ExpectedInternalVersion();
}

std::string ExpectedInternalVersion() {
  return std::to_string(VN_VERSION_BUILD) + "." + std::to_string(VN_VERSION_PATCH);
}

ScopedInstallerUILock::ScopedInstallerUILock(const base::FilePath& temp_folder) {
  // Others may read the file but not open it for writing while it is held, and the file is deleted
  // when |file_| closes its handle.
  file_.Set(::CreateFileW(temp_folder.Append(L"varnu_installer_ui.lck").value().c_str(),
                          GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // A thread without windows: there is nothing to bring to the front.
  const DWORD thread_id = ::GetCurrentThreadId();
  DWORD written = 0;
  if (file_.is_valid()) ::WriteFile(file_.get(), &thread_id, sizeof(thread_id), &written, nullptr);
}

std::wstring FolderAccessList(const base::FilePath& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.value().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  // The descriptor is freed with LocalFree when |owned| goes out of scope.
  base::win::ScopedLocalAlloc owned(descriptor);
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"<unconvertible>";
  }
  base::win::ScopedLocalAlloc owned_text(text);
  // The returned wstring copies |text| before |owned_text| frees it.
  return text;
}

}  // namespace scenario
