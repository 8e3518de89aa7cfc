/*
 * Looks up seven CNG functions in the system's bcrypt.dll once, on the first call, into a static
 * table. GetBCryptFunctions returns that table only when every lookup succeeded, and null
 * otherwise.
 */
#include "base/win/bcrypt_functions.h"

#include "base/win/system_library.h"

namespace base::win {

namespace {

template <typename Function>
Function Lookup(const char* name) {
  return GetSystemLibraryFunction<Function>(L"bcrypt.dll", name);
}

}  // namespace

const BCryptFunctions* GetBCryptFunctions() {
  // Function-local statics are initialized only once, even with concurrent first callers.
  static const BCryptFunctions functions = {
      Lookup<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider"),
      Lookup<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider"),
      Lookup<decltype(&::BCryptGetProperty)>("BCryptGetProperty"),
      Lookup<decltype(&::BCryptCreateHash)>("BCryptCreateHash"),
      Lookup<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash"),
      Lookup<decltype(&::BCryptHashData)>("BCryptHashData"),
      Lookup<decltype(&::BCryptFinishHash)>("BCryptFinishHash"),
  };
  // Computed once alongside the table, so a missing function makes every call return null.
  static const bool complete = functions.open_algorithm_provider &&
                               functions.close_algorithm_provider && functions.get_property &&
                               functions.create_hash && functions.destroy_hash &&
                               functions.hash_data && functions.finish_hash;
  return complete ? &functions : nullptr;
}

}  // namespace base::win
