/*
 * Holds the static feature tables and answers which features are on by default or overridable in a
 * build. A build's masks come from the mask table row that matches its user-agent token and
 * stream. A feature is on by default, or overridable, when its row's mask shares a bit with the
 * matching build mask. RegisterInstallerFeatures applies this test to each installer row and adds
 * the results to a FeatureRegistry.
 */
#include "base/features/feature_definitions.h"

#include <iterator>

#include "base/features/feature_registry.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

// Bit 4: every build of the maker's edition; bit 2: its Developer and Nightly builds; bit 1: its Nightly
// builds; bit 8: the white-labelled edition.
constexpr FeatureMaskRow kFeatureMaskTable[] = {
    {"VNU", 1, 7, 7}, {"VNU", 2, 6, 6}, {"VNU", 3, 4, 4}, {"VNU", 4, 4, 4},
    {"ZQB", 1, 8, 8}, {"ZQB", 2, 8, 8}, {"ZQB", 3, 8, 8}, {"ZQB", 4, 8, 8},
};

// Example with VNU stream 4, masks (4, 4): a default of 7 shares bit 4 so the feature is on, a
// default of 0 never is, and overridable 65535 shares every low bit. The hide row (8, 0) is on
// only where the build masks carry bit 8, and is never overridable.
constexpr FeatureDefinition kInstallerFeatureDefinitions[] = {
    {"installer-experiment-test", 0, 65535, 41239, 41239, 2},
    {"installer-hide-from-program-and-features", 8, 0, 41239, 41239, 2},
    {"installer-pref-default-overrides-support", 7, 65535, 41239, 41239, 2},
    {"installer-support-x64-download", 7, 65535, 41239, 41239, 2},
};

// The rows of the browser's feature table that the installer asks for by name.
constexpr FeatureDefinition kFeatureDefinitions[] = {
    {"alternative-crash-logging", 65535, 65551, 41052, 41053, 2},
    {"keep-custom-partner-content-file-in-profile", 65527, 0, 41239, 41239, 7},
    {"vorn-library", 8, 0, 41192, 41193, 2},
};

}  // namespace

// Linear search that returns the first matching index.
int FindFeatureMaskRow(std::string_view token, int stream_id) {
  for (size_t i = 0; i < std::size(kFeatureMaskTable); ++i) {
    if (token == kFeatureMaskTable[i].user_agent_token && stream_id == kFeatureMaskTable[i].stream_id)
      return static_cast<int>(i);
  }
  return -1;
}

FeatureMasks GetFeatureMasksFor(std::string_view token, int stream_id) {
  const int row = FindFeatureMaskRow(token, stream_id);
  // No matching row gives (0, 0), so every feature is then off and not overridable.
  if (row < 0) return {0, 0};
  return {kFeatureMaskTable[row].default_on_mask, kFeatureMaskTable[row].overridable_mask};
}

FeatureMasks GetFeatureMasks() {
  return GetFeatureMasksFor(ProductInfo::GetUserAgentName(), ProductInfo::GetStreamId());
}

const FeatureDefinition* FindFeatureDefinition(std::string_view name) {
  for (const FeatureDefinition& row : kFeatureDefinitions)
    if (name == row.name) return &row;
  return nullptr;
}

// The table has static storage, so the returned pointer stays valid for the life of the program.
const FeatureDefinition* GetInstallerFeatureDefinitions(size_t* count) {
  *count = std::size(kInstallerFeatureDefinitions);
  return kInstallerFeatureDefinitions;
}

bool IsFeatureOnByDefault(const FeatureDefinition& row, FeatureMasks masks) {
  return (masks.first & row.default_on_mask) != 0;
}

bool IsFeatureOverridable(const FeatureDefinition& row, FeatureMasks masks) {
  return (masks.second & row.overridable_mask) != 0;
}

bool IsFeatureOnByDefault(const FeatureDefinition& row) {
  return IsFeatureOnByDefault(row, GetFeatureMasks());
}

bool IsFeatureOverridable(const FeatureDefinition& row) {
  return IsFeatureOverridable(row, GetFeatureMasks());
}

void RegisterInstallerFeatures(FeatureRegistry* registry, FeatureMasks masks) {
  for (const FeatureDefinition& row : kInstallerFeatureDefinitions)
    registry->AddFeature(row.name, IsFeatureOnByDefault(row, masks), IsFeatureOverridable(row, masks));
}

void RegisterInstallerFeatures(FeatureRegistry* registry) {
  RegisterInstallerFeatures(registry, GetFeatureMasks());
}
