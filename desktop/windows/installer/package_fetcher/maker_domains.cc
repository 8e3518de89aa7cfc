/*
 * Widens three string macros that come from outside this file and returns them as wide strings.
 */
#include "desktop/windows/installer/package_fetcher/maker_domains.h"

// Two levels make the preprocessor expand the macro to its string literal first, so L is pasted
// onto that literal and not onto the macro's name.
#define VN_WIDEN2(text) L##text
#define VN_WIDEN(text) VN_WIDEN2(text)

std::wstring GetMakerDomain() { return VN_WIDEN(VN_MAKER_DOMAIN); }

std::wstring GetFirstInternalDomainSuffix() { return VN_WIDEN(VN_INTERNAL_DOMAIN_SUFFIX_1); }

std::wstring GetSecondInternalDomainSuffix() { return VN_WIDEN(VN_INTERNAL_DOMAIN_SUFFIX_2); }
