#ifndef LEGACY_INSTALLER_TARGET_FILE_H_
#define LEGACY_INSTALLER_TARGET_FILE_H_

#include <string>

namespace brenlo {

// Holds the path of a temporary file and deletes the file when it lets go of it.
class ScopedTempFile {
 public:
  ScopedTempFile() = default;
  ~ScopedTempFile() { Delete(); }
  ScopedTempFile(const ScopedTempFile&) = delete;
  ScopedTempFile& operator=(const ScopedTempFile&) = delete;

  // Deletes the file held so far (if any) and holds |path|.
  void Reset(const std::wstring& path);
  // Deletes the held file and forgets its path.
  void Delete();
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// The text of |host_path| after its last "\" and before the last "." after that.
std::wstring HostBaseName(const std::wstring& host_path);

// |temp_folder| + base name + " xp.exe", or " xp (N).exe" with the smallest N from 1 on whose file
// does not exist when that one does.
std::wstring ChooseTargetFile(const std::wstring& temp_folder, const std::wstring& host_path);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_TARGET_FILE_H_
