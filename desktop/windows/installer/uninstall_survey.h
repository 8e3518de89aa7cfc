#ifndef DESKTOP_WINDOWS_INSTALLER_UNINSTALL_SURVEY_H_
#define DESKTOP_WINDOWS_INSTALLER_UNINSTALL_SURVEY_H_

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/files/file_path.h"

// The survey that an uninstallation opens in Internet Explorer.

// |survey| + "?version=" + |version| + "&uuid=" + |uuid|, then "&" and the query of |welcome_url|
// when that splits at "?" into exactly two non-empty parts. What the parts bring in that a URL
// does not carry as such (spaces, quotes, backslashes, control and non-ASCII characters) is
// percent-encoded, so that the address stays one argument of a command line.
std::string GetUninstallSurveyUrl(std::string_view survey, std::string_view version,
                                  std::string_view uuid, std::string_view welcome_url);

// |iexplore| quoted, " -private" when asked, and |url| as one quoted argument.
std::wstring GetUninstallSurveyCommandLine(const base::FilePath& iexplore, bool private_browsing,
                                           std::string_view url);

// Starts |command_line| through WMI (Win32_Process.Create in ROOT\CIMV2), so that the process is
// no child of this one; |process_id| receives its id. The calling thread must have initialised
// COM. False when any step fails.
bool LaunchProcessViaWmi(const std::wstring& command_line, DWORD* process_id);

// Makes LaunchProcessViaWmi call |launch| instead while it lives. For tests.
class ScopedWmiLaunchForTesting {
 public:
  explicit ScopedWmiLaunchForTesting(
      std::function<bool(const std::wstring& command_line, DWORD* process_id)> launch);
  ScopedWmiLaunchForTesting(const ScopedWmiLaunchForTesting&) = delete;
  ScopedWmiLaunchForTesting& operator=(const ScopedWmiLaunchForTesting&) = delete;
  ~ScopedWmiLaunchForTesting();

 private:
  std::function<bool(const std::wstring&, DWORD*)> launch_;
  const std::function<bool(const std::wstring&, DWORD*)>* previous_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_UNINSTALL_SURVEY_H_
