#ifndef LEGACY_INSTALLER_AUTHENTICODE_DIGEST_H_
#define LEGACY_INSTALLER_AUTHENTICODE_DIGEST_H_

#include <windows.h>

#include <wincrypt.h>

#include <string>

namespace brenlo {

// The digest with |algorithm| of the bytes [data, data + length); false when the algorithm is not
// available.
bool ComputeDigest(ALG_ID algorithm, const void* data, size_t length, std::string* digest);

// The Authenticode digest of the PE image |file| with |algorithm|: the whole file but its checksum,
// the certificate table's directory entry and the certificate table. False when the file is no PE
// image or cannot be read.
bool ComputeAuthenticodeDigest(HANDLE file, ALG_ID algorithm, std::string* digest);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_AUTHENTICODE_DIGEST_H_
