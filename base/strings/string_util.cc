/*
 * Provides ASCII case mapping, trimming, prefix and suffix tests, joining, substring replacement
 * and "$n" placeholder filling for narrow and wide strings. Each public function is a thin
 * overload that fixes the character type and forwards to one template in the anonymous namespace,
 * so a change made in a template applies to both widths. TrimView computes the kept range and
 * which ends were cut. TrimInto copies that range into the caller's string, and the whitespace
 * forms only supply the character set.
 */
#include "base/strings/string_util.h"

#include <algorithm>

#include "base/logging.h"

namespace base {

namespace {

template <typename Char>
Char ToLowerChar(Char c) {
  // Only 'A' to 'Z' move; every other unit, including the bytes of multi-byte UTF-8, is returned
  // unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
Char ToUpperChar(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <typename Char, typename Map>
std::basic_string<Char> MapChars(std::basic_string_view<Char> text, Map map) {
  // Copies the text first and maps each unit in place, so the result always has the input's
  // length.
  std::basic_string<Char> out(text);
  for (Char& c : out) c = map(c);
  return out;
}

template <typename Char>
bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  // Folding never changes length, so texts of different lengths can never match; each pair of
  // units is compared after lowering both.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  return true;
}

template <typename Char>
std::basic_string_view<Char> TrimView(std::basic_string_view<Char> input,
                                      std::basic_string_view<Char> trim_chars,
                                      TrimPositions positions, TrimPositions* trimmed) {
  // The kept range is [begin, end) within |input|, and the returned view points into it.
  size_t begin = 0;
  size_t end = input.size();
  if (positions & TRIM_LEADING) {
    const size_t first = input.find_first_not_of(trim_chars);
    // If every character is a trim character, begin moves to the end of the input.
    begin = first == std::basic_string_view<Char>::npos ? input.size() : first;
  }
  if (positions & TRIM_TRAILING) {
    const size_t last = input.find_last_not_of(trim_chars);
    // Likewise, end drops to 0 when nothing but trim characters remains.
    end = last == std::basic_string_view<Char>::npos ? 0 : last + 1;
  }
  // With TRIM_ALL on all-trim text, begin is the size and end is 0. Clamping makes the range empty
  // instead of letting end - begin wrap around. For "   ", begin 3 and end 0 become 3 and 3,
  // giving "".
  if (end < begin) end = begin;
  if (trimmed) {
    int result = TRIM_NONE;
    if (begin > 0) result |= TRIM_LEADING;
    if (end < input.size() && (positions & TRIM_TRAILING)) result |= TRIM_TRAILING;
    // Text made only of trim characters counts as trimmed at every requested end.
    if (begin == input.size() && !input.empty()) result = positions;
    *trimmed = static_cast<TrimPositions>(result);
  }
  // Example: " ab" with TRIM_ALL gives begin 1 and end 3, so the result is "ab" with only
  // TRIM_LEADING reported.
  return input.substr(begin, end - begin);
}

template <typename Char>
TrimPositions TrimInto(std::basic_string_view<Char> input, std::basic_string_view<Char> trim_chars,
                       TrimPositions positions, std::basic_string<Char>* output) {
  TrimPositions trimmed = TRIM_NONE;
  *output = std::basic_string<Char>(TrimView(input, trim_chars, positions, &trimmed));
  return trimmed;
}

template <typename Char>
bool StartsWithT(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix,
                 CompareCase case_sensitivity) {
  // A text shorter than the prefix fails at once. Otherwise only the first prefix.size() units are
  // compared, so an empty prefix always matches.
  if (text.size() < prefix.size()) return false;
  text = text.substr(0, prefix.size());
  return case_sensitivity == CompareCase::SENSITIVE ? text == prefix
                                                    : EqualsIgnoringCase(text, prefix);
}

template <typename Char>
bool EndsWithT(std::basic_string_view<Char> text, std::basic_string_view<Char> suffix,
               CompareCase case_sensitivity) {
  if (text.size() < suffix.size()) return false;
  // Keeps the last suffix.size() units. For example, "setup.EXE" checked against ".exe" compares
  // ".EXE", which matches only case-insensitively.
  text = text.substr(text.size() - suffix.size());
  return case_sensitivity == CompareCase::SENSITIVE ? text == suffix
                                                    : EqualsIgnoringCase(text, suffix);
}

template <typename Char>
std::basic_string<Char> JoinT(const std::vector<std::basic_string<Char>>& parts,
                              std::basic_string_view<Char> separator) {
  std::basic_string<Char> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before every part but the first. No parts give "", one part gives just
    // that part, and empty parts still get separators around them.
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

template <typename Char>
void ReplaceAfterOffset(std::basic_string<Char>* text, size_t start_offset,
                        std::basic_string_view<Char> find,
                        std::basic_string_view<Char> replace_with, bool all) {
  // Without this check an empty pattern would match at every position, including just after each
  // insertion, and the loop would never end.
  if (find.empty()) return;
  // Searching from an offset past the end finds nothing, so such an offset leaves the text
  // unchanged.
  for (size_t pos = text->find(find.data(), start_offset, find.size());
       pos != std::basic_string<Char>::npos;
       pos = text->find(find.data(), pos, find.size())) {
    text->replace(pos, find.size(), replace_with.data(), replace_with.size());
    // Resuming after the inserted text keeps a replacement that contains |find| from being matched
    // again: "aa" with "a" replaced by "aa" becomes "aaaa".
    pos += replace_with.size();
    if (!all) return;
  }
}

template <typename Char>
std::basic_string<Char> ReplacePlaceholdersT(
    std::basic_string_view<Char> format,
    const std::vector<std::basic_string<Char>>& substitutions, std::vector<size_t>* offsets) {
  std::basic_string<Char> out;
  // (placeholder index, offset in |out|) of every substitution made.
  std::vector<std::pair<size_t, size_t>> placed;
  for (size_t i = 0; i < format.size(); ++i) {
    const Char c = format[i];
    // A '$' in the last position has nothing after it, so it is copied like any other character.
    if (c != '$' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const Char next = format[i + 1];
    if (next == '$') {
      out.push_back('$');
      // Skipping the second '$' makes "$$5" yield "$5".
      ++i;
    } else if (next >= '1' && next <= '9') {
      // Maps '1'..'9' to indexes 0..8.
      const size_t index = static_cast<size_t>(next - '1');
      // The digit is consumed even when no substitution exists, so an unmatched "$3" vanishes
      // entirely.
      ++i;
      if (index >= substitutions.size()) {
        DLOG(ERROR) << "placeholder $" << index + 1 << " has no substitution";
        continue;
      }
      // The offset is recorded before appending, so it marks where the substitution starts.
      placed.emplace_back(index, out.size());
      out.append(substitutions[index]);
    } else {
      // A '$' followed by anything else is copied here, and that character is copied on the next
      // pass, so "$0" stays "$0".
      out.push_back(c);
    }
  }
  if (offsets) {
    // Sorting by index orders offsets by placeholder number, not by text position; stable_sort
    // keeps repeats of one placeholder in text order. Example "$2 before $1": entries (1,0) and
    // (0,11) become offsets {11, 0}.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Cleared even when nothing was placed, so earlier contents never survive.
    offsets->clear();
    for (const auto& entry : placed) offsets->push_back(entry.second);
  }
  return out;
}

}  // namespace

std::string ToLowerASCII(std::string_view text) { return MapChars(text, ToLowerChar<char>); }
std::wstring ToLowerASCII(std::wstring_view text) { return MapChars(text, ToLowerChar<wchar_t>); }
std::string ToUpperASCII(std::string_view text) { return MapChars(text, ToUpperChar<char>); }
std::wstring ToUpperASCII(std::wstring_view text) { return MapChars(text, ToUpperChar<wchar_t>); }

bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(a, b);
}

bool EqualsCaseInsensitiveASCII(std::wstring_view a, std::wstring_view b) {
  return EqualsIgnoringCase(a, b);
}

TrimPositions TrimString(std::string_view input, std::string_view trim_chars, TrimPositions positions,
                         std::string* output) {
  return TrimInto(input, trim_chars, positions, output);
}

TrimPositions TrimString(std::wstring_view input, std::wstring_view trim_chars,
                         TrimPositions positions, std::wstring* output) {
  return TrimInto(input, trim_chars, positions, output);
}

bool TrimString(std::string_view input, std::string_view trim_chars, std::string* output) {
  // True when either end lost characters; the flags are collapsed to a bool.
  return TrimInto(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

bool TrimString(std::wstring_view input, std::wstring_view trim_chars, std::wstring* output) {
  return TrimInto(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

std::string_view TrimString(std::string_view input, std::string_view trim_chars,
                            TrimPositions positions) {
  return TrimView(input, trim_chars, positions, nullptr);
}

std::wstring_view TrimString(std::wstring_view input, std::wstring_view trim_chars,
                             TrimPositions positions) {
  return TrimView(input, trim_chars, positions, nullptr);
}

TrimPositions TrimWhitespace(std::wstring_view input, TrimPositions positions,
                             std::wstring* output) {
  return TrimInto(input, std::wstring_view(kWhitespaceWide), positions, output);
}

std::wstring_view TrimWhitespace(std::wstring_view input, TrimPositions positions) {
  return TrimView(input, std::wstring_view(kWhitespaceWide), positions, nullptr);
}

TrimPositions TrimWhitespaceASCII(std::string_view input, TrimPositions positions,
                                  std::string* output) {
  return TrimInto(input, std::string_view(kWhitespaceASCII), positions, output);
}

std::string_view TrimWhitespaceASCII(std::string_view input, TrimPositions positions) {
  return TrimView(input, std::string_view(kWhitespaceASCII), positions, nullptr);
}

std::wstring_view TrimWhitespaceASCII(std::wstring_view input, TrimPositions positions) {
  // Wide text is trimmed with the ASCII set only, so the characters that only kWhitespaceWide
  // lists stay.
  return TrimView(input, std::wstring_view(kWhitespaceASCIIAs16), positions, nullptr);
}

bool StartsWith(std::string_view text, std::string_view prefix, CompareCase case_sensitivity) {
  return StartsWithT(text, prefix, case_sensitivity);
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix, CompareCase case_sensitivity) {
  return StartsWithT(text, prefix, case_sensitivity);
}

bool EndsWith(std::string_view text, std::string_view suffix, CompareCase case_sensitivity) {
  return EndsWithT(text, suffix, case_sensitivity);
}

bool EndsWith(std::wstring_view text, std::wstring_view suffix, CompareCase case_sensitivity) {
  return EndsWithT(text, suffix, case_sensitivity);
}

std::string JoinString(const std::vector<std::string>& parts, std::string_view separator) {
  return JoinT(parts, separator);
}

std::wstring JoinString(const std::vector<std::wstring>& parts, std::wstring_view separator) {
  return JoinT(parts, separator);
}

void ReplaceSubstringsAfterOffset(std::string* text, size_t start_offset, std::string_view find,
                                  std::string_view replace_with) {
  ReplaceAfterOffset(text, start_offset, find, replace_with, true);
}

void ReplaceSubstringsAfterOffset(std::wstring* text, size_t start_offset, std::wstring_view find,
                                  std::wstring_view replace_with) {
  ReplaceAfterOffset(text, start_offset, find, replace_with, true);
}

void ReplaceFirstSubstringAfterOffset(std::string* text, size_t start_offset,
                                      std::string_view find, std::string_view replace_with) {
  ReplaceAfterOffset(text, start_offset, find, replace_with, false);
}

void ReplaceFirstSubstringAfterOffset(std::wstring* text, size_t start_offset,
                                      std::wstring_view find, std::wstring_view replace_with) {
  ReplaceAfterOffset(text, start_offset, find, replace_with, false);
}

std::string ReplaceStringPlaceholders(std::string_view format,
                                      const std::vector<std::string>& substitutions,
                                      std::vector<size_t>* offsets) {
  return ReplacePlaceholdersT(format, substitutions, offsets);
}

std::wstring ReplaceStringPlaceholders(std::wstring_view format,
                                       const std::vector<std::wstring>& substitutions,
                                       std::vector<size_t>* offsets) {
  return ReplacePlaceholdersT(format, substitutions, offsets);
}

}  // namespace base
