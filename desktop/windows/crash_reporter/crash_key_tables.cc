/*
 * Defines the crash-key tables: key names with the longest value each may hold, in four groups.
 * Every size is a multiple of the 63-character chunk length: 63 takes one entry, 252 takes 4
 * chunks and 1008 takes 16. kCrashKeyTables exposes the groups as spans, which the registry
 * indexes by position. GetCrashKeyList flattens them in order for base::debug::InitCrashKeys.
 */
#include "desktop/windows/crash_reporter/crash_key_tables.h"

namespace crash_reporter {

namespace {

using base::debug::CrashKey;

// Equal to kChunkMaxLength, so these keys take a single entry named as the key itself.
constexpr size_t kSmall = 63;
// 4 x 63.
constexpr size_t kMedium = 252;
// 16 x 63.
constexpr size_t kLarge = 1008;

// Its six 1008-character keys take 16 registered chunk names each, 96 of this table's 107 names.
constexpr CrashKey kTable1[] = {
    {"URL", kLarge},
    {"ab_tests", kMedium},
    {"aux_system_string", kSmall},
    {"crash_guid", kSmall},
    {"gpu_vendor_id", kSmall},
    {"gpu_device_id", kSmall},
    {"gpu_driver_version", kSmall},
    {"gpu_pixel_shader_version", kSmall},
    {"gpu_vertex_shader_version", kSmall},
    {"enabled_extensions", kLarge},
    {"disabled_extensions", kLarge},
    {"blacklisted_extensions", kLarge},
    {"terminated_extensions", kLarge},
    {"third_party_installs", kLarge},
};

// "Email"/"email" and "Origin"/"origin" are separate keys, because names are compared
// case-sensitively here and in the registry's set.
constexpr CrashKey kTable2[] = {
    {"BuildID", kSmall},          {"ReleaseChannel", kSmall},   {"ProductName", kSmall},
    {"symbols-package", kSmall},  {"UBN", kSmall},              {"build_number", kSmall},
    {"Version", kSmall},          {"Email", kSmall},            {"email", kSmall},
    {"stacktraceId", kSmall},     {"exception_policy", kSmall}, {"is_wow64", kSmall},
    {"modules", kLarge},          {"ProcessType", kSmall},      {"process_type", kSmall},
    {"CrashTime", kSmall},        {"InstallTime", kSmall},      {"StartupTime", kSmall},
    {"CrashUptime", kSmall},      {"vnauto_test", kSmall},      {"Origin", kSmall},
    {"origin", kSmall},           {"os_build_number", kSmall},  {"os_service_pack_version", kSmall},
    {"os_version", kSmall},
};

// Only ppapi_path (4 chunks) and subresource_url (16) are chunked here; the other 13 keys take one
// entry each.
constexpr CrashKey kTable3[] = {
    {"channel", kSmall},
    {"plat", kSmall},
    {"ptype", kSmall},
    {"prod", kSmall},
    {"ptime", kSmall},
    {"ver", kSmall},
    {"discardable-memory-allocated", kSmall},
    {"discardable-memory-free", kSmall},
    {"total-discardable-memory-allocated", kSmall},
    {"bad_message_reason", kSmall},
    {"is-enterprise-managed", kSmall},
    {"font_key_name", kSmall},
    {"input-event-filter-send-failure", kSmall},
    {"ppapi_path", kMedium},
    {"subresource_url", kLarge},
};

// The browser's renderer, frame, variation and service-worker diagnostics.
constexpr CrashKey kTable4[] = {
    {"num-experiments", kSmall},
    {"variations", kLarge},
    {"url-chunk", kLarge},
    {"active-url", kLarge},
    {"top-frame-url", kLarge},
    {"frame-origin", kLarge},
    {"initiator-origin", kLarge},
    {"sw-scope", kLarge},
    {"sw-script-url", kLarge},
    {"navigation-url", kLarge},
    {"last-committed-url", kLarge},
    {"renderer-process-id", kSmall},
    {"renderer-process-lock", kMedium},
    {"renderer-kill-reason", kSmall},
    {"renderer-hang-state", kSmall},
    {"renderer-is-foreground", kSmall},
    {"renderer-visible-widgets", kSmall},
    {"renderer-frame-count", kSmall},
    {"renderer-main-frame", kSmall},
    {"frame-tree-node-id", kSmall},
    {"frame-routing-id", kSmall},
    {"frame-is-main", kSmall},
    {"frame-is-sandboxed", kSmall},
    {"frame-loading-state", kSmall},
    {"frame-lifecycle-state", kSmall},
    {"frame-navigation-state", kSmall},
    {"frame-has-opener", kSmall},
    {"frame-site-instance", kSmall},
    {"frame-browsing-instance", kSmall},
    {"frame-unload-state", kSmall},
    {"frame-history-length", kSmall},
    {"variations-seed-version", kSmall},
    {"variations-study-count", kSmall},
    {"variations-seed-date", kSmall},
    {"variations-channel", kSmall},
    {"variations-country", kSmall},
    {"variations-restrict", kSmall},
    {"variations-safe-mode", kSmall},
    {"variations-crash-streak", kSmall},
    {"variations-failed-fetches", kSmall},
    {"variations-permanent-consistency", kSmall},
    {"variations-session-consistency", kSmall},
    {"sw-status", kSmall},
    {"sw-version-id", kSmall},
    {"sw-registration-id", kSmall},
    {"sw-running-status", kSmall},
    {"sw-fetch-handler", kSmall},
    {"sw-process-id", kSmall},
    {"sw-worker-thread", kSmall},
    {"sw-start-situation", kSmall},
    {"sw-timeout-state", kSmall},
    {"sw-embedded-worker", kSmall},
    {"sw-controllee-count", kSmall},
    {"sw-navigation-preload", kSmall},
};

// Pins the row counts, so any added or removed key must be matched here.
static_assert(std::size(kTable1) == 14 && std::size(kTable2) == 25 && std::size(kTable3) == 15 &&
              std::size(kTable4) == 54);

}  // namespace

// The order matters: the registry registers indexes 0 to 2 and leaves out index 3.
const std::span<const CrashKey> kCrashKeyTables[4] = {kTable1, kTable2, kTable3, kTable4};

std::vector<CrashKey> GetCrashKeyList() {
  std::vector<CrashKey> keys;
  // The rows are appended table by table, so the list keeps kCrashKeyTables order.
  for (const auto& table : kCrashKeyTables) keys.insert(keys.end(), table.begin(), table.end());
  return keys;
}

}  // namespace crash_reporter
