/*
 * Applies a campaign's tracking data to the installation settings and reports whether the
 * installation should run at once.
 */
#include "desktop/windows/installer/tracking_data_actions.h"

#include "base/logging.h"
#include "desktop/windows/installer/service/json_extract.h"
#include "desktop/windows/installer/settings.h"

bool ApplyTrackingDataActions(const std::string& tracking_data, Settings* settings) {
  const std::optional<base::Value::Dict> data = ExtractJsonObject(tracking_data);
  if (!data) return false;
  bool run_immediately = false;
  const std::string* default_browser = data->FindStringByDottedPath("utm.defbr");
  const std::string* enable_stats = data->FindStringByDottedPath("utm.fsce");
  // Both texts must be present: with just one, neither setting changes and the result stays false.
  if (default_browser && enable_stats) {
    run_immediately = true;
    LOG(INFO) << "defbr:" << *default_browser;
    // Only the exact text "true" turns the choice on; "True" or "1" turn it off.
    settings->SetDefaultBrowser(*default_browser == "true");
    LOG(INFO) << "fsce:" << *enable_stats;
    settings->SetEnableStats(*enable_stats == "true");
  }
  // "uuid" is read at the top level, not under "utm", and is applied whether or not the utm pair
  // was found.
  if (const std::string* uuid = data->FindString("uuid")) {
    settings->SetNiuid(*uuid);
    LOG(INFO) << "niuid:" << *uuid;
  }
  return run_immediately;
}
