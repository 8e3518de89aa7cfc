#include "desktop/windows/installer/service/transactions/replace_file_operation.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/logging.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/time.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"

namespace {

// Replacing a name deletes the file that had it.
constexpr ACCESS_MASK kReplaceAccess = FILE_GENERIC_WRITE | DELETE;
constexpr size_t kRandomDigits = 16;
constexpr std::wstring_view kStagingSuffix = L".new";
constexpr std::wstring_view kBackupSuffix = L".old";
// What the file writer leaves when it is killed while it writes a staging file:
// "<staging name>.<16 hex digits>.tmp".
constexpr std::wstring_view kWriterSuffix = L".tmp";
// A reader that holds the target for a moment (the launcher reads the install log) is waited for,
// trying again this often, for as long as the file writer waits for one.
constexpr DWORD kBusyRetryPauseMs = 10;
// Fresh random names tried for the backup before giving up: each is taken only by someone
// else's file.
constexpr int kBackupNameAttempts = 8;

// "<target>.<8 hex digits of the process id><8 random hex digits><suffix>": the id tells another
// run whether the file's process still runs.
base::FilePath MakeSidePath(const base::FilePath& target, std::wstring_view suffix) {
  const DWORD process_id = ::GetCurrentProcessId();
  uint8_t digits[kRandomDigits / 2] = {static_cast<uint8_t>(process_id >> 24),
                                       static_cast<uint8_t>(process_id >> 16),
                                       static_cast<uint8_t>(process_id >> 8),
                                       static_cast<uint8_t>(process_id)};
  base::RandBytes(digits + 4, sizeof(digits) - 4);
  return base::FilePath(target.value() + L"." +
                        base::ASCIIToWide(base::HexEncode(digits, sizeof(digits))) +
                        std::wstring(suffix));
}

// Whether the process named by a side file's first 8 digits runs (this one included). One that
// cannot be looked at counts as running: its file stays for a later run.
bool OwnerRuns(std::wstring_view digits) {
  uint32_t process_id = 0;
  for (wchar_t digit : digits.substr(0, 8)) {
    process_id = process_id * 16 + (digit <= L'9' ? digit - L'0' : (digit | 0x20) - L'a' + 10);
  }
  if (process_id == 0)
    return false;
  base::win::ScopedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process.is_valid())
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

bool IsRefusedPath(const base::FilePath& path) {
  return path.value().size() >= MAX_PATH || path.ReferencesParent();
}

bool IsNameTaken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

bool IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsHexDigits(std::wstring_view digits) {
  for (wchar_t digit : digits) {
    if (!IsHexDigit(digit))
      return false;
  }
  return true;
}

// "<target name>.<16 hex>.new" and "<target name>.<16 hex>.old", and what the file writer left of
// a staging file, "<target name>.<16 hex>.new.<16 hex>.tmp"; in any case.
bool IsSideName(std::wstring_view name, std::wstring_view target_name) {
  const size_t side_size = target_name.size() + 1 + kRandomDigits + kStagingSuffix.size();
  if (name.size() < side_size ||
      !base::EqualsCaseInsensitiveASCII(name.substr(0, target_name.size()), target_name) ||
      name[target_name.size()] != L'.' ||
      !IsHexDigits(name.substr(target_name.size() + 1, kRandomDigits))) {
    return false;
  }
  const std::wstring_view suffix = name.substr(side_size - kStagingSuffix.size(),
                                               kStagingSuffix.size());
  if (name.size() == side_size) {
    return base::EqualsCaseInsensitiveASCII(suffix, kStagingSuffix) ||
           base::EqualsCaseInsensitiveASCII(suffix, kBackupSuffix);
  }
  const std::wstring_view writer_part = name.substr(side_size);
  return name.size() == side_size + 1 + kRandomDigits + kWriterSuffix.size() &&
         base::EqualsCaseInsensitiveASCII(suffix, kStagingSuffix) && writer_part[0] == L'.' &&
         IsHexDigits(writer_part.substr(1, kRandomDigits)) &&
         base::EqualsCaseInsensitiveASCII(writer_part.substr(1 + kRandomDigits), kWriterSuffix);
}

// Errors of a file that someone else holds open for now.
bool IsBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Calls |attempt| until it succeeds, for as long as it fails only because someone holds the file
// and |deadline| has not passed. Keeps the last error for the caller.
template <typename Attempt>
bool RetryWhileBusy(base::TimeTicks deadline, const Attempt& attempt) {
  while (true) {
    if (attempt())
      return true;
    const DWORD error = ::GetLastError();
    if (!IsBusy(error) || base::TimeTicks::Now() >= deadline) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kBusyRetryPauseMs);
  }
}

