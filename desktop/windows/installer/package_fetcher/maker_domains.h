#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_MAKER_DOMAINS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_MAKER_DOMAINS_H_

#include <string>

// The maker's host suffixes (build settings), each with a leading '.', for the downloaders'
// allow-lists.
std::wstring GetMakerDomain();
std::wstring GetFirstInternalDomainSuffix();
std::wstring GetSecondInternalDomainSuffix();

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_MAKER_DOMAINS_H_
