#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_OPERATION_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_OPERATION_UTIL_H_

#include "base/files/file_path.h"

class Transaction;

// What the file operations share.

// Makes room for a file at |target| through preparatory operations: an existing target is deleted
// (moved aside until commit), a missing parent folder is created.
bool PrepareFileTarget(const base::FilePath& target, Transaction* sub_operations);

// Moves a file or folder, replacing a file at |to| unless |replace_existing| is false (across
// volumes files are copied). Refuses paths of MAX_PATH characters or more. On failure the Windows
// error is left in GetLastError (ERROR_ALREADY_EXISTS when |to| is taken and may not be replaced).
bool MovePath(const base::FilePath& from, const base::FilePath& to, bool replace_existing = true);

// Clears the read-only attribute; true when |cleared| says whether it was set.
bool ClearReadOnly(const base::FilePath& path, bool* cleared);
void SetReadOnly(const base::FilePath& path);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_FILE_OPERATION_UTIL_H_
