#ifndef BASE_PICKLE_H_
#define BASE_PICKLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A flat record of fields, as one process writes it for another:
//   header   uint32 payload size (the bytes after the header);
//   payload  fields, each starting at a multiple of 4 bytes from the payload's start, the gap before
//            the next one filled with zero bytes:
//            int       4 bytes, two's complement;
//            bool      an int of 1 or 0 (a reader looks at the first byte only);
//            string    int byte count n, then n bytes (no terminator);
//            string16  int count n of UTF-16 code units, then 2 * n bytes of UTF-16 (no terminator).
// All integers little-endian, the byte order of every Windows machine.
//
// A record read from outside the process is untrusted: a header that is missing or names more
// payload than was received makes the record unreadable, and every read checks its bounds.
class Pickle {
 public:
  // An empty record to write into.
  Pickle();
  // A copy of a received record of |size| bytes. Bytes after the payload the header names are not
  // kept.
  Pickle(const void* data, size_t size);
  Pickle(const Pickle&) = default;
  Pickle& operator=(const Pickle&) = default;
  Pickle(Pickle&&) = default;
  Pickle& operator=(Pickle&&) = default;
  ~Pickle() = default;

  void WriteInt(int value);
  void WriteBool(bool value);
  void WriteString(std::string_view value);
  void WriteString16(std::wstring_view value);

  // False for a received record whose header was missing or named more payload than it had.
  bool is_valid() const { return valid_; }
  // The whole record, header included, as it goes over the wire (just a zero header when invalid).
  const char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  const char* payload() const { return bytes_.data() + kHeaderSize; }
  size_t payload_size() const { return bytes_.size() - kHeaderSize; }

  static constexpr size_t kHeaderSize = sizeof(uint32_t);

 private:
  // Appends |size| bytes, then zeros up to the next multiple of 4, and updates the header.
  void WriteBytes(const void* data, size_t size);

  std::string bytes_;
  bool valid_ = true;
};

// Reads the fields of a pickle in order. A read that fails (a field that is not all there, a
// negative count, a record that is not valid) leaves its output unchanged and returns false.
class PickleIterator {
 public:
  // |pickle| must outlive the iterator.
  explicit PickleIterator(const Pickle& pickle);

  [[nodiscard]] bool ReadInt(int* result);
  [[nodiscard]] bool ReadBool(bool* result);
  [[nodiscard]] bool ReadString(std::string* result);
  [[nodiscard]] bool ReadString16(std::wstring* result);

 private:
  // The next |size| bytes of payload, or null when fewer remain; moves past them and their padding.
  const char* ReadBytes(size_t size);
  // A count field that is not negative.
  bool ReadLength(size_t* length);

  const char* payload_;
  size_t payload_size_;
  size_t read_index_ = 0;
};

}  // namespace base

#endif  // BASE_PICKLE_H_
