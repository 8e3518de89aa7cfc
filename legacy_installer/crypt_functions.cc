/*
 * Loads wintrust.dll and crypt32.dll through LoadSystemLibrary and resolves the thirteen signature
 * functions into one table. The table is filled on the first call, and the result is cached for
 * later calls.
 */
#include "legacy_installer/crypt_functions.h"

#include "legacy_installer/system_library.h"

namespace brenlo {

namespace {

// Stops at the first missing library or function. Fields after that one may stay unset, but
// GetCryptFunctions then never hands the table out. No library is freed here, so the resolved
// pointers stay valid.
bool Load(CryptFunctions* f) {
  HMODULE wintrust = LoadSystemLibrary(L"wintrust.dll");
  HMODULE crypt32 = LoadSystemLibrary(L"crypt32.dll");
  return wintrust && crypt32 && LookUp(wintrust, "WinVerifyTrust", &f->win_verify_trust) &&
         LookUp(crypt32, "CryptQueryObject", &f->crypt_query_object) &&
         LookUp(crypt32, "CryptMsgGetParam", &f->crypt_msg_get_param) &&
         LookUp(crypt32, "CryptMsgControl", &f->crypt_msg_control) &&
         LookUp(crypt32, "CryptMsgClose", &f->crypt_msg_close) &&
         LookUp(crypt32, "CertCloseStore", &f->cert_close_store) &&
         LookUp(crypt32, "CertFindCertificateInStore", &f->cert_find_certificate_in_store) &&
         LookUp(crypt32, "CertFreeCertificateContext", &f->cert_free_certificate_context) &&
         LookUp(crypt32, "CertGetNameStringW", &f->cert_get_name_string) &&
         LookUp(crypt32, "CertGetCertificateChain", &f->cert_get_certificate_chain) &&
         LookUp(crypt32, "CertVerifyCertificateChainPolicy",
                &f->cert_verify_certificate_chain_policy) &&
         LookUp(crypt32, "CertFreeCertificateChain", &f->cert_free_certificate_chain) &&
         LookUp(crypt32, "CertOIDToAlgId", &f->cert_oid_to_alg_id);
}

}  // namespace

const CryptFunctions* GetCryptFunctions() {
  static CryptFunctions functions;
  // A failed load is remembered as 2, so later calls return null at once without loading again.
  static int state = 0;  // 0 not tried, 1 loaded, 2 missing
  if (state == 0) state = Load(&functions) ? 1 : 2;
  return state == 1 ? &functions : nullptr;
}

}  // namespace brenlo
