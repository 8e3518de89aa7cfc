#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <string_view>
#include <vector>

namespace base {

enum WhitespaceHandling {
  KEEP_WHITESPACE,
  // Narrow text: ASCII white space; wide text: the Unicode set of TrimWhitespace.
  TRIM_WHITESPACE,
};

enum SplitResult {
  SPLIT_WANT_ALL,
  // Drops parts that are empty (after trimming, when trimming).
  SPLIT_WANT_NONEMPTY,
};

// Splits at every character of |separators|. An empty input gives no parts.
std::vector<std::string> SplitString(std::string_view input, std::string_view separators,
                                     WhitespaceHandling whitespace, SplitResult result_type);
std::vector<std::wstring> SplitString(std::wstring_view input, std::wstring_view separators,
                                      WhitespaceHandling whitespace, SplitResult result_type);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
