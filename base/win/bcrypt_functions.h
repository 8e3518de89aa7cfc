#ifndef BASE_WIN_BCRYPT_FUNCTIONS_H_
#define BASE_WIN_BCRYPT_FUNCTIONS_H_

#include <windows.h>

#include <bcrypt.h>

namespace base::win {

// CNG's functions from bcrypt.dll of the system folder (it is not a known DLL: imported, it would be
// looked for in the program's folder first), loaded when first needed. The Vista set.
struct BCryptFunctions {
  decltype(&::BCryptOpenAlgorithmProvider) open_algorithm_provider;
  decltype(&::BCryptCloseAlgorithmProvider) close_algorithm_provider;
  decltype(&::BCryptGetProperty) get_property;
  decltype(&::BCryptCreateHash) create_hash;
  decltype(&::BCryptDestroyHash) destroy_hash;
  decltype(&::BCryptHashData) hash_data;
  decltype(&::BCryptFinishHash) finish_hash;
};

// Null when any of them is missing.
const BCryptFunctions* GetBCryptFunctions();

}  // namespace base::win

#endif  // BASE_WIN_BCRYPT_FUNCTIONS_H_