// Whether nobody holds |path| open without letting it be deleted. Such a holder would make the
// rename fail once the backup is made, and keep the backup from being deleted too: sharing belongs
// to the file, whichever of its names opened it.
bool CanBeReplaced(const base::FilePath& path) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  return file.is_valid();
}

// Written data reaches the disk before the rename that makes it the target: after a power cut
// the target's name must not lead to blocks that were never written.
void FlushToDisk(const base::FilePath& path) {
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  if (!file.is_valid() || !::FlushFileBuffers(file.get()))
    PLOG(WARNING) << "Couldn't flush " << path;
}

}  // namespace

FileReplacement::FileReplacement(const base::FilePath& replacement, const base::FilePath& target)
    : replacement_(replacement), target_(target) {}

FileReplacement::~FileReplacement() {
  if (backup_path_.empty())
    return;
  LOG(INFO) << "Actual removal of " << backup_path_;
  if (!base::DeleteFile(backup_path_) &&
      !::MoveFileExW(backup_path_.value().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    PLOG(WARNING) << "Scheduling the removal of " << backup_path_ << " failed";
  }
}

bool FileReplacement::Execute(Transaction* /*sub_operations*/) {
  // A backup name is the target's with 21 characters more.
  if (IsRefusedPath(replacement_) || IsRefusedPath(target_) ||
      target_.value().size() + 1 + kRandomDigits + kBackupSuffix.size() >= MAX_PATH) {
    LOG(ERROR) << "File replacement failed: path too long or with parent references";
    return false;
  }
  LOG(INFO) << "Replacing " << target_ << " with " << replacement_;
  // One wait in all for a reader of the target, as long as the file writer's.
  const base::TimeTicks deadline =
      base::TimeTicks::Now() + base::ImportantFileWriter::GetRetryPeriod();
  attributes_ = ::GetFileAttributesW(target_.value().c_str());
  if (attributes_ == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      PLOG(ERROR) << "Cannot tell whether " << target_ << " exists";
      return false;
    }
  } else {
    if (attributes_ & FILE_ATTRIBUTE_DIRECTORY) {
      LOG(ERROR) << "File replacement failed: " << target_ << " is a folder";
      return false;
    }
    if (!HasAccess(target_.value(), SE_FILE_OBJECT, kReplaceAccess)) {
      std::unique_ptr<SavedSecurityInfo> no_restore;
      if (!GrantAccess(target_.value(), SE_FILE_OBJECT, kReplaceAccess, true, &no_restore)) {
        LOG(ERROR) << "Cannot obtain proper permissions on the file";
        return false;
      }
    }
    // A read-only file cannot be replaced. A link shares the attribute, so the backup is not
    // read-only either.
    if (!ClearReadOnly(target_, &read_only_cleared_)) {
      PLOG(ERROR) << "Couldn't clear RO attribute of " << target_;
      return false;
    }
    if (!RetryWhileBusy(deadline, [this] { return CanBeReplaced(target_); })) {
      PLOG(ERROR) << "File replacement failed: " << target_ << " is in use";
      return false;
    }
    if (!MakeBackup())
      return false;
  }
  FlushToDisk(replacement_);
  // Within one volume a rename, which replaces the name in one step; never a copy.
  if (!RetryWhileBusy(deadline, [this] {
        return ::MoveFileExW(replacement_.value().c_str(), target_.value().c_str(),
                             MOVEFILE_REPLACE_EXISTING) != FALSE;
      })) {
    PLOG(ERROR) << "File replacement failed";
    return false;
  }
  replaced_ = true;
  LOG(INFO) << "File replaced successfully";
  return true;
}

