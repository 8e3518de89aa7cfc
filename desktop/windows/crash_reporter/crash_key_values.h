#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_

#include <string>
#include <string_view>

// Values of the installer's crash keys.
namespace crash_reporter {

// The build stamp cut or padded with '0' to 8 characters, then the revision's last 6 digits
// (padded on the left with '0').
std::string GetBuildId();
std::string FormatBuildId(std::string_view build_timestamp, int build_revision);
// "nightly" for the Developer stream, "release" for Stable, else the stream's name.
std::string GetReleaseChannel();
std::string FormatReleaseChannel(int stream_id, const std::string& stream_name);
// "tests-syms" for a test program's path, else "browser-syms".
std::string GetSymbolsPackage(const std::wstring& program_path);
std::string GetExceptionPolicyKeyValue();
std::string GetIsWow64KeyValue();
// "<name>:<base>:<size>:<path>::" for each of the modules that matter and are loaded.
std::string GetModulesKeyValue();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_
