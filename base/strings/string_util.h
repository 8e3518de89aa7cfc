#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// ASCII-only case mapping: bytes or characters outside 'A'-'Z' / 'a'-'z' are left as they are.
std::string ToLowerASCII(std::string_view text);
std::wstring ToLowerASCII(std::wstring_view text);
std::string ToUpperASCII(std::string_view text);
std::wstring ToUpperASCII(std::wstring_view text);

bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b);
bool EqualsCaseInsensitiveASCII(std::wstring_view a, std::wstring_view b);

// The white space that TrimWhitespaceASCII removes.
inline constexpr char kWhitespaceASCII[] = " \t\n\v\f\r";
inline constexpr wchar_t kWhitespaceASCIIAs16[] = L" \t\n\v\f\r";
// The Unicode White_Space characters that fit in one UTF-16 unit; TrimWhitespace of wide text
// removes these.
inline constexpr wchar_t kWhitespaceWide[] =
    L"\x0009\x000A\x000B\x000C\x000D\x0020\x0085\x00A0\x1680\x2000\x2001\x2002\x2003\x2004\x2005"
    L"\x2006\x2007\x2008\x2009\x200A\x2028\x2029\x202F\x205F\x3000";

enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Removes the characters of |trim_chars| from the ends named by |positions|. The forms with an
// output return the ends where something was removed; the view forms point into |input|.
TrimPositions TrimString(std::string_view input, std::string_view trim_chars, TrimPositions positions,
                         std::string* output);
TrimPositions TrimString(std::wstring_view input, std::wstring_view trim_chars,
                         TrimPositions positions, std::wstring* output);
// Both ends; true when something was removed.
bool TrimString(std::string_view input, std::string_view trim_chars, std::string* output);
bool TrimString(std::wstring_view input, std::wstring_view trim_chars, std::wstring* output);
std::string_view TrimString(std::string_view input, std::string_view trim_chars,
                            TrimPositions positions);
std::wstring_view TrimString(std::wstring_view input, std::wstring_view trim_chars,
                             TrimPositions positions);

// Wide text: the Unicode set above. ASCII forms: kWhitespaceASCII only.
TrimPositions TrimWhitespace(std::wstring_view input, TrimPositions positions, std::wstring* output);
std::wstring_view TrimWhitespace(std::wstring_view input, TrimPositions positions);
TrimPositions TrimWhitespaceASCII(std::string_view input, TrimPositions positions,
                                  std::string* output);
std::string_view TrimWhitespaceASCII(std::string_view input, TrimPositions positions);
std::wstring_view TrimWhitespaceASCII(std::wstring_view input, TrimPositions positions);

enum class CompareCase {
  SENSITIVE,
  INSENSITIVE_ASCII,
};

bool StartsWith(std::string_view text, std::string_view prefix,
                CompareCase case_sensitivity = CompareCase::SENSITIVE);
bool StartsWith(std::wstring_view text, std::wstring_view prefix,
                CompareCase case_sensitivity = CompareCase::SENSITIVE);
bool EndsWith(std::string_view text, std::string_view suffix,
              CompareCase case_sensitivity = CompareCase::SENSITIVE);
bool EndsWith(std::wstring_view text, std::wstring_view suffix,
              CompareCase case_sensitivity = CompareCase::SENSITIVE);

std::string JoinString(const std::vector<std::string>& parts, std::string_view separator);
std::wstring JoinString(const std::vector<std::wstring>& parts, std::wstring_view separator);

// Replace every (or the first) occurrence of |find| at or after |start_offset|; text inserted by
// a replacement is not searched again. An empty |find| changes nothing.
void ReplaceSubstringsAfterOffset(std::string* text, size_t start_offset, std::string_view find,
                                  std::string_view replace_with);
void ReplaceSubstringsAfterOffset(std::wstring* text, size_t start_offset, std::wstring_view find,
                                  std::wstring_view replace_with);
void ReplaceFirstSubstringAfterOffset(std::string* text, size_t start_offset,
                                      std::string_view find, std::string_view replace_with);
void ReplaceFirstSubstringAfterOffset(std::wstring* text, size_t start_offset,
                                      std::wstring_view find, std::wstring_view replace_with);

// Fills "$1" to "$9" with |substitutions| (0-based: "$1" is substitutions[0]). "$$" gives "$"; a
// placeholder without a substitution is dropped; a '$' followed by anything else is kept as it is.
// |offsets| (may be null) receives where each substitution landed in the result, ordered by
// placeholder number.
std::string ReplaceStringPlaceholders(std::string_view format,
                                      const std::vector<std::string>& substitutions,
                                      std::vector<size_t>* offsets);
std::wstring ReplaceStringPlaceholders(std::wstring_view format,
                                       const std::vector<std::wstring>& substitutions,
                                       std::vector<size_t>* offsets);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
