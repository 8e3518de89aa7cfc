#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

#include "base/base_paths.h"
#include "base/files/file_path.h"

namespace base {

// Well-known paths by key (base/base_paths.h). Paths are looked up on every call (DIR_CURRENT and the
// known folders can change); overrides, meant for tests, win over everything.
class PathService {
 public:
  // Computes the path for |key|; false when the key is unknown or the system cannot tell.
  static bool Get(int key, FilePath* path);

  // Makes Get(key) return |path| (made absolute). False for an empty path.
  static bool Override(int key, const FilePath& path);
  // Drops an override; false when there was none.
  static bool RemoveOverride(int key);

  // Lets another library answer keys in [key_start, key_end). The provider returns false for keys
  // it does not know.
  using ProviderFunc = bool (*)(int key, FilePath* path);
  static void RegisterProvider(ProviderFunc provider, int key_start, int key_end);
};

// The provider for BasePathKey.
bool PathProvider(int key, FilePath* path);

}  // namespace base

#endif  // BASE_PATH_SERVICE_H_
