#ifndef BASE_FEATURES_FLAGS_LIST_FEATURE_READER_H_
#define BASE_FEATURES_FLAGS_LIST_FEATURE_READER_H_

#include <string_view>

#include "base/features/feature_reader.h"
#include "base/values.h"

// Overrides from a list of texts "<name>@1" (on) or "<name>@2" (off), as an installation keeps them in its
// preferences. Elements that are not such texts are skipped.
class FlagsListFeatureReader : public FeatureReader {
 public:
  explicit FlagsListFeatureReader(const base::Value::List& list);
  void ReadFeatures(std::vector<FeatureOverride>* overrides) const override;

 private:
  const base::Value::List& list_;
};

// Parses one "<name>@<1|2>" entry; white space around both parts is ignored.
bool ParseFlagsListEntry(std::string_view text, FeatureOverride* feature);

#endif  // BASE_FEATURES_FLAGS_LIST_FEATURE_READER_H_
