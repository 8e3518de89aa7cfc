#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_DIGEST_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_DIGEST_H_

#include <windows.h>

#include <wincrypt.h>

#include <string>
#include <string_view>

#include "desktop/windows/installer/package_fetcher/pe_image.h"

// The digest of |data| with the CryptoAPI hash |algorithm| (CALG_SHA1, CALG_SHA_256, ...), as raw
// bytes. False when the algorithm is not available.
bool ComputeDigest(ALG_ID algorithm, std::string_view data, std::string* digest);

// The Authenticode digest of the PE image open in |file| (read access) whose headers |layout|
// describes: every byte of the file but the checksum, the certificate table's directory entry and
// the certificate table. False when the image cannot carry a signature, the table lies outside the
// file, or the file cannot be read.
bool ComputeAuthenticodeDigest(HANDLE file, const PeSignatureLayout& layout, ALG_ID algorithm,
                               std::string* digest);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_AUTHENTICODE_DIGEST_H_
