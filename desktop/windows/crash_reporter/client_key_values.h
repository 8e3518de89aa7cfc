#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_KEY_VALUES_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_KEY_VALUES_H_

#include <string>

// Values of the crash keys that describe the crash client's own process.
namespace crash_reporter {

// "0x%04x" of the process's user-mode exception policy; empty when it cannot be read.
std::string GetExceptionPolicyKeyValue();
// "1" or "0"; empty when it cannot be told.
std::string GetIsWow64KeyValue();
// "<name>:<base>:<size>:<path>::" for each of the modules that matter and are loaded.
std::string GetModulesKeyValue();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_CLIENT_KEY_VALUES_H_
