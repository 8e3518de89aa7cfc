#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_REPORTER_CLIENT_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_REPORTER_CLIENT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/windows/crash_reporter/kit/crash_kit_protocol.h"

namespace crash_kit {

// What the kit asks the product about; a product overrides what it knows better than the defaults.
class CrashReporterClient {
 public:
  virtual ~CrashReporterClient() = default;
  virtual void GetProductNameAndVersion(const std::wstring& exe_path, std::wstring* product_name,
                                        std::wstring* version, std::wstring* special_build,
                                        std::wstring* channel_name);
  virtual bool GetCrashDumpLocation(std::wstring* crash_dir);
  virtual bool GetCrashMetricsLocation(std::wstring* metrics_dir);
  // Registers the product's crash keys; returns how many.
  virtual size_t RegisterCrashKeys();
  virtual bool IsRunningUnattended();
  virtual bool GetCollectStatsConsent();
};

// The process's client; set once at start-up.
void SetCrashReporterClient(CrashReporterClient* client);
CrashReporterClient* GetCrashReporterClient();

// Entries whose names the custom-information block starts with, before its free entries.
inline constexpr wchar_t kFreeEntryName[] = L"unspecified-crash-key";
inline constexpr size_t kFreeEntryCount = 256;

// The custom-information block of a process: the product's entries ("ver", "prod", "plat", "ptype",
// "pid", "channel", "profile-type", and "special" when there is a special build) followed by
// kFreeEntryCount free entries. Names and values are cut to fit.
std::vector<CustomInfoEntry> BuildCustomInfoBlock(CrashReporterClient* client,
                                                  const std::wstring& exe_path,
                                                  const std::wstring& process_type);

// Copies |text| into an entry field of |capacity| characters, cut to capacity - 1.
void CopyToEntryField(const std::wstring& text, wchar_t* field, size_t capacity);

}  // namespace crash_kit

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_KIT_CRASH_REPORTER_CLIENT_H_
