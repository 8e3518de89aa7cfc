/*
 * Gives the crash kit the installer's answers and makes one shared client per process. Product
 * name, version and channel come from ProductInfo. The dump folder comes from the crash-log
 * environment variable when it is set, otherwise from PathService, which also gives the metrics
 * file. GetInstallerCrashReporterClient creates the client and hands it to the crash kit once,
 * even when threads race to call it.
 */
#include "desktop/windows/crash_reporter/installer_crash_reporter_client.h"

#include <windows.h>

#include <atomic>

#include "base/debug/crash_logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/crash_reporter/crash_key_tables.h"
#include "desktop/windows/crash_reporter/crash_environment.h"
#include "desktop/windows/crash_reporter/crash_paths.h"
#include "desktop/windows/installer/service/product_info.h"

namespace crash_reporter {

namespace {

// This is a sentinel that is never dereferenced: g_client holds it while one thread builds the
// client, so other callers wait instead of building a second one.
InstallerCrashReporterClient* const kBusy = reinterpret_cast<InstallerCrashReporterClient*>(1);
std::atomic<InstallerCrashReporterClient*> g_client{nullptr};

bool GetPathKey(int key, std::wstring* path) {
  base::FilePath value;
  // A missing or empty path counts as failure, so callers never get an empty folder.
  if (!base::PathService::Get(key, &value) || value.empty()) return false;
  *path = value.value();
  return true;
}

}  // namespace

// Consent starts on, and nothing in this class changes it.
InstallerCrashReporterClient::InstallerCrashReporterClient() : collect_stats_consent_(1) {}
InstallerCrashReporterClient::~InstallerCrashReporterClient() = default;

void InstallerCrashReporterClient::GetProductNameAndVersion(const std::wstring&,
                                                            std::wstring* product_name,
                                                            std::wstring* version,
                                                            std::wstring* special_build,
                                                            std::wstring* channel_name) {
  *product_name = base::UTF8ToWide(ProductInfo::GetProductName());
  *version = base::UTF8ToWide(ProductInfo::GetVersion());
  special_build->clear();
  *channel_name = base::UTF8ToWide(ProductInfo::GetStreamName());
}

bool InstallerCrashReporterClient::GetCrashDumpLocation(std::wstring* crash_dir) {
  // A set environment variable takes precedence over the PathService folder.
  const std::wstring from_environment = EnvironmentFlags::GetString(kCrashLogDirVar);
  if (!from_environment.empty()) {
    *crash_dir = from_environment;
    return true;
  }
  return GetPathKey(DIR_CRASH_DUMPS, crash_dir);
}

bool InstallerCrashReporterClient::GetCrashMetricsLocation(std::wstring* metrics_dir) {
  return GetPathKey(FILE_CRASH_COUNTERS, metrics_dir);
}

size_t InstallerCrashReporterClient::RegisterCrashKeys() {
  const auto keys = GetCrashKeyList();
  return base::debug::InitCrashKeys(keys.data(), keys.size(), kChunkMaxLength);
}

bool InstallerCrashReporterClient::IsRunningUnattended() { return false; }

bool InstallerCrashReporterClient::GetCollectStatsConsent() { return collect_stats_consent_ != 0; }

InstallerCrashReporterClient* GetInstallerCrashReporterClient() {
  InstallerCrashReporterClient* expected = nullptr;
  // Only the caller that swaps nullptr for kBusy builds the client. It registers the client with
  // the crash kit before publishing it, so no caller gets a client the kit does not yet know.
  if (g_client.compare_exchange_strong(expected, kBusy)) {
    auto* client = new InstallerCrashReporterClient();
    crash_kit::SetCrashReporterClient(client);
    g_client.store(client);
    return client;
  }
  // A failed swap leaves the current value in |expected|. If that is already the client, the loop
  // is skipped and the client is returned; otherwise the caller yields with Sleep(0) until the
  // real pointer is stored.
  while (expected == kBusy) {
    ::Sleep(0);
    expected = g_client.load();
  }
  return expected;
}

const wchar_t* GetCrashClientName() { return L"installer"; }

}  // namespace crash_reporter
