/*
 * Computes the MD5 hex digest with a single CNG Update; a failed Update returns empty without
 * finishing.
 */
#include "base/hash/md5.h"

#include <windows.h>

#include <bcrypt.h>

#include "base/hash/cng_hash.h"

namespace base {

std::string MD5String(std::string_view data) {
  CngHash hash(BCRYPT_MD5_ALGORITHM);
  if (!hash.Update(data.data(), data.size()))
    return std::string();
  return hash.FinishHex();
}

}  // namespace base
