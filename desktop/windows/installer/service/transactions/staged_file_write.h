#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_

#include <functional>

#include "base/files/file_path.h"

class Transaction;

// Puts what |write| writes at |target| as a change of |transaction|: written beside the target
// first, then copied over it, the old file kept aside until the transaction commits.
bool ReplaceFileInTransaction(Transaction* transaction, const base::FilePath& target,
                              const std::function<bool(const base::FilePath&)>& write);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_
