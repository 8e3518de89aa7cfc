#ifndef CRYPTO_BCRYPT_FUNCTIONS_H_
#define CRYPTO_BCRYPT_FUNCTIONS_H_

#include <windows.h>

#include <bcrypt.h>

namespace crypto::internal {

// CNG's functions from bcrypt.dll of the system folder (it is not a known DLL: imported, it would be
// looked for in the program's folder first). The Vista set; null when any is missing.
struct BCryptFunctions {
  decltype(&::BCryptOpenAlgorithmProvider) open_algorithm_provider;
  decltype(&::BCryptCloseAlgorithmProvider) close_algorithm_provider;
  decltype(&::BCryptGetProperty) get_property;
  decltype(&::BCryptCreateHash) create_hash;
  decltype(&::BCryptDestroyHash) destroy_hash;
  decltype(&::BCryptHashData) hash_data;
  decltype(&::BCryptFinishHash) finish_hash;
};
const BCryptFunctions* GetBCryptFunctions();

// BCryptDeriveKeyPBKDF2 (Windows 7 on), or null.
using DeriveKeyPbkdf2Function = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG,
                                                  ULONGLONG, PUCHAR, ULONG, ULONG);
DeriveKeyPbkdf2Function GetDeriveKeyPbkdf2();

}  // namespace crypto::internal

#endif  // CRYPTO_BCRYPT_FUNCTIONS_H_
