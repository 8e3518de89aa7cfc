#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_ARCHIVE_ENTRY_NAME_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_ARCHIVE_ENTRY_NAME_H_

#include <string>
#include <string_view>

// Turns an archive entry's name into a path relative to the folder it is unpacked into, with '\'
// between its parts ('/' is taken as '\'). False for a name that could reach outside that folder
// or name something other than a file in it: empty, absolute or UNC, with a drive letter or any ':'
// (alternate streams), with a part made only of dots and spaces (such as "..") or empty, or with a
// part that Windows takes for a device (CON, NUL, COM1.txt, ...).
bool NormalizeArchiveEntryName(std::wstring_view name, std::wstring* relative_path);

// Whether a part of |relative_path| (parts separated by '\') has the form of the short (8.3) name
// that Windows gives a longer name: at most eight characters with a tilde, and at most three after
// a dot. Such a name can be another name's file, whatever its letters.
bool HasShortNamePart(std::wstring_view relative_path);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_ARCHIVE_ENTRY_NAME_H_
