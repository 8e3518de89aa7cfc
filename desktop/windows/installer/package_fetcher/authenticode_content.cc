#include "desktop/windows/installer/package_fetcher/authenticode_content.h"

#include <cstdint>

namespace {

constexpr uint8_t kOctetStringTag = 0x04;
constexpr uint8_t kObjectIdentifierTag = 0x06;
constexpr uint8_t kSequenceTag = 0x30;
constexpr char kPeImageDataOid[] = "1.3.6.1.4.1.311.2.1.15";  // SPC_PE_IMAGE_DATAOBJ

// Reads DER elements one after another from a buffer; every read stays inside it.
class DerReader {
 public:
  explicit DerReader(std::string_view data) : rest_(data) {}

  bool empty() const { return rest_.empty(); }

  // The next element: its one-byte identifier and its contents.
  bool Read(uint8_t* tag, std::string_view* contents) {
    if (rest_.size() < 2)
      return false;
    *tag = static_cast<uint8_t>(rest_[0]);
    if ((*tag & 0x1f) == 0x1f)  // multi-byte identifiers do not occur here
      return false;
    size_t length = static_cast<uint8_t>(rest_[1]);
    size_t header = 2;
    if (length & 0x80) {
      const size_t count = length & 0x7f;
      // Indefinite lengths (count 0) are not DER; four bytes are more than any signature needs.
      if (count == 0 || count > 4 || rest_.size() < 2 + count)
        return false;
      length = 0;
      for (size_t i = 0; i < count; ++i)
        length = (length << 8) | static_cast<uint8_t>(rest_[2 + i]);
      header += count;
    }
    if (length > rest_.size() - header)
      return false;
    *contents = rest_.substr(header, length);
    rest_.remove_prefix(header + length);
    return true;
  }

  bool Expect(uint8_t expected_tag, std::string_view* contents) {
    uint8_t tag = 0;
    return Read(&tag, contents) && tag == expected_tag;
  }

 private:
  std::string_view rest_;
};

// The dotted text of the object identifier contents |der|.
bool DecodeObjectIdentifier(std::string_view der, std::string* oid) {
  if (der.empty())
    return false;
  std::string text;
  uint64_t value = 0;
  bool first = true;
  for (size_t i = 0; i < der.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(der[i]);
    if (value > (UINT64_MAX >> 7))
      return false;
    value = (value << 7) | (byte & 0x7f);
    if (byte & 0x80) {
      if (i + 1 == der.size())
        return false;
      continue;
    }
    if (first) {
      // The first number holds the first two arcs.
      const uint64_t arc = value < 40 ? 0 : value < 80 ? 1 : 2;
      text.append(std::to_string(arc)).append(1, '.').append(std::to_string(value - arc * 40));
      first = false;
    } else {
      text.append(1, '.').append(std::to_string(value));
    }
    value = 0;
  }
  *oid = std::move(text);
  return true;
}

// Reads |der| as exactly one element with |tag|.
bool ReadWhole(std::string_view der, uint8_t tag, std::string_view* contents) {
  DerReader reader(der);
  return reader.Expect(tag, contents) && reader.empty();
}

}  // namespace

bool GetDerContents(std::string_view der, std::string_view* contents) {
  DerReader reader(der);
  uint8_t tag = 0;
  return reader.Read(&tag, contents) && reader.empty();
}

bool ParseDerOctetString(std::string_view der, std::string* bytes) {
  std::string_view contents;
  if (!ReadWhole(der, kOctetStringTag, &contents))
    return false;
  bytes->assign(contents);
  return true;
}

bool ParsePeImageIndirectData(std::string_view der, std::string* algorithm, std::string* digest) {
  // SpcIndirectDataContent ::= SEQUENCE {
  //   data SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL },
  //   messageDigest SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING } }
  std::string_view indirect_data;
  if (!ReadWhole(der, kSequenceTag, &indirect_data))
    return false;
  DerReader fields(indirect_data);
  std::string_view data, message_digest;
  if (!fields.Expect(kSequenceTag, &data) || !fields.Expect(kSequenceTag, &message_digest) ||
      !fields.empty()) {
    return false;
  }
  std::string_view type_der;
  std::string type;
  if (!DerReader(data).Expect(kObjectIdentifierTag, &type_der) ||
      !DecodeObjectIdentifier(type_der, &type) || type != kPeImageDataOid) {
    return false;
  }
  DerReader digest_fields(message_digest);
  std::string_view algorithm_identifier, digest_bytes;
  if (!digest_fields.Expect(kSequenceTag, &algorithm_identifier) ||
      !digest_fields.Expect(kOctetStringTag, &digest_bytes) || !digest_fields.empty()) {
    return false;
  }
  std::string_view algorithm_der;
  std::string algorithm_oid;
  if (!DerReader(algorithm_identifier).Expect(kObjectIdentifierTag, &algorithm_der) ||
      !DecodeObjectIdentifier(algorithm_der, &algorithm_oid)) {
    return false;
  }
  *algorithm = std::move(algorithm_oid);
  digest->assign(digest_bytes);
  return true;
}
