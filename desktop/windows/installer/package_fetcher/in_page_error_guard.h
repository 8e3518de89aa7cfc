#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_IN_PAGE_ERROR_GUARD_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_IN_PAGE_ERROR_GUARD_H_

#include <windows.h>

#include <cstddef>

// Runs |body|(|context|) on this thread. Memory mapped from a file can fail to page in (a disk or
// network error); Windows then raises EXCEPTION_IN_PAGE_ERROR at the access. When that happens on
// this thread at an address in [|begin|, |begin| + |size|), |body| is abandoned where it stands and
// false is returned with the exception's NTSTATUS in |status|; any other exception passes on. True
// when |body| returned. |body| must hold nothing that needs cleaning up when abandoned (no C++
// objects with destructors between this call and the access, no locks).
bool RunGuardingInPageErrors(const void* begin, size_t size, void (*body)(void* context),
                             void* context, NTSTATUS* status);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_IN_PAGE_ERROR_GUARD_H_
