/*
 * Converts between UTF-8 and UTF-16 wide strings one code point at a time. Each code point is
 * decoded, then re-encoded with the Append helpers. Malformed input decodes to U+FFFD, so every
 * output is well-formed. The UTF-8 validity check uses the same decoder.
 */
#include "base/strings/utf_string_conversions.h"

#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at |*i|, advancing it; malformed sequences give U+FFFD and consume one byte.
char32_t DecodeUTF8(std::string_view s, size_t* i) {
  char32_t cp;
  const size_t length = DecodeUTF8Sequence(s.substr(*i), &cp);
  if (length == 0) {
    ++*i;
    return kReplacement;
  }
  *i += length;
  return cp;
}

char32_t DecodeUTF16(std::wstring_view s, size_t* i) {
  // Casting through char16_t keeps each unit in 0..0xFFFF.
  const char32_t c = static_cast<char16_t>(s[*i]);
  ++*i;
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c <= 0xDBFF && *i < s.size()) {
    const char32_t low = static_cast<char16_t>(s[*i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*i;
      // Combines the pair; e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  // A low surrogate alone, or a high one at the end or before a non-low unit, becomes U+FFFD after
  // consuming only that unit, so the next unit is decoded on its own.
  return kReplacement;
}

}  // namespace

std::wstring UTF8ToWide(std::string_view utf8) {
  std::wstring out;
  // No code point, and no malformed byte, needs more UTF-16 units than it has UTF-8 bytes, so the
  // byte count bounds the output.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) AppendUTF16(DecodeUTF8(utf8, &i), &out);
  return out;
}

std::string WideToUTF8(std::wstring_view wide) {
  std::string out;
  // Every unit or pair yields at least as many bytes, so this reserves only a minimum.
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) AppendUTF8(DecodeUTF16(wide, &i), &out);
  return out;
}

std::wstring ASCIIToWide(std::string_view ascii) {
  std::wstring out;
  out.reserve(ascii.size());
  // Going through unsigned char maps bytes 0x80 to 0xFF onto U+0080 to U+00FF instead of
  // sign-extending them.
  for (char c : ascii) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string WideToASCII(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) out.push_back(static_cast<char>(c));
  return out;
}

bool IsStringASCII(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsStringASCII(std::wstring_view text) {
  for (wchar_t c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsStringUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (DecodeUTF8(text, &i) == kReplacement) {
      // A literal U+FFFD (EF BF BD) is valid input.
      if (text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

}  // namespace base
