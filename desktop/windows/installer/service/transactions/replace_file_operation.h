#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REPLACE_FILE_OPERATION_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REPLACE_FILE_OPERATION_H_

#include <windows.h>

#include <vector>

#include "base/files/file_path.h"
#include "desktop/windows/installer/service/transactions/operation.h"

// Puts a file written beside the target (same folder, or another of the same volume) in the
// target's place with one rename, so that whoever looks at the target's name at any moment, a
// process killed halfway included, finds the old file or the new one, whole. The old file is kept
// under a backup name in the same folder, made while it is still in place (a second link to it, or
// a copy where links are refused), until the commit deletes it; Rollback renames it back over the
// target in one step, or deletes the target when there was no old file. The replacement's own name
// is gone once Execute succeeds, also after a rollback. A reader that holds the target open for a
// moment is waited for, as long as the file writer waits for one
// (ImportantFileWriter::GetRetryPeriod); one that holds it longer fails Execute.
class FileReplacement : public Operation {
 public:
  FileReplacement(const base::FilePath& replacement, const base::FilePath& target);
  ~FileReplacement() override;

  bool Execute(Transaction* sub_operations) override;
  void Rollback() override;

  // Empty until a backup is made, and again once it is gone.
  const base::FilePath& backup_path() const { return backup_path_; }

 protected:
  // The two ways of keeping the old file; neither replaces a file at |backup|. Seams for tests that
  // need a file system without links, or one that refuses both.
  virtual bool CreateLink(const base::FilePath& existing, const base::FilePath& backup);
  virtual bool CopyAside(const base::FilePath& existing, const base::FilePath& backup);

 private:
  bool MakeBackup();
  // Puts the attributes the old file had back on the target.
  void RestoreAttributes() const;

  const base::FilePath replacement_;
  const base::FilePath target_;
  base::FilePath backup_path_;
  // What GetFileAttributes said of the target before anything was changed.
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
  bool read_only_cleared_ = false;
  bool replaced_ = false;
};

// A fresh name beside |target| to write its replacement under: "<target>.<16 hex digits>.new", the
// first 8 the process id, the rest random. Backups are named the same way, ending in ".old".
base::FilePath MakeStagingPath(const base::FilePath& target);

// The staging and backup files of |target| that a process ended before it could remove them left
// in its folder, and what the file writer left of a staging file it was killed while writing
// ("<staging name>.<16 hex digits>.tmp"): exactly those forms of name, in any case, whose process
// (the first 8 digits after the target's name) no longer runs; never anything else. Whether each
// is a plain file is for the caller to check as it deletes it.
std::vector<base::FilePath> FindReplacementLeftovers(const base::FilePath& target);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TRANSACTIONS_REPLACE_FILE_OPERATION_H_
