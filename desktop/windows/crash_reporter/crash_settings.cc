/*
 * Keeps a two-row table of crash settings as process state, and LoadCrashSettings layers three
 * sources over it, each later one winning: the build's feature definitions, then the command-line
 * feature switches, then the JSON settings file. The feature row takes all three sources. The
 * preference row changes only from the file. The getters read the table, and
 * ResetCrashSettingsForTesting copies the initial rows back.
 */
#include "desktop/windows/crash_reporter/crash_settings.h"

#include <optional>
#include <string>

#include "base/command_line.h"
#include "base/features/feature_definitions.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/values.h"

namespace {

// Each row names either a feature or a preference path. When overridable is false, the switch and
// file steps skip the row.
struct CrashSettingRow {
  const char* feature;          // or nullptr
  const char* preference_path;  // or nullptr
  bool value;
  bool overridable;
};

enum SettingIndex { kReportingEnabled = 0, kMinidumps = 1, kSettingCount };

constexpr CrashSettingRow kInitialSettings[kSettingCount] = {
    {nullptr, "user_experience_metrics.reporting_enabled", true, true},
    {"alternative-crash-logging", nullptr, false, true},
};

CrashSettingRow g_settings[kSettingCount] = {kInitialSettings[0], kInitialSettings[1]};

constexpr int kFeatureStateOn = 1;
constexpr int kFeatureStateOff = 2;

}  // namespace

void LoadCrashSettings(const base::FilePath& settings_file) {
  LoadCrashSettings(settings_file, *base::CommandLine::ForCurrentProcess());
}

void LoadCrashSettings(const base::FilePath& settings_file, const base::CommandLine& command_line) {
  // A feature missing from the definitions keeps its row's initial value and overridability.
  for (CrashSettingRow& row : g_settings) {
    if (!row.feature) continue;
    if (const FeatureDefinition* definition = FindFeatureDefinition(row.feature)) {
      row.value = IsFeatureOnByDefault(*definition);
      row.overridable = IsFeatureOverridable(*definition);
    }
  }
  for (CrashSettingRow& row : g_settings) {
    if (!row.feature || !row.overridable) continue;
    const std::string state = command_line.GetSwitchValueASCII(MakeFeatureSwitchName(row.feature));
    // Only the exact strings on and off count. Any other value, such as yes, leaves the value from
    // the step before.
    if (state == "off") row.value = false;
    if (state == "on") row.value = true;
  }

  std::string text;
  if (settings_file.empty() || !base::ReadFileToString(settings_file, &text)) return;
  const std::optional<base::Value::Dict> settings = base::JSONReader::ReadDict(text);
  if (!settings) return;
  for (CrashSettingRow& row : g_settings) {
    if (!row.overridable) continue;
    if (row.feature) {
      const std::optional<int> state =
          settings->FindIntByDottedPath(std::string("browser.flags.") + row.feature);
      if (state == kFeatureStateOn) row.value = true;
      if (state == kFeatureStateOff) row.value = false;
    } else if (row.preference_path) {
      if (const std::optional<bool> value = settings->FindBoolByDottedPath(row.preference_path))
        row.value = *value;
    }
  }
}

bool IsCrashReportingEnabled() { return g_settings[kReportingEnabled].value; }

bool IsAlternativeCrashLoggingEnabled() { return g_settings[kMinidumps].value; }

void ResetCrashSettingsForTesting() {
  for (int i = 0; i < kSettingCount; ++i) g_settings[i] = kInitialSettings[i];
}
