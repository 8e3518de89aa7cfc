/*
 * Derives a free target file name in a temporary folder from the host program's name, and deletes
 * held temporary files on reset, on request or at destruction.
 */
#include "legacy_installer/target_file.h"

#include <windows.h>

namespace brenlo {

namespace {

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

void ScopedTempFile::Reset(const std::wstring& path) {
  Delete();
  path_ = path;
}

void ScopedTempFile::Delete() {
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
  path_.clear();
}

std::wstring HostBaseName(const std::wstring& host_path) {
  const size_t slash = host_path.rfind(L'\\');
  const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = host_path.rfind(L'.');
  // A dot before the start belongs to a folder, so the name is kept whole.
  const size_t end = (dot == std::wstring::npos || dot < start) ? host_path.size() : dot;
  return host_path.substr(start, end - start);
}

std::wstring ChooseTargetFile(const std::wstring& temp_folder, const std::wstring& host_path) {
  const std::wstring stem = temp_folder + HostBaseName(host_path) + L" xp";
  std::wstring path = stem + L".exe";
  // Numbers are tried from 1, so with (1) and (3) taken, (2) is returned.
  for (unsigned n = 1; Exists(path); ++n) path = stem + L" (" + std::to_wstring(n) + L").exe";
  return path;
}

}  // namespace brenlo
