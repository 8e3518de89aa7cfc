/*
 * Keeps feature definitions and overrides in a registry and offers one process-wide instance,
 * created on first use. IsEnabled combines the two lists: the first definition of a name gives the
 * default and whether overrides count, and the last matching override wins. AppendFeatureSwitches
 * writes every override back out as a switch, so a child process can read them again with
 * CommandLineFeatureReader.
 */
#include "base/features/feature_registry.h"

#include <atomic>

#include "base/command_line.h"
#include "base/lazy_instance_helpers.h"

namespace {

constexpr char kFeatureSwitchPrefix[] = "with-feature:";

std::atomic<FeatureRegistry*> g_feature_registry{nullptr};

}  // namespace

FeatureRegistry::FeatureRegistry() = default;
FeatureRegistry::~FeatureRegistry() = default;

void FeatureRegistry::AddFeature(std::string_view name, bool enabled_by_default, bool overridable) {
  definitions_.push_back({std::string(name), enabled_by_default, overridable});
}

bool FeatureRegistry::IsEnabled(std::string_view name) const {
  const Definition* definition = nullptr;
  // The first definition of a name wins; later duplicates added by AddFeature are never reached.
  for (const Definition& d : definitions_) {
    if (d.name == name) {
      definition = &d;
      break;
    }
  }
  if (!definition) return false;
  if (definition->overridable) {
    // Scanning from the back makes the most recently read override decide.
    for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it)
      if (it->name == name) return it->enabled;
  }
  return definition->enabled_by_default;
}

// Overrides pile up across readers; nothing is replaced.
void FeatureRegistry::ApplyReader(const FeatureReader& reader) { reader.ReadFeatures(&overrides_); }

std::vector<FeatureOverride> FeatureRegistry::GetAllFeatures() const { return overrides_; }

FeatureRegistry* GetFeatureRegistry() {
  // Racing first callers all receive the same instance.
  return base::GetOrCreateLazyPointer(
      g_feature_registry, [] { return new FeatureRegistry(); }, base::LazyPointerLifetime::kLeaky);
}

bool IsFeatureEnabled(std::string_view name) { return GetFeatureRegistry()->IsEnabled(name); }

std::string MakeFeatureSwitchName(std::string_view name) {
  return kFeatureSwitchPrefix + std::string(name);
}

void AppendFeatureSwitches(base::CommandLine* command_line) {
  for (const FeatureOverride& feature : GetFeatureRegistry()->GetAllFeatures())
    command_line->AppendSwitchASCII(MakeFeatureSwitchName(feature.name), feature.enabled ? "on" : "off");
}
