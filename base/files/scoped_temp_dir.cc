/*
 * A non-empty path_ means a directory is owned, and every method keys off that. Creating or Set
 * refuses while one is held. Delete clears path_ only after the recursive delete succeeds. The
 * destructor and move-assignment delete the held directory and log, rather than fail, when they
 * cannot.
 */
#include "base/files/scoped_temp_dir.h"

#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace base {
namespace {

constexpr wchar_t kTempDirPrefix[] = L"vn_scoped_dir";

}  // namespace

ScopedTempDir::ScopedTempDir() = default;

// Take leaves other empty, so its destructor deletes nothing.
ScopedTempDir::ScopedTempDir(ScopedTempDir&& other) noexcept : path_(other.Take()) {}

ScopedTempDir& ScopedTempDir::operator=(ScopedTempDir&& other) {
  // Without this check, a self-move would delete the directory and then take back the path that
  // Delete had already cleared.
  if (this != &other) {
    if (IsValid() && !Delete())
      LOG(WARNING) << "could not delete temporary directory " << path_;
    path_ = other.Take();
  }
  return *this;
}

ScopedTempDir::~ScopedTempDir() {
  if (IsValid() && !Delete())
    LOG(WARNING) << "could not delete temporary directory " << path_;
}

bool ScopedTempDir::CreateUniqueTempDir() {
  if (IsValid())
    return false;
  return CreateNewTempDirectory(kTempDirPrefix, &path_);
}

bool ScopedTempDir::CreateUniqueTempDirUnderPath(const FilePath& base_path) {
  // The base path is created first; if that fails, the call returns before anything is owned.
  if (IsValid() || !CreateDirectory(base_path))
    return false;
  return CreateTemporaryDirInDir(base_path, kTempDirPrefix, &path_);
}

bool ScopedTempDir::Set(const FilePath& path) {
  if (IsValid() || !CreateDirectory(path))
    return false;
  path_ = path;
  return true;
}

bool ScopedTempDir::Delete() {
  if (!IsValid())
    return false;
  if (!DeletePathRecursively(path_))
    return false;
  path_.clear();
  return true;
}

FilePath ScopedTempDir::Take() {
  return std::exchange(path_, FilePath());
}

}  // namespace base
