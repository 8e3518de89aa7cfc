/*
 * Finds the branding JSON as a resource, first in the main executable and then in the fallback
 * library, and parses it once into a process-wide dictionary. Each getter reads from that
 * dictionary by dotted path and falls back to "", 0 or false when the member is missing or has
 * another type. LoadText and Parse are the two steps that run on the first call to Get; the later
 * calls reuse the result.
 */
#include "desktop/windows/installer/service/branding_config.h"

#include <windows.h>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/win/resource_util.h"

namespace BrandingConfig {

namespace {

// The fallback library: the one already loaded into the process, wherever it came from (looking it up
// runs none of its code), else mapped as a resource-only image from the main executable's own folder:
// its code never runs, and a file of that name planted in the current folder, the downloads folder or
// on PATH is never looked at. It stays loaded or mapped for the life of the process.
HMODULE LoadFallbackLibrary() {
  HMODULE loaded = nullptr;
  // With flags 0 the module's reference count is raised, so the handle stays valid for as long as
  // the process uses it.
  if (::GetModuleHandleExW(0, kFallbackLibraryName, &loaded)) return loaded;
  base::FilePath exe_dir;
  // Without the executable's folder there is nowhere known to look, so there is no fallback.
  if (!base::PathService::Get(base::DIR_EXE, &exe_dir)) return nullptr;
  const base::FilePath path = exe_dir.Append(kFallbackLibraryName);
  return ::LoadLibraryExW(path.value().c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

}  // namespace

std::string LoadText() {
  std::string text;
  // The main executable's own resource wins, even when the fallback library is also present.
  if (base::win::GetResourceAsString(::GetModuleHandleW(nullptr), kResourceId, kResourceType, &text))
    return text;
  HMODULE library = LoadFallbackLibrary();
  // A null library skips the lookup, so a missing fallback only leads to the error below.
  if (library && base::win::GetResourceAsString(library, kResourceId, kResourceType, &text))
    return text;
  LOG(ERROR) << "No branding configuration found in the executable or beside it";
  return std::string();
}

base::Value::Dict Parse(std::string_view text) {
  // Empty text, which is what LoadText returns when it finds nothing, gives an empty dictionary
  // without logging a parse error as well.
  if (text.empty()) return base::Value::Dict();
  auto parsed = base::JSONReader::ReadAndReturnValueWithError(text);
  if (!parsed.has_value()) {
    LOG(ERROR) << "Branding configuration is not valid JSON: " << parsed.error().message;
    return base::Value::Dict();
  }
  if (!parsed->is_dict()) {
    LOG(ERROR) << "Branding configuration is not a JSON object";
    return base::Value::Dict();
  }
  return std::move(parsed->GetDict());
}

const base::Value::Dict& Get() {
  // A function-local static is initialised once, even with concurrent first calls. A failed load
  // is not retried: every later call sees the same empty dictionary.
  static const base::Value::Dict dict = Parse(LoadText());
  return dict;
}

std::string GetStringFrom(const base::Value::Dict& dict, std::string_view path) {
  const std::string* value = dict.FindStringByDottedPath(path);
  // A missing member and a member of another type both give "".
  return value ? *value : std::string();
}

int GetIntFrom(const base::Value::Dict& dict, std::string_view path) {
  return dict.FindIntByDottedPath(path).value_or(0);
}

bool GetBoolFrom(const base::Value::Dict& dict, std::string_view path) {
  return dict.FindBoolByDottedPath(path).value_or(false);
}

std::string GetString(std::string_view path) { return GetStringFrom(Get(), path); }
int GetInt(std::string_view path) { return GetIntFrom(Get(), path); }
bool GetBool(std::string_view path) { return GetBoolFrom(Get(), path); }

std::string GetCompanyName() { return GetString("company_name"); }
std::string GetCrashLogProductSuffix() { return GetString("crash_log_product_sufix"); }
std::string GetCrashUploadProductName() { return GetString("crash_upload_socorro_product_name"); }
std::string GetDefaultProfilePathTemplate() { return GetString("default_profile_path_template"); }
std::string GetDomain() { return GetString("domain"); }
std::string GetExpectedSigner() { return GetString("expected_signer"); }
std::string GetFileNameBase() { return GetString("file_name_base"); }
int GetMajorDelta() { return GetInt("major_delta"); }
std::string GetProductName() { return GetString("product_name"); }
bool ShouldScheduleAutoupdateTask() { return GetBool("schedule_autoupdate_task"); }
int GetScheduledAutoupdateDelayMin() { return GetInt("scheduled_autoupdate_delay_min"); }
std::string GetShortcutSuffix() { return GetString("shortcut_suffix"); }
bool UseChromiumMajorForMinor() { return GetBool("use_chromium_major_for_minor"); }
std::string GetUserAgentName() { return GetString("user_agent_name"); }
std::string GetVisibleProductName() { return GetString("visible_product_name"); }
bool IsWhiteLabeled() { return GetBool("white_labeled"); }

std::string GetUrl(std::string_view name) {
  // For example, GetUrl("help") reads the "help" member of the "urls" object.
  return GetString("urls." + std::string(name));
}

}  // namespace BrandingConfig
