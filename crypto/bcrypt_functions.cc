/*
 * Resolves BCryptDeriveKeyPBKDF2 from the system bcrypt.dll once per process, in a function-local
 * static, and returns that pointer.
 */
#include "crypto/bcrypt_functions.h"

#include "base/win/system_library.h"

namespace crypto::internal {

DeriveKeyPbkdf2Function GetDeriveKeyPbkdf2() {
  static const DeriveKeyPbkdf2Function function =
      base::win::GetSystemLibraryFunction<DeriveKeyPbkdf2Function>(L"bcrypt.dll",
                                                                   "BCryptDeriveKeyPBKDF2");
  return function;
}

}  // namespace crypto::internal
