#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_NETWORK_SETTINGS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_NETWORK_SETTINGS_H_

#include <cstdint>

#include "base/time/time.h"

// How long the installer's requests (package server, package and additional files, overrides,
// statistics) may wait on a server, and how often they are retried. One place for all of them, so
// that an unattended run has a known worst case.
struct NetworkSettings {
  // WinINet's own time-outs for the connection and for sending a request.
  base::TimeDelta connect_timeout = base::TimeDelta::FromSeconds(30);
  base::TimeDelta send_timeout = base::TimeDelta::FromSeconds(60);
  // A request that receives no byte for this long is abandoned as a transient failure (WinINet's
  // receive time-out, and the downloader's own watch for servers that leave WinINet waiting).
  base::TimeDelta receive_timeout = base::TimeDelta::FromSeconds(60);
  // A request that brings fewer than min_transfer_bytes within min_transfer_window is abandoned as a
  // time-out too: a server that sends a little just inside each receive time-out is never idle,
  // and would otherwise hold a run for days. 4 KiB a minute (about 550 bit/s) is far below any
  // line that can bring a package at all, and four times what such a server brings through a read
  // buffer of 1 KiB filled once a minute. Only bytes past the furthest point received count as
  // progress (and give back the retries' budget), and only at the floor or better since the last
  // progress; the bytes that starts over send again count too, up to the download's size limit in
  // all, and after that a server that starts each answer over spends its budget on them. 0 bytes:
  // no floor.
  uint32_t min_transfer_bytes = 4 * 1024;
  base::TimeDelta min_transfer_window = base::TimeDelta::FromSeconds(60);
  // Transient failures in a row that a download survives, and the pause before each retry. Their
  // product (about an hour) is also the longest a download may go without progress, time-outs and
  // requests that bring only bytes sent before included (the budget allows for one receive
  // time-out: a rate window longer than that would spend more than its share).
  int max_retries = 600;
  base::TimeDelta retry_delay = base::TimeDelta::FromSeconds(6);
  // The package server's reply and the overrides are small JSON texts: more than this is refused.
  uint32_t max_reply_size = 1024 * 1024;
  // The most any download may bring (the progress counts in int).
  uint32_t max_download_size = 0x7fffffff;
  // After this the run goes on without the default-preference overrides.
  base::TimeDelta overrides_limit = base::TimeDelta::FromSeconds(90);
};

// The settings in force: the defaults above, or those of a ScopedNetworkSettingsForTesting.
const NetworkSettings& GetNetworkSettings();

// Replaces the settings of the process while it lives (tests, and the test edition of the engine).
// Set before any request starts.
class ScopedNetworkSettingsForTesting {
 public:
  explicit ScopedNetworkSettingsForTesting(const NetworkSettings& settings);
  ScopedNetworkSettingsForTesting(const ScopedNetworkSettingsForTesting&) = delete;
  ScopedNetworkSettingsForTesting& operator=(const ScopedNetworkSettingsForTesting&) = delete;
  ~ScopedNetworkSettingsForTesting();

 private:
  const NetworkSettings* const previous_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_NETWORK_SETTINGS_H_
