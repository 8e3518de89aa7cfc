#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_

#include <string>
#include <string_view>

// Values describing this build that travel with every crash: set as crash keys by the client, and
// added to a minidump's upload fields by the reporter when the client did not carry them.

// The build stamp cut or padded with '0' to 8 characters, then the build revision in decimal cut to
// its last 6 digits or padded on the left with '0' to 6.
std::string GetBuildId();
std::string ComposeBuildId(std::string_view build_stamp, int build_revision);

// "nightly" for the Developer stream (id 2), "release" for Stable (id 4), else the stream's name.
std::string GetReleaseChannel();
std::string ComposeReleaseChannel(int stream_id, std::string_view stream_name);

// "tests-syms" for a program whose path without extension ends in "_browsertests", else
// "browser-syms".
std::string GetSymbolsPackage(std::wstring_view program_path);

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CRASH_KEY_VALUES_H_
