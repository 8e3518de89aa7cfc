#include "base/strings/string_util.h"

namespace base {

namespace {

template <typename Char>
Char ToLowerChar(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
Char ToUpperChar(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <typename Char, typename Map>
std::basic_string<Char> MapChars(std::basic_string_view<Char> text, Map map) {
  std::basic_string<Char> out(text);
  for (Char& c : out) c = map(c);
  return out;
}

template <typename Char>
bool EqualsIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  return true;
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

}  // namespace base
