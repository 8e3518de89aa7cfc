#ifndef BASE_HASH_CNG_HASH_H_
#define BASE_HASH_CNG_HASH_H_

#include <windows.h>

#include <cstddef>
#include <string>

namespace base {

// One running digest computed by Windows CNG, fed in as many pieces as the caller likes. bcrypt.dll
// is loaded from the system folder when first needed.
class CngHash {
 public:
  // |algorithm| is a CNG algorithm name such as BCRYPT_SHA256_ALGORITHM. A failure is logged and
  // leaves the object invalid.
  explicit CngHash(const wchar_t* algorithm);
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;
  ~CngHash();

  bool is_valid() const { return hash_ != nullptr; }

  bool Update(const void* data, size_t size);

  // The digest in lower-case hexadecimal; empty (with an error log) when the computation failed.
  // Ends the computation.
  std::string FinishHex();

 private:
  void* algorithm_ = nullptr;
  void* hash_ = nullptr;
  bool failed_ = false;
};

}  // namespace base

#endif  // BASE_HASH_CNG_HASH_H_
