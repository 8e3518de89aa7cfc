#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_

#include <memory>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

// Creates a folder and its missing ancestors. Rollback removes the created levels, deepest first,
// as long as they are empty.
class FolderCreation : public Operation {
 public:
  explicit FolderCreation(const base::FilePath& path);
  ~FolderCreation() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

 private:
  const base::FilePath path_;
  // The nearest ancestor that existed before; empty while nothing was created.
  base::FilePath existing_ancestor_;
};

std::unique_ptr<Operation> MakeFolderCreation(const base::FilePath& path);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_CREATE_FOLDER_OPERATION_H_
