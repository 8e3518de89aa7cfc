/*
 * Turns command-line switches that carry the feature prefix into feature overrides. Each
 * recognized switch appends one override; an unrecognized value logs a warning instead of
 * appending.
 */
#include "base/features/command_line_feature_reader.h"

#include <string_view>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace {

constexpr std::string_view kFeatureSwitchPrefix = "with-feature:";

}  // namespace

CommandLineFeatureReader::CommandLineFeatureReader(const base::CommandLine& command_line)
    : command_line_(command_line) {}

void CommandLineFeatureReader::ReadFeatures(std::vector<FeatureOverride>* overrides) const {
  for (const auto& [name, native_value] : command_line_.GetSwitches()) {
    // Switches without the prefix are skipped.
    if (name.size() < kFeatureSwitchPrefix.size() || !name.starts_with(kFeatureSwitchPrefix))
      continue;
    // A value that is not plain ASCII is neither "on" nor "off": reported like any other.
    const std::string value = base::WideToUTF8(native_value);
    bool enabled;
    // A bare switch or an empty value enables. Matching is case-sensitive, so "On" falls through
    // to the warning.
    if (value.empty() || value == "on") {
      enabled = true;
    } else if (value == "off") {
      enabled = false;
    } else {
      LOG(WARNING) << name << " has unhandled value: \"" << value << "\" did you mean \"on\" or \"off\"? "
                   << "Using default setting.";
      continue;
    }
    // The name keeps everything after the prefix and is empty for "--with-feature:=on".
    overrides->push_back({name.substr(kFeatureSwitchPrefix.size()), enabled});
  }
}
