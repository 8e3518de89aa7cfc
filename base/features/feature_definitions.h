#ifndef BASE_FEATURES_FEATURE_DEFINITIONS_H_
#define BASE_FEATURES_FEATURE_DEFINITIONS_H_

#include <cstdint>
#include <string_view>
#include <utility>

class FeatureRegistry;

// One row of a static feature table. A feature is on by default, or may be overridden, in a build whose
// edition masks share a bit with the row's masks.
struct FeatureDefinition {
  const char* name;
  uint32_t default_on_mask;
  uint32_t overridable_mask;
  int32_t ui_string_on;   // browser UI texts; not read by the installer
  int32_t ui_string_off;
  uint32_t platform_mask;  // 1 mac, 2 windows, 4 linux; not read by the installer
};

// The edition masks of a build, chosen by the branding's user-agent token and the build's stream.
struct FeatureMaskRow {
  const char* user_agent_token;
  int stream_id;
  uint32_t default_on_mask;
  uint32_t overridable_mask;
};

// Row index 0 to 7, or -1 when no row matches |token| (case-sensitive) and |stream_id|.
int FindFeatureMaskRow(std::string_view token, int stream_id);

// (default-on mask, overridable mask) of an edition and stream.
using FeatureMasks = std::pair<uint32_t, uint32_t>;

// The masks of an edition and stream, and those of this build; (0, 0) when no row matches.
FeatureMasks GetFeatureMasksFor(std::string_view token, int stream_id);
FeatureMasks GetFeatureMasks();

// The browser feature table row named |name| exactly, or nullptr.
const FeatureDefinition* FindFeatureDefinition(std::string_view name);

// The installer's own features, in registration order.
const FeatureDefinition* GetInstallerFeatureDefinitions(size_t* count);

bool IsFeatureOnByDefault(const FeatureDefinition& row);
bool IsFeatureOverridable(const FeatureDefinition& row);
bool IsFeatureOnByDefault(const FeatureDefinition& row, FeatureMasks masks);
bool IsFeatureOverridable(const FeatureDefinition& row, FeatureMasks masks);

// Adds the installer's own features to |registry| with this build's defaults, or with those of |masks|.
void RegisterInstallerFeatures(FeatureRegistry* registry);
void RegisterInstallerFeatures(FeatureRegistry* registry, FeatureMasks masks);

#endif  // BASE_FEATURES_FEATURE_DEFINITIONS_H_
