#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

// Copies one file over whatever is at the target (moved aside until commit) or into a folder that
// is created first. The copy never keeps a read-only attribute.
class FileCopy : public Operation {
 public:
  FileCopy(const base::FilePath& source, const base::FilePath& target);
  ~FileCopy() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

 private:
  const base::FilePath source_;
  const base::FilePath target_;
  bool done_ = false;
  // The source's read-only attribute was cleared for the copy; Rollback sets it again.
  bool source_read_only_cleared_ = false;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_COPY_FILE_OPERATION_H_
