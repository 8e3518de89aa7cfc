#ifndef LEGACY_INSTALLER_DER_READER_H_
#define LEGACY_INSTALLER_DER_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace brenlo {

// One DER element: its tag and where its contents lie.
struct DerElement {
  uint8_t tag = 0;
  const uint8_t* contents = nullptr;
  size_t length = 0;
  // The element's whole encoding ends here.
  const uint8_t* end = nullptr;
};

// Reads the element at [data, data + size); false when it is not well formed or runs past the end.
bool ReadDerElement(const uint8_t* data, size_t size, DerElement* element);

// The dotted text of an OBJECT IDENTIFIER's contents; empty when malformed.
std::string DerObjectIdentifierText(const uint8_t* contents, size_t length);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_DER_READER_H_
