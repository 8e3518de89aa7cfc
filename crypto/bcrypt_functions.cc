#include "crypto/bcrypt_functions.h"

#include "base/win/system_library.h"

namespace crypto::internal {

namespace {

template <typename Function>
Function Lookup(const char* name) {
  return base::win::GetSystemLibraryFunction<Function>(L"bcrypt.dll", name);
}

}  // namespace

const BCryptFunctions* GetBCryptFunctions() {
  static const BCryptFunctions functions = {
      Lookup<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider"),
      Lookup<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider"),
      Lookup<decltype(&::BCryptGetProperty)>("BCryptGetProperty"),
      Lookup<decltype(&::BCryptCreateHash)>("BCryptCreateHash"),
      Lookup<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash"),
      Lookup<decltype(&::BCryptHashData)>("BCryptHashData"),
      Lookup<decltype(&::BCryptFinishHash)>("BCryptFinishHash"),
  };
  static const bool complete = functions.open_algorithm_provider &&
                               functions.close_algorithm_provider && functions.get_property &&
                               functions.create_hash && functions.destroy_hash &&
                               functions.hash_data && functions.finish_hash;
  return complete ? &functions : nullptr;
}

DeriveKeyPbkdf2Function GetDeriveKeyPbkdf2() {
  static const DeriveKeyPbkdf2Function function =
      Lookup<DeriveKeyPbkdf2Function>("BCryptDeriveKeyPBKDF2");
  return function;
}

}  // namespace crypto::internal
