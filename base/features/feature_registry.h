#ifndef BASE_FEATURES_FEATURE_REGISTRY_H_
#define BASE_FEATURES_FEATURE_REGISTRY_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/features/feature_reader.h"

namespace base {
class CommandLine;
}

// Named on/off features with their build defaults and the overrides read from feature readers.
class FeatureRegistry {
 public:
  FeatureRegistry();
  ~FeatureRegistry();
  FeatureRegistry(const FeatureRegistry&) = delete;
  FeatureRegistry& operator=(const FeatureRegistry&) = delete;

  void AddFeature(std::string_view name, bool enabled_by_default, bool overridable);

  // Off for a name that was never added. For an overridable feature the last override of that name
  // decides; otherwise the default does.
  bool IsEnabled(std::string_view name) const;

  void ApplyReader(const FeatureReader& reader);

  // The overrides in the order they were read (defaults are not listed).
  std::vector<FeatureOverride> GetAllFeatures() const;

 private:
  struct Definition {
    std::string name;
    bool enabled_by_default;
    bool overridable;
  };
  std::vector<Definition> definitions_;
  std::vector<FeatureOverride> overrides_;
};

// The process-wide registry: created on first use, never freed.
FeatureRegistry* GetFeatureRegistry();

bool IsFeatureEnabled(std::string_view name);

// "with-feature:" + |name|.
std::string MakeFeatureSwitchName(std::string_view name);

// Hands the process-wide overrides on to a child process: "--with-feature:<name>=on|off" for each, in order.
void AppendFeatureSwitches(base::CommandLine* command_line);

#endif  // BASE_FEATURES_FEATURE_REGISTRY_H_
