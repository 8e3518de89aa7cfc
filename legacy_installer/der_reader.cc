/*
 * Reads DER headers with single-byte tags and short lengths, or long lengths of one to four bytes.
 * Every length is checked against the bytes supplied. It also turns the base-128 contents of an
 * OBJECT IDENTIFIER into dotted decimal text.
 */
#include "legacy_installer/der_reader.h"

namespace brenlo {

bool ReadDerElement(const uint8_t* data, size_t size, DerElement* element) {
  if (size < 2) return false;
  const uint8_t tag = data[0];
  if ((tag & 0x1f) == 0x1f) return false;  // multi-byte tags are not used by these structures
  size_t header = 2;
  size_t length = data[1];
  // Long form: the low seven bits count the length bytes. A count of 0 (indefinite length) is
  // refused, and so is a count above 4, so the length fits in 32 bits.
  if (length & 0x80) {
    const size_t count = length & 0x7f;
    if (count == 0 || count > 4 || size < 2 + count) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
    header += count;
  }
  // Compared against size - header, which cannot wrap because size >= header was already checked,
  // rather than adding the two.
  if (length > size - header) return false;
  element->tag = tag;
  element->contents = data + header;
  element->length = length;
  element->end = data + header + length;
  return true;
}

std::string DerObjectIdentifierText(const uint8_t* contents, size_t length) {
  if (length == 0) return std::string();
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (size_t i = 0; i < length; ++i) {
    // Refuses a subidentifier that would overflow 64 bits on the next 7-bit shift.
    if (value > (UINT64_MAX >> 7)) return std::string();
    value = (value << 7) | (contents[i] & 0x7f);
    if (contents[i] & 0x80) continue;
    if (first) {
      // The first subidentifier packs two arcs: 43 (0x2b) gives top 1 and 43 - 40 = 3, so "1.3".
      const uint64_t top = value < 40 ? 0 : (value < 80 ? 1 : 2);
      text.append(std::to_string(top)).append(1, '.').append(std::to_string(value - top * 40));
      first = false;
    } else {
      text.append(1, '.').append(std::to_string(value));
    }
    value = 0;
  }
  // A final byte with the continuation bit set means the last subidentifier is cut off.
  if (contents[length - 1] & 0x80) return std::string();
  return text;
}

}  // namespace brenlo
