#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_CONTENT_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_CONTENT_H_

#include <string>
#include <string_view>

// Readers of the few DER encodings inside an Authenticode signature that the signer check compares
// itself. Each takes exactly one DER element (nothing after it) and fails on anything else.

// The contents octets of the element |der| (without its identifier and length): what a signer's
// message digest is computed over when |der| is the signed content.
bool GetDerContents(std::string_view der, std::string_view* contents);

// The bytes of the OCTET STRING |der| (the value of a message-digest attribute).
bool ParseDerOctetString(std::string_view der, std::string* bytes);

// The digest algorithm (a dotted object identifier) and the digest that the SpcIndirectDataContent
// |der| names; false unless its data is of the PE image type.
bool ParsePeImageIndirectData(std::string_view der, std::string* algorithm, std::string* digest);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_CONTENT_H_
