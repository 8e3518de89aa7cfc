#include "desktop/windows/installer/service/transactions/staged_file_write.h"

#include <cstdint>
#include <memory>

#include "base/files/file_util.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/transactions/copy_file_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

bool ReplaceFileInTransaction(Transaction* transaction, const base::FilePath& target,
                              const std::function<bool(const base::FilePath&)>& write) {
  uint8_t random[8] = {};
  base::RandBytes(random, sizeof(random));
  const base::FilePath staging(target.value() + L"." +
                               base::ASCIIToWide(base::HexEncode(random, sizeof(random))) +
                               L".new");
  bool replaced = write(staging);
  if (replaced)
    replaced = transaction->Execute(std::make_unique<FileCopy>(staging, target));
  base::DeleteFile(staging);
  return replaced;
}
