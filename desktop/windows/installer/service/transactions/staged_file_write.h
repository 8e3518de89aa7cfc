#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_

#include <functional>
#include <vector>

#include "base/files/file_path.h"

class Transaction;

// Puts what |write| writes at |target| as a change of |transaction|: written beside the target
// first, under a name of its own, then put in the target's place in one step (FileReplacement), so
// that the target is never missing nor half written. The staging file never outlives the call.
bool ReplaceFileInTransaction(Transaction* transaction, const base::FilePath& target,
                              const std::function<bool(const base::FilePath&)>& write);

// Deletes the staging and backup files that a process ended halfway left beside |target| (see
// FindReplacementLeftovers). Only plain files of the folder go: a link at such a name stays, and so
// does what it leads to. Returns the plain ones that cannot be deleted now (held open). Call it
// before the first replacement of |target| in a transaction, never between two: the backup of an
// earlier replacement that the transaction may still roll back has the same form of name.
std::vector<base::FilePath> RemoveReplacementLeftovers(const base::FilePath& target);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_STAGED_FILE_WRITE_H_
