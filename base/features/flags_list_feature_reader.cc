/*
 * Turns a preference list of "<name>@<state>" texts into feature overrides. ReadFeatures hands
 * each string element to ParseFlagsListEntry and keeps only the entries that parse. The reader
 * holds a reference, so the list must outlive it.
 */
#include "base/features/flags_list_feature_reader.h"

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

FlagsListFeatureReader::FlagsListFeatureReader(const base::Value::List& list) : list_(list) {}

void FlagsListFeatureReader::ReadFeatures(std::vector<FeatureOverride>* overrides) const {
  for (const base::Value& element : list_) {
    const std::string* text = element.GetIfString();
    if (!text) continue;
    FeatureOverride feature;
    // A failed parse drops the entry, and |feature| is filled only on success, so a half-parsed
    // override is never pushed.
    if (ParseFlagsListEntry(*text, &feature)) overrides->push_back(std::move(feature));
  }
}

bool ParseFlagsListEntry(std::string_view text, FeatureOverride* feature) {
  const std::vector<std::string> parts =
      base::SplitString(text, "@", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  // "a" (no '@') gives one part and "a@b@1" gives three, so both are rejected here.
  if (parts.size() != 2) return false;
  int state = 0;
  if (!base::StringToInt(parts[1], &state) || (state != 1 && state != 2)) return false;
  feature->name = parts[0];
  feature->enabled = state == 1;
  return true;
}
