#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_BRANDING_CONFIG_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_BRANDING_CONFIG_H_

#include <string>
#include <string_view>

#include "base/values.h"

// The edition's branding: a JSON dictionary carried as resource TXT 133 by the process's main executable
// (the host installer program, or the launcher itself). Parsed once per process on first use, read-only
// afterwards, so every getter may be called from any thread.
//
// Getters take '.'-separated paths that descend through nested objects. A member of another JSON type
// than the getter's counts as missing: strings read as "", integers as 0, booleans as false. An empty
// "expected_signer" or "domain" means that no signer or host qualifies, never that any does.
namespace BrandingConfig {

inline constexpr int kResourceId = 133;
inline constexpr wchar_t kResourceType[] = L"TXT";
// Library that carries the branding when the main executable lacks it: the one already loaded into the
// process, else the one beside the main executable, mapped as resources only.
inline constexpr wchar_t kFallbackLibraryName[] = L"_vnautolib.pyd";

// The process-wide dictionary (empty when no valid branding was found).
const base::Value::Dict& Get();

std::string GetString(std::string_view path);
int GetInt(std::string_view path);
bool GetBool(std::string_view path);

std::string GetCompanyName();
std::string GetCrashLogProductSuffix();
std::string GetCrashUploadProductName();
std::string GetDefaultProfilePathTemplate();
std::string GetDomain();
std::string GetExpectedSigner();
std::string GetFileNameBase();
int GetMajorDelta();
std::string GetProductName();
bool ShouldScheduleAutoupdateTask();
int GetScheduledAutoupdateDelayMin();
std::string GetShortcutSuffix();
std::string GetUrl(std::string_view name);
bool UseChromiumMajorForMinor();
std::string GetUserAgentName();
std::string GetVisibleProductName();
bool IsWhiteLabeled();

// The two steps of the first use. LoadText returns "" when neither the main executable nor the fallback
// library carries the resource. Parse returns an empty dictionary, and logs why, when |text| is not a
// JSON object.
std::string LoadText();
base::Value::Dict Parse(std::string_view text);

// Lookups on a given dictionary, with the getters' rules.
std::string GetStringFrom(const base::Value::Dict& dict, std::string_view path);
int GetIntFrom(const base::Value::Dict& dict, std::string_view path);
bool GetBoolFrom(const base::Value::Dict& dict, std::string_view path);

}  // namespace BrandingConfig

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_BRANDING_CONFIG_H_
