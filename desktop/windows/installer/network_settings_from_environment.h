#ifndef DESKTOP_WINDOWS_INSTALLER_NETWORK_SETTINGS_FROM_ENVIRONMENT_H_
#define DESKTOP_WINDOWS_INSTALLER_NETWORK_SETTINGS_FROM_ENVIRONMENT_H_

#include <memory>
#include <string>
#include <string_view>

#include "desktop/windows/installer/package_fetcher/network_settings.h"

// Only the test edition of the engine links this: short time-outs and retries, so that tests can
// run a silent installation against servers that stall, read once as the process starts.
//
// The value is entries separated by ';', each "name=number":
//   connect_ms, send_ms, receive_ms   the time-outs
//   min_transfer_bytes, min_transfer_window_ms
//                                     the lowest transfer rate: bytes within that time
//   retries, retry_delay_ms           transient failures in a row, and the pause before a retry
//   max_reply, max_download           the most bytes of a JSON reply, of any download
//   overrides_limit_ms                the overall limit of the overrides fetch
inline constexpr wchar_t kNetworkSettingsVariable[] = L"VN_TEST_NETWORK_SETTINGS";

// The defaults changed by |text|. False, with |problem| saying why, for an entry that is not one of
// the above.
bool ParseNetworkSettings(std::wstring_view text, NetworkSettings* settings, std::string* problem);

// The settings of the variable, in force while the result lives; empty (the defaults) when it is
// not set. False, with |problem| saying why, when it is set but cannot be parsed.
bool ApplyNetworkSettingsFromEnvironment(
    std::unique_ptr<ScopedNetworkSettingsForTesting>* scoped, std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_NETWORK_SETTINGS_FROM_ENVIRONMENT_H_
