#include "desktop/windows/installer/package_fetcher/network_settings.h"

#include <atomic>

namespace {

const NetworkSettings kDefaults;
std::atomic<const NetworkSettings*> g_settings{&kDefaults};

}  // namespace

const NetworkSettings& GetNetworkSettings() { return *g_settings.load(); }

ScopedNetworkSettingsForTesting::ScopedNetworkSettingsForTesting(const NetworkSettings& settings)
    : previous_(g_settings.exchange(new NetworkSettings(settings))) {}

ScopedNetworkSettingsForTesting::~ScopedNetworkSettingsForTesting() {
  // Downloaders copied what they needed when they were made; the copy goes with the scope.
  delete g_settings.exchange(previous_);
}
