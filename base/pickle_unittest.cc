/*
 * Checks the Pickle wire format byte for byte and round-trips every field type through a copy
 * built from the raw bytes. It also feeds hand-made received records to the reader. A failed read
 * must leave its output, and for counted fields its read position, unchanged. Int spells out a
 * little-endian word, so expected records are written as plain strings.
 */
#include "base/pickle.h"

#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

using namespace std::string_literals;

std::string Bytes(const Pickle& pickle) {
  // Returns the whole record, header included, so the comparisons also cover the size field.
  return std::string(pickle.data(), pickle.size());
}

// Little-endian int as it stands in a record.
std::string Int(uint32_t value) {
  // Emits the low byte first, matching the record's byte order; the last shift needs no mask
  // because value is 32 bits wide.
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                     static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
}

TEST(PickleTest, WritesFieldsAlignedAndZeroPadded) {
  Pickle pickle;
  EXPECT_EQ(Int(0), Bytes(pickle));
  pickle.WriteInt(-2);
  pickle.WriteBool(true);
  pickle.WriteBool(false);
  pickle.WriteString("abcde");
  pickle.WriteString("");
  pickle.WriteString16(L"\u00e9t\u00e9");
  // Trace: -2 is stored as 0xFFFFFFFE, and the bools are 1 and 0. "abcde" takes 5 bytes plus 3 of
  // padding, and the empty string is its count alone. The string16 holds three units of 2 bytes
  // each, 6 bytes padded to 8. That gives a 40-byte payload.
  const std::string payload = Int(0xFFFFFFFE) + Int(1) + Int(0) +      //
                              Int(5) + std::string("abcde\0\0\0", 8) +  //
                              Int(0) +                                  //
                              Int(3) + std::string("\xe9\0t\0\xe9\0\0\0", 8);
  EXPECT_EQ(Int(static_cast<uint32_t>(payload.size())) + payload, Bytes(pickle));
  EXPECT_EQ(payload.size(), pickle.payload_size());
}

TEST(PickleTest, ReadsBackWhatWasWritten) {
  Pickle pickle;
  // Lengths 0 to 5 cover every padding amount from 0 to 3.
  const std::vector<std::string> strings = {"", "a", "ab", "abc", "abcd", "abcde"};
  const std::vector<std::wstring> wide = {L"", L"x", L"xy", L"C:\\\u0444\u00e9"};
  pickle.WriteInt(INT_MIN);
  pickle.WriteInt(INT_MAX);
  for (const std::string& s : strings)
    pickle.WriteString(s);
  for (const std::wstring& s : wide)
    pickle.WriteString16(s);
  pickle.WriteBool(true);

  // A copy made from the bytes reads the same.
  const Pickle received(pickle.data(), pickle.size());
  ASSERT_TRUE(received.is_valid());
  PickleIterator it(received);
  int value = 0;
  ASSERT_TRUE(it.ReadInt(&value));
  EXPECT_EQ(INT_MIN, value);
  ASSERT_TRUE(it.ReadInt(&value));
  EXPECT_EQ(INT_MAX, value);
  for (const std::string& expected : strings) {
    std::string s = "old";
    ASSERT_TRUE(it.ReadString(&s));
    EXPECT_EQ(expected, s);
  }
  for (const std::wstring& expected : wide) {
    std::wstring s = L"old";
    ASSERT_TRUE(it.ReadString16(&s));
    EXPECT_EQ(expected, s);
  }
  bool flag = false;
  ASSERT_TRUE(it.ReadBool(&flag));
  EXPECT_TRUE(flag);
  // Reads past the end fail once the whole payload has been consumed.
  EXPECT_FALSE(it.ReadInt(&value)) << "read past the end";
  EXPECT_FALSE(it.ReadBool(&flag));
}

