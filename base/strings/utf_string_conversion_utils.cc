/*
 * Decodes one UTF-8 sequence, and encodes one code point as UTF-8 or UTF-16. DecodeUTF8Sequence
 * reports how many bytes one valid sequence takes, and the append functions add a code point's
 * units to the end of a string.
 */
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

// Returns the byte count of the sequence at the start of |s| and stores its code point. Empty,
// truncated or invalid input returns 0 and leaves |code_point| untouched.
size_t DecodeUTF8Sequence(std::string_view s, char32_t* code_point) {
  if (s.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the length and its low bits start the code point; min is the
  // smallest value that needs this many bytes.
  if ((lead & 0xE0) == 0xC0) {
    length = 2; cp = lead & 0x1F; min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3; cp = lead & 0x0F; min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4; cp = lead & 0x07; min = 0x10000;
  } else {
    // A continuation byte or an invalid lead byte cannot start a sequence.
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Each following byte must have the form 10xxxxxx and adds six bits. For C3 A4, cp starts at
    // 0x03 and becomes (0x03 << 6) | 0x24 = 0xE4, with length 2.
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values beyond 0x10FFFF and
  // surrogate values.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return length;
}

void AppendUTF8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUTF16(char32_t cp, std::wstring* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<wchar_t>(cp));
  } else {
    // Example 0x1F600: subtracting 0x10000 gives 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D
    // and the low unit is 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace base
