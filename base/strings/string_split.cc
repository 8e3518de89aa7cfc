/*
 * Splits narrow or wide text at any character of a separator set, with both public overloads
 * forwarding to one template. Each part may be trimmed of white space and, when asked, dropped if
 * it is empty after trimming.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {

namespace {

// Narrow parts lose ASCII white space only; wide parts use TrimWhitespace's Unicode set.
std::string_view Trim(std::string_view part) { return TrimWhitespaceASCII(part, TRIM_ALL); }
std::wstring_view Trim(std::wstring_view part) { return TrimWhitespace(part, TRIM_ALL); }

template <typename Char>
std::vector<std::basic_string<Char>> SplitT(std::basic_string_view<Char> input,
                                             std::basic_string_view<Char> separators,
                                             WhitespaceHandling whitespace,
                                             SplitResult result_type) {
  std::vector<std::basic_string<Char>> parts;
  // Returning before the loop makes an empty input give no parts even under SPLIT_WANT_ALL, where
  // the loop would otherwise emit one empty part.
  if (input.empty()) return parts;
  size_t start = 0;
  for (;;) {
    const size_t end = input.find_first_of(separators, start);
    std::basic_string_view<Char> part =
        input.substr(start, end == std::basic_string_view<Char>::npos ? end : end - start);
    if (whitespace == TRIM_WHITESPACE) part = Trim(part);
    // Trimming comes first, so a part made only of spaces counts as empty.
    if (result_type == SPLIT_WANT_ALL || !part.empty()) parts.emplace_back(part);
    if (end == std::basic_string_view<Char>::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> SplitString(std::string_view input, std::string_view separators,
                                     WhitespaceHandling whitespace, SplitResult result_type) {
  return SplitT(input, separators, whitespace, result_type);
}

std::vector<std::wstring> SplitString(std::wstring_view input, std::wstring_view separators,
                                      WhitespaceHandling whitespace, SplitResult result_type) {
  return SplitT(input, separators, whitespace, result_type);
}

}  // namespace base
