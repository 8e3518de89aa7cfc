#ifndef BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_
#define BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_

#include "base/features/feature_reader.h"

namespace base {
class CommandLine;
}

// Overrides from "--with-feature:<name>" switches: no value or "on" enables, "off" disables; any other
// value is reported and ignored.
class CommandLineFeatureReader : public FeatureReader {
 public:
  explicit CommandLineFeatureReader(const base::CommandLine& command_line);
  void ReadFeatures(std::vector<FeatureOverride>* overrides) const override;

 private:
  const base::CommandLine& command_line_;
};

#endif  // BASE_FEATURES_COMMAND_LINE_FEATURE_READER_H_
