#ifndef LEGACY_INSTALLER_CRYPT_FUNCTIONS_H_
#define LEGACY_INSTALLER_CRYPT_FUNCTIONS_H_

#include <windows.h>

#include <wincrypt.h>
#include <wintrust.h>

namespace brenlo {

// The signature functions of crypt32.dll and wintrust.dll (no known DLLs), looked up at run time in
// the system folder.
struct CryptFunctions {
  decltype(&::WinVerifyTrust) win_verify_trust;
  decltype(&::CryptQueryObject) crypt_query_object;
  decltype(&::CryptMsgGetParam) crypt_msg_get_param;
  decltype(&::CryptMsgControl) crypt_msg_control;
  decltype(&::CryptMsgClose) crypt_msg_close;
  decltype(&::CertCloseStore) cert_close_store;
  decltype(&::CertFindCertificateInStore) cert_find_certificate_in_store;
  decltype(&::CertFreeCertificateContext) cert_free_certificate_context;
  decltype(&::CertGetNameStringW) cert_get_name_string;
  decltype(&::CertGetCertificateChain) cert_get_certificate_chain;
  decltype(&::CertVerifyCertificateChainPolicy) cert_verify_certificate_chain_policy;
  decltype(&::CertFreeCertificateChain) cert_free_certificate_chain;
  decltype(&::CertOIDToAlgId) cert_oid_to_alg_id;
};

// Null when a library or function is missing. Loaded once, on the calling thread.
const CryptFunctions* GetCryptFunctions();

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_CRYPT_FUNCTIONS_H_
