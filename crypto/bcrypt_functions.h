/*
 * Brings the shared CNG function table into crypto::internal and declares the lookup of the PBKDF2
 * derivation with the signature DeriveKeyPbkdf2Function fixes; callers must cope with a null
 * result.
 */
#ifndef CRYPTO_BCRYPT_FUNCTIONS_H_
#define CRYPTO_BCRYPT_FUNCTIONS_H_

#include <windows.h>

#include <bcrypt.h>

#include "base/win/bcrypt_functions.h"

namespace crypto::internal {

using base::win::BCryptFunctions;
using base::win::GetBCryptFunctions;

// BCryptDeriveKeyPBKDF2 (Windows 7 on), or null.
using DeriveKeyPbkdf2Function = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG,
                                                  ULONGLONG, PUCHAR, ULONG, ULONG);
DeriveKeyPbkdf2Function GetDeriveKeyPbkdf2();

}  // namespace crypto::internal

#endif  // CRYPTO_BCRYPT_FUNCTIONS_H_
