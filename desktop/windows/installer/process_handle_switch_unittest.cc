/*
 * Checks that FormatProcessHandleSwitch writes a handle's first four bytes as hex in memory order,
 * and that ParseProcessHandleSwitch reads such text back. For example, 0x1A4 is held as bytes A4
 * 01 00 00, so its text is "A4010000". Parsing accepts lowercase digits and extra whole bytes, of
 * which only the first four count. It rejects text that is empty, shorter than eight digits, an
 * odd number of digits, or has a non-hex character, space or sign.
 */
#include "desktop/windows/installer/process_handle_switch.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace {

HANDLE HandleOf(uintptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

TEST(ProcessHandleSwitchTest, FormatsTheBytesInMemoryOrder) {
  const struct {
    uintptr_t handle;
    const char* value;
  } kCases[] = {
      {0x1A4, "A4010000"},
      {0x0, "00000000"},
      {0x12345678, "78563412"},
      {0xFFFFFFFC, "FCFFFFFF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.value, FormatProcessHandleSwitch(HandleOf(c.handle)));
    HANDLE parsed = nullptr;
    // The eight narrow characters are widened one by one, since the parser takes a wide string.
    ASSERT_TRUE(ParseProcessHandleSwitch(std::wstring(c.value, c.value + 8), &parsed));
    EXPECT_EQ(HandleOf(c.handle), parsed);
  }
}

TEST(ProcessHandleSwitchTest, ReadsTheFirstFourBytesOfValidValuesOnly) {
  const struct {
    const wchar_t* value;
    bool valid;
    uintptr_t handle;
  } kCases[] = {
      {L"a4010000", true, 0x1A4},
      // More bytes than a handle value has: the first four are the handle.
      {L"A4010000FFFF", true, 0x1A4},
      {L"", false, 0},
      {L"A40100", false, 0},
      {L"A401000", false, 0},
      {L"A401000G", false, 0},
      {L"A4010000F", false, 0},
      {L" A4010000", false, 0},
      {L"-4010000", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.value << "\"");
    // The value starts as something no case expects, so a valid parse must visibly overwrite it.
    HANDLE parsed = HandleOf(0xBAD);
    EXPECT_EQ(c.valid, ParseProcessHandleSwitch(c.value, &parsed));
    if (c.valid) {
      EXPECT_EQ(HandleOf(c.handle), parsed);
    }
  }
}

}  // namespace