bool FileReplacement::MakeBackup() {
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    const base::FilePath backup = MakeSidePath(target_, kBackupSuffix);
    if (CreateLink(target_, backup)) {
      backup_path_ = backup;
      return true;
    }
    if (IsNameTaken(::GetLastError()))
      continue;
    PLOG(WARNING) << "Couldn't link " << backup << "; copying instead";
    if (CopyAside(target_, backup)) {
      backup_path_ = backup;
      return true;
    }
    if (!IsNameTaken(::GetLastError())) {
      PLOG(ERROR) << "Couldn't keep " << target_ << " under another name";
      return false;
    }
  }
  LOG(ERROR) << "No free name to keep " << target_ << " under";
  return false;
}

void FileReplacement::Rollback() {
  if (replaced_ && backup_path_.empty()) {
    // There was no old file.
    if (!base::DeleteFile(target_))
      PLOG(ERROR) << "Couldn't delete " << target_;
  } else if (replaced_) {
    if (::MoveFileExW(backup_path_.value().c_str(), target_.value().c_str(),
                      MOVEFILE_REPLACE_EXISTING)) {
      RestoreAttributes();
    } else {
      // Someone holds the new file open (sharing its deletion): its name cannot be replaced now,
      // but its bytes can be. Left under the backup name, the old file would go with the next
      // run's leftovers.
      PLOG(WARNING) << "Couldn't rename the old " << target_ << " back; copying it back";
      if (::CopyFileW(backup_path_.value().c_str(), target_.value().c_str(), FALSE)) {
        RestoreAttributes();
        if (!base::DeleteFile(backup_path_))
          PLOG(WARNING) << "Couldn't delete " << backup_path_;
      } else {
        PLOG(ERROR) << "Couldn't put the old " << target_ << " back; it stays as " << backup_path_;
      }
    }
  } else {
    // The old file is still in place; the backup is a second name or a copy of it.
    if (!backup_path_.empty() && !base::DeleteFile(backup_path_))
      PLOG(WARNING) << "Couldn't delete " << backup_path_;
    if (read_only_cleared_)
      RestoreAttributes();
  }
  // Whether or not that worked, the commit must not delete the old file.
  backup_path_.clear();
  replaced_ = false;
  read_only_cleared_ = false;
}

void FileReplacement::RestoreAttributes() const {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (attributes_ == INVALID_FILE_ATTRIBUTES)
    return;
  const DWORD current = ::GetFileAttributesW(target_.value().c_str());
  if (current != INVALID_FILE_ATTRIBUTES && (current & kSettable) != (attributes_ & kSettable)) {
    const DWORD settable = attributes_ & kSettable;
    ::SetFileAttributesW(target_.value().c_str(), settable ? settable : FILE_ATTRIBUTE_NORMAL);
  }
}

bool FileReplacement::CreateLink(const base::FilePath& existing, const base::FilePath& backup) {
  return ::CreateHardLinkW(backup.value().c_str(), existing.value().c_str(), nullptr);
}

bool FileReplacement::CopyAside(const base::FilePath& existing, const base::FilePath& backup) {
  if (::CopyFileW(existing.value().c_str(), backup.value().c_str(), TRUE))
    return true;
  const DWORD error = ::GetLastError();
  // Unless the name was someone else's, what the copy wrote before it failed is ours.
  if (!IsNameTaken(error))
    base::DeleteFile(backup);
  ::SetLastError(error);
  return false;
}

base::FilePath MakeStagingPath(const base::FilePath& target) {
  return MakeSidePath(target, kStagingSuffix);
}

std::vector<base::FilePath> FindReplacementLeftovers(const base::FilePath& target) {
  std::vector<base::FilePath> leftovers;
  const std::wstring target_name = target.BaseName().value();
  base::FileEnumerator files(target.DirName(), false, base::FileEnumerator::FILES,
                             target_name + L".*");
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    const std::wstring name = files.GetName();
    if (IsSideName(name, target_name) &&
        !OwnerRuns(std::wstring_view(name).substr(target_name.size() + 1, kRandomDigits))) {
      leftovers.push_back(path);
    }
  }
  return leftovers;
}
