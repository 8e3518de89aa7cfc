#include "desktop/windows/installer/service/transactions/staged_file_write.h"

#include <memory>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "desktop/windows/installer/service/transactions/replace_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

bool ReplaceFileInTransaction(Transaction* transaction, const base::FilePath& target,
                              const std::function<bool(const base::FilePath&)>& write) {
  const base::FilePath staging = MakeStagingPath(target);
  const bool replaced =
      write(staging) &&
      transaction->Execute(std::make_unique<FileReplacement>(staging, target));
  // Once replaced, the staging name is gone.
  if (!replaced)
    base::DeleteFile(staging);
  return replaced;
}

void RemoveReplacementLeftovers(const base::FilePath& target) {
  for (const base::FilePath& leftover : FindReplacementLeftovers(target)) {
    LOG(INFO) << "Removing " << leftover << ", left by an earlier run";
    if (!base::DeleteFile(leftover))
      PLOG(WARNING) << "Couldn't remove " << leftover;
  }
}
