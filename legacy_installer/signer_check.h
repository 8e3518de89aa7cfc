#ifndef LEGACY_INSTALLER_SIGNER_CHECK_H_
#define LEGACY_INSTALLER_SIGNER_CHECK_H_

#include <string>

namespace brenlo {

// True when |path| carries a valid Authenticode signature and it, or a signature nested in it that
// is itself valid for the file, was made by the expected signer (the build's firm).
bool VerifyFileSignature(const std::wstring& path);

// The same with the signer's simple display name given, compared exactly.
bool VerifyFileSignatureBy(const std::wstring& path, const std::wstring& expected_signer);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_SIGNER_CHECK_H_
