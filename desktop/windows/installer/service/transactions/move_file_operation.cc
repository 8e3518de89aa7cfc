/*
 * Moves one file as an undoable step. Execute rejects paths with parent references, lets
 * PrepareFileTarget add its own steps to |sub_operations|, clears the source's read-only attribute
 * and moves the file. It records what it did in two flags, which Rollback reads to move the file
 * back and set the attribute again.
 */
#include "desktop/windows/installer/service/transactions/move_file_operation.h"

#include "base/logging.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"

FileMove::FileMove(const base::FilePath& source, const base::FilePath& target)
    : source_(source), target_(target) {}

FileMove::~FileMove() = default;

bool FileMove::Execute(Transaction* sub_operations) {
  // Refused like a copy's: a step never means a path that climbs out of its folder.
  if (source_.ReferencesParent() || target_.ReferencesParent()) {
    LOG(ERROR) << "File copy failed: path with parent references";
    return false;
  }
  if (!PrepareFileTarget(target_, sub_operations))
    return false;
  LOG(INFO) << "Moving " << source_ << "to" << target_;
  // A failure to clear the attribute only logs a warning; the move is still attempted.
  if (!ClearReadOnly(source_, &source_read_only_cleared_))
    PLOG(WARNING) << "Couldn't clear RO attribute of " << source_;
  if (!MovePath(source_, target_)) {
    PLOG(ERROR) << "File copy failed";
    return false;
  }
  LOG(INFO) << "File copied successfully";
  done_ = true;
  return true;
}

void FileMove::Rollback() {
  // Only a move that succeeded is reversed, so a failed Execute never moves the target onto the
  // source.
  if (done_)
    MovePath(target_, source_);
  done_ = false;
  if (source_read_only_cleared_)
    SetReadOnly(source_);
  source_read_only_cleared_ = false;
}
