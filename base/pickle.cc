/*
 * Writes ints, bools and strings into a size-prefixed byte record and reads them back with bounds
 * checks. Pickle holds the whole record in one std::string whose first four bytes are the payload
 * size. Each write appends a field padded with zeros to a multiple of 4 and then rewrites that
 * size. The receiving constructor keeps only the header and the payload the header names, or marks
 * the record invalid. PickleIterator points into the pickle's bytes and advances a read index
 * through ReadBytes, which never moves past the payload's end.
 */
#include "base/pickle.h"

#include <climits>
#include <cstring>

#include "base/logging.h"

namespace base {
namespace {

constexpr size_t kFieldAlignment = 4;

size_t PaddingAfter(size_t size) {
  // The outer modulo turns a gap of 4 into 0: size 5 gives (4 - 1) % 4 = 3, and size 8 gives (4 -
  // 0) % 4 = 0.
  return (kFieldAlignment - size % kFieldAlignment) % kFieldAlignment;
}

}  // namespace

Pickle::Pickle() : bytes_(kHeaderSize, '\0') {}

Pickle::Pickle(const void* data, size_t size) : bytes_(kHeaderSize, '\0') {
  uint32_t payload_size = 0;
  if (size < kHeaderSize) {
    valid_ = false;
    return;
  }
  std::memcpy(&payload_size, data, sizeof(payload_size));
  // Subtracting from size cannot underflow after the check above, whereas adding kHeaderSize to a
  // payload size of 0xFFFFFFFF could wrap on a 32-bit size_t.
  if (payload_size > size - kHeaderSize) {
    valid_ = false;
    return;
  }
  // Any bytes after the named payload are dropped; an invalid record keeps only its zero header,
  // so its payload_size() is 0.
  bytes_.assign(static_cast<const char*>(data), kHeaderSize + payload_size);
}

void Pickle::WriteInt(int value) {
  WriteBytes(&value, sizeof(value));
}

void Pickle::WriteBool(bool value) {
  WriteInt(value ? 1 : 0);
}

void Pickle::WriteString(std::string_view value) {
  // The count is stored as an int, so a longer string stops the process rather than writing a
  // negative count.
  CHECK_LE(value.size(), static_cast<size_t>(INT_MAX));
  WriteInt(static_cast<int>(value.size()));
  WriteBytes(value.data(), value.size());
}

void Pickle::WriteString16(std::wstring_view value) {
  static_assert(sizeof(wchar_t) == 2, "string16 fields hold UTF-16 code units");
  // Bounds the unit count so that its byte count, two bytes per unit, also stays within INT_MAX.
  CHECK_LE(value.size(), static_cast<size_t>(INT_MAX) / sizeof(wchar_t));
  WriteInt(static_cast<int>(value.size()));
  WriteBytes(value.data(), value.size() * sizeof(wchar_t));
}

void Pickle::WriteBytes(const void* data, size_t size) {
  CHECK(valid_) << "writing to an unreadable record";
  const size_t padded = size + PaddingAfter(size);
  // Checked before anything is appended, so the 32-bit header can never wrap.
  CHECK_LE(padded, UINT32_MAX - payload_size()) << "record too large";
  bytes_.append(static_cast<const char*>(data), size);
  bytes_.append(padded - size, '\0');
  // The header is rewritten after every field, so data() is a complete record at any point between
  // writes.
  const uint32_t payload_size = static_cast<uint32_t>(this->payload_size());
  std::memcpy(bytes_.data(), &payload_size, sizeof(payload_size));
}

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()), payload_size_(pickle.is_valid() ? pickle.payload_size() : 0) {}

bool PickleIterator::ReadInt(int* result) {
  const char* bytes = ReadBytes(sizeof(*result));
  if (!bytes)
    return false;
  std::memcpy(result, bytes, sizeof(*result));
  return true;
}

bool PickleIterator::ReadBool(bool* result) {
  const char* bytes = ReadBytes(sizeof(int));
  if (!bytes)
    return false;
  *result = bytes[0] != 0;
  return true;
}

bool PickleIterator::ReadString(std::string* result) {
  // Restoring start on failure leaves the count unread as well, so a failed read moves neither the
  // position nor the output.
  const size_t start = read_index_;
  size_t length = 0;
  const char* bytes = ReadLength(&length) ? ReadBytes(length) : nullptr;
  if (!bytes) {
    read_index_ = start;
    return false;
  }
  result->assign(bytes, length);
  return true;
}

bool PickleIterator::ReadString16(std::wstring* result) {
  const size_t start = read_index_;
  size_t length = 0;
  // The count is at most INT_MAX, so its byte count fits a size_t.
  const char* bytes = ReadLength(&length) ? ReadBytes(length * sizeof(wchar_t)) : nullptr;
  if (!bytes) {
    read_index_ = start;
    return false;
  }
  result->resize(length);
  std::memcpy(result->data(), bytes, length * sizeof(wchar_t));
  return true;
}

const char* PickleIterator::ReadBytes(size_t size) {
  // read_index_ never exceeds payload_size_, so this subtraction cannot underflow.
  const size_t remaining = payload_size_ - read_index_;
  if (size > remaining)
    return nullptr;
  const char* bytes = payload_ + read_index_;
  // The last field's padding may be missing: nothing is read from it.
  const size_t padded = size + PaddingAfter(size);
  // Worked example: a payload of 7 bytes holds count 3 and "abc". After the count, the index is 4
  // and 3 bytes remain. The padded size of 4 is capped to 3, which leaves the index at 7.
  read_index_ += padded < remaining ? padded : remaining;
  return bytes;
}

bool PickleIterator::ReadLength(size_t* length) {
  int value = 0;
  if (!ReadInt(&value))
    return false;
  // Negative counts are rejected here, before the cast could turn them into huge sizes.
  if (value < 0)
    return false;
  *length = static_cast<size_t>(value);
  return true;
}

}  // namespace base
