/*
 * Converts a handle to and from switch text: the low 32 bits as four hexadecimal bytes, least
 * significant first, which parsing reassembles.
 */
#include "desktop/windows/installer/process_handle_switch.h"

#include <cstdint>

#include "base/strings/string_number_conversions.h"

namespace {

// Either case is accepted; -1 marks a non-digit.
int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  return -1;
}

}  // namespace

std::string FormatProcessHandleSwitch(HANDLE handle) {
  const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return base::HexEncode(bytes, sizeof(bytes));
}

bool ParseProcessHandleSwitch(std::wstring_view value, HANDLE* handle) {
  if (value.size() % 2 != 0 || value.size() < 8)
    return false;
  uint32_t result = 0;
  // Every pair is validated, but only the first four bytes are kept.
  for (size_t i = 0; i < value.size(); i += 2) {
    const int high = HexDigitValue(value[i]);
    const int low = HexDigitValue(value[i + 1]);
    if (high < 0 || low < 0)
      return false;
    // Pair i is byte i/2, shifted i*4 bits: in "A4010000", 0x01 at i=2 shifts 8 bits, giving
    // 0x1A4.
    if (i < 8)
      result |= static_cast<uint32_t>(high * 16 + low) << (i * 4);
  }
  *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(result));
  return true;
}
