#ifndef LEGACY_INSTALLER_BRENLO_SETTINGS_H_
#define LEGACY_INSTALLER_BRENLO_SETTINGS_H_

namespace brenlo {

// Build settings (brenlo_settings.cc.in, filled in by CMake).

// The address of the last installer made for Windows XP and Vista.
extern const wchar_t kDownloadUrl[];
// The simple display name of the certificate that signs it.
extern const wchar_t kExpectedSigner[];
// Its internal version "N.M": N must be this number, M at least the minimum patch number.
extern const int kExpectedBuildNumber;
extern const int kMinimumPatchNumber;
// The maker's domain (with a leading "."), and its two internal domain suffixes.
extern const wchar_t kMakerDomain[];
extern const wchar_t kInternalDomainSuffix1[];
extern const wchar_t kInternalDomainSuffix2[];
// Test editions only: the environment variable that names the download address in place of
// kDownloadUrl (empty in a shipping build, which reads no environment).
extern const wchar_t kDownloadUrlVariable[];

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_BRENLO_SETTINGS_H_