// Records from another process: whatever the bytes, a read either yields a field that lies wholly
// within the payload or fails and changes nothing.
TEST(PickleTest, ReceivedRecordsAreReadWithinTheirBounds) {
  enum Field { kInt, kBool, kString, kString16 };
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    // Read in order; reading stops at the first failure, which must be the last entry.
    std::vector<Field> fields;
    size_t successful_reads;
    // Compared only after a successful string read; the other cases keep it empty.
    std::string last_string = "";
  };
  // In "payload size at the type's limit", 0xFFFFFFFF plus the header would wrap a 32-bit size.
  // With "bytes after the payload", the header names 4 bytes, so the second int falls outside
  // them. "string length at INT_MAX" asks for more than the 4 bytes left. In "string16 count whose
  // byte count would wrap", 0x7FFFFFFF units need far more bytes than remain. "a string read past
  // the payload" ends because the final int finds nothing left.
  const Case kCases[] = {
      {"empty datagram", "", false, {kInt}, 0},
      {"header cut short", "\x04\0\0"s, false, {kInt}, 0},
      {"payload size beyond the bytes received", Int(8) + Int(1), false, {kInt}, 0},
      {"payload size at the type's limit", Int(0xFFFFFFFF) + Int(1), false, {kInt}, 0},
      {"empty payload", Int(0), true, {kInt}, 0},
      {"bytes after the payload are not read", Int(4) + Int(7) + Int(9), true, {kInt, kInt}, 1},
      {"int cut short", Int(3) + "\x01\0\0"s, true, {kInt}, 0},
      {"bool cut short", Int(2) + "\x01\0"s, true, {kBool}, 0},
      {"negative string length", Int(8) + Int(0xFFFFFFFF) + "abcd", true, {kString}, 0},
      {"string longer than what is left", Int(8) + Int(5) + "abcd", true, {kString}, 0},
      {"string length at INT_MAX", Int(8) + Int(0x7FFFFFFF) + "abcd", true, {kString}, 0},
      {"string without its count", Int(0), true, {kString}, 0},
      {"last string without padding", Int(7) + Int(3) + "abc", true, {kString}, 1, "abc"},
      {"negative string16 count", Int(8) + Int(0x80000000) + "a\0b\0"s, true, {kString16}, 0},
      {"string16 count of bytes, not units", Int(8) + Int(4) + "a\0b\0"s, true, {kString16}, 0},
      {"string16 count whose byte count would wrap", Int(8) + Int(0x7FFFFFFF) + "a\0b\0"s, true,
       {kString16}, 0},
      {"a string read past the payload", Int(12) + Int(1) + Int(4) + "abcd", true,
       {kInt, kString, kInt}, 2, "abcd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Pickle pickle(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.valid, pickle.is_valid());
    PickleIterator it(pickle);
    size_t reads = 0;
    for (Field field : c.fields) {
      // Sentinels are reset before each read, so a failed read that wrote anything is caught.
      int value = 12345;
      bool flag = true;
      std::string s = "old";
      std::wstring s16 = L"old";
      bool ok = false;
      switch (field) {
        case kInt:
          ok = it.ReadInt(&value);
          if (!ok) {
            EXPECT_EQ(12345, value);
          }
          break;
        case kBool:
          ok = it.ReadBool(&flag);
          if (!ok) {
            EXPECT_TRUE(flag);
          }
          break;
        case kString:
          ok = it.ReadString(&s);
          // A successful read must yield last_string, and a failed one must leave "old".
          EXPECT_EQ(ok ? c.last_string : "old", s);
          break;
        case kString16:
          ok = it.ReadString16(&s16);
          if (!ok) {
            EXPECT_EQ(L"old", s16);
          }
          break;
      }
      if (!ok)
        break;
      ++reads;
    }
    // Counts only the reads before the first failure, so a case that fails early or late is
    // caught.
    EXPECT_EQ(c.successful_reads, reads);
  }
}

TEST(PickleTest, FailedReadOfACountedFieldLeavesThePositionUnchanged) {
  // A string whose count is negative: the failed read must not swallow the count, so the same four
  // bytes still read as an int.
  const std::string bytes = Int(4) + Int(0xFFFFFFF0);
  const Pickle pickle(bytes.data(), bytes.size());
  PickleIterator it(pickle);
  std::string s;
  EXPECT_FALSE(it.ReadString(&s));
  int value = 0;
  ASSERT_TRUE(it.ReadInt(&value));
  EXPECT_EQ(-16, value);
}

TEST(PickleTest, BoolLooksAtTheFirstByteOnly) {
  const struct {
    uint32_t stored;
    bool expected;
  } kCases[] = {{0, false}, {1, true}, {2, true}, {0x100, false}, {0x101, true}};
  for (const auto& c : kCases) {
    const std::string bytes = Int(4) + Int(c.stored);
    const Pickle pickle(bytes.data(), bytes.size());
    PickleIterator it(pickle);
    bool flag = !c.expected;
    ASSERT_TRUE(it.ReadBool(&flag));
    EXPECT_EQ(c.expected, flag) << c.stored;
  }
}

}  // namespace
}  // namespace base
