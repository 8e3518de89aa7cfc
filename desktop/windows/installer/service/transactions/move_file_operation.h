#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

// Moves one file over whatever is at the target (moved aside until commit) or into a folder that is
// created first. Rollback moves it back.
class FileMove : public Operation {
 public:
  FileMove(const base::FilePath& source, const base::FilePath& target);
  ~FileMove() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

 private:
  const base::FilePath source_;
  const base::FilePath target_;
  bool done_ = false;
  bool source_read_only_cleared_ = false;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_MOVE_FILE_OPERATION_H_
