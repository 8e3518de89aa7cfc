#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_

#include <windows.h>

#include <memory>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

// Removes a file or folder in two phases: Execute moves it aside to "<path>.<seconds>.old" (or, when
// that name is taken, "<path>.<seconds>.<n>.old"), the commit deletes that (or schedules it for
// the next restart). An access list that denies the deletion is taken over permanently; Rollback
// brings the file back with the attributes it had.
class FileDeletion : public Operation {
 public:
  // |check_in_use|: a ".exe" or ".dll" that a running process keeps open is refused and put back.
  // |remove_empty_parents_up_to|: the commit also removes the folders above |path| that are left
  // empty, from its own folder up to and including this one (the folder the installation made);
  // nothing above it, nothing when |path| does not lie below it, and never a protected folder
  // (see ProtectedFolders). Empty: no folder is removed.
  FileDeletion(const base::FilePath& path, bool check_in_use,
               const base::FilePath& remove_empty_parents_up_to = base::FilePath());
  ~FileDeletion() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

  const base::FilePath& temporary_path() const { return temporary_path_; }

 protected:
  // The rename that moves the path aside; never replaces a file at |to| (fails with
  // ERROR_ALREADY_EXISTS instead). A seam for tests that need a refusal that the platform does not
  // produce on its own.
  virtual bool MoveAside(const base::FilePath& from, const base::FilePath& to);
  // The in-use check's open of the moved file for writing, which fails while a process runs it or
  // has it loaded. A seam for tests that need the platform's refusal to open a read-only file for
  // writing.
  virtual HANDLE OpenForWriting(const base::FilePath& path);

 private:
  // Moves the file back from its temporary name and puts back its attributes.
  bool MoveBack();
  // The commit's removal of the folders left empty.
  void RemoveEmptyParents() const;

  const base::FilePath path_;
  base::FilePath temporary_path_;
  // What GetFileAttributes said before anything was changed.
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
  bool moved_ = false;
  const bool check_in_use_;
  const base::FilePath remove_empty_parents_up_to_;
};

std::unique_ptr<Operation> MakeFileDeletion(
    const base::FilePath& path, bool check_in_use,
    const base::FilePath& remove_empty_parents_up_to = base::FilePath());

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_DELETE_FILE_OPERATION_H_
