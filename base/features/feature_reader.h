#ifndef BASE_FEATURES_FEATURE_READER_H_
#define BASE_FEATURES_FEATURE_READER_H_

#include <string>
#include <vector>

struct FeatureOverride {
  std::string name;
  bool enabled = false;

  bool operator==(const FeatureOverride&) const = default;
};

// A source of feature overrides (the command line, a list kept in an installation's preferences).
class FeatureReader {
 public:
  virtual ~FeatureReader() = default;
  // Appends the overrides this source holds, in its order.
  virtual void ReadFeatures(std::vector<FeatureOverride>* overrides) const = 0;
};

#endif  // BASE_FEATURES_FEATURE_READER_H_
