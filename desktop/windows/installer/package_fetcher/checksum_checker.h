#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/files/file_path.h"

// The SHA-256 digest of |size| bytes at |data| as 64 lower-case hexadecimal digits.
std::string ComputeSha256Hex(const void* data, size_t size);

// Whether the SHA-256 digest of the file at |path| is |expected| exactly: lower-case hexadecimal, an
// upper-case text never matches. The file is read in pieces, whatever its size.
bool CheckFileChecksum(const base::FilePath& path, const std::string& expected);
// The same for the file open as |file| (with read access), read from its start: for a file that
// the caller holds against changes from the check until its use.
bool CheckFileChecksum(HANDLE file, const std::string& expected);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CHECKSUM_CHECKER_H_
