/*
 * Converts bytes to and from the standard Base64 alphabet with '=' padding. Encoding packs each 3
 * bytes into a 24-bit group and reads it as four 6-bit indices into kAlphabet. Decoding reverses
 * this for each 4-character block and rejects any input that encoding could not have produced.
 */
#include "base/base64.h"

#include <cstdint>

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // -1 marks any character outside the alphabet, '=' included.
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view input) {
  std::string out;
  out.reserve((input.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= input.size(); i += 3) {
    const uint32_t group = static_cast<uint8_t>(input[i]) << 16 |
                           static_cast<uint8_t>(input[i + 1]) << 8 |
                           static_cast<uint8_t>(input[i + 2]);
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  // One or two bytes are left over. For "f" (0x66) the group is 0x660000, which gives indices 25
  // and 32, so "Zg" followed by "==".
  const size_t rest = input.size() - i;
  if (rest) {
    uint32_t group = static_cast<uint8_t>(input[i]) << 16;
    if (rest == 2) group |= static_cast<uint8_t>(input[i + 1]) << 8;
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

bool Base64Decode(std::string_view input, std::string* output) {
  if (input.size() % 4 != 0) return false;
  size_t padding = 0;
  if (!input.empty() && input.back() == '=') {
    // Only the last block may carry padding; an '=' anywhere else reaches DecodeChar and fails.
    padding = input.size() >= 2 && input[input.size() - 2] == '=' ? 2 : 1;
  }
  std::string out;
  out.reserve(input.size() / 4 * 3);
  for (size_t i = 0; i < input.size(); i += 4) {
    const bool last = i + 4 == input.size();
    const size_t pad = last ? padding : 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      int value = 0;
      // Padded positions add zero bits, so the group still holds 24 bits and the byte shifts below
      // stay fixed.
      if (j < 4 - pad) {
        value = DecodeChar(input[i + j]);
        if (value < 0) return false;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
    // Left-over bits must be zero, so that each byte string has exactly one encoding.
    if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF))) return false;
  }
  *output = std::move(out);
  return true;
}

}  // namespace base
