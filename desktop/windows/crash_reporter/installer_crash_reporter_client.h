#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_INSTALLER_CRASH_REPORTER_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_INSTALLER_CRASH_REPORTER_CLIENT_H_

#include <string>

#include "desktop/windows/crash_reporter/kit/crash_reporter_client.h"

namespace crash_reporter {

// The installer's answers to the crash kit.
class InstallerCrashReporterClient : public crash_kit::CrashReporterClient {
 public:
  InstallerCrashReporterClient();
  ~InstallerCrashReporterClient() override;

  void GetProductNameAndVersion(const std::wstring& exe_path, std::wstring* product_name,
                                std::wstring* version, std::wstring* special_build,
                                std::wstring* channel_name) override;
  bool GetCrashDumpLocation(std::wstring* crash_dir) override;
  bool GetCrashMetricsLocation(std::wstring* metrics_dir) override;
  size_t RegisterCrashKeys() override;
  bool IsRunningUnattended() override;
  bool GetCollectStatsConsent() override;

 private:
  int collect_stats_consent_;
};

// The process's client, made on first use and never freed.
InstallerCrashReporterClient* GetInstallerCrashReporterClient();
// "installer": the "ptype" of every installer process.
const wchar_t* GetCrashClientName();

}  // namespace crash_reporter

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_INSTALLER_CRASH_REPORTER_CLIENT_H_
