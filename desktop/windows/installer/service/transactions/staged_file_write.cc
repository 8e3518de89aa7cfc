/*
 * Writes a target's new contents under a fresh staging name beside it, then hands a
 * FileReplacement to the transaction to rename it into place, deleting the staging file on any
 * failure. It also clears side files that ended runs left beside a target.
 */
#include "desktop/windows/installer/service/transactions/staged_file_write.h"

#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/win/file_in_folder.h"
#include "desktop/windows/installer/service/transactions/replace_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

bool ReplaceFileInTransaction(Transaction* transaction, const base::FilePath& target,
                              const std::function<bool(const base::FilePath&)>& write) {
  const base::FilePath staging = MakeStagingPath(target);
  // Short-circuits: when write fails, no FileReplacement reaches the transaction.
  const bool replaced =
      write(staging) &&
      transaction->Execute(std::make_unique<FileReplacement>(staging, target));
  // Once replaced, the staging name is gone.
  if (!replaced)
    base::DeleteFile(staging);
  return replaced;
}

std::vector<base::FilePath> RemoveReplacementLeftovers(const base::FilePath& target) {
  std::vector<base::FilePath> held;
  for (const base::FilePath& leftover : FindReplacementLeftovers(target)) {
    LOG(INFO) << "Removing " << leftover << ", left by an earlier run";
    // Only kFailed results are returned to the caller; links and other non-plain files are skipped
    // without being reported.
    switch (base::win::DeletePlainFile(leftover)) {
      case base::win::PlainFileDeletion::kDeleted:
        break;
      case base::win::PlainFileDeletion::kNotPlain:
        LOG(WARNING) << leftover << " is no plain file; it is left as it is";
        break;
      case base::win::PlainFileDeletion::kFailed:
        PLOG(WARNING) << "Couldn't remove " << leftover;
        held.push_back(leftover);
        break;
    }
  }
  return held;
}
