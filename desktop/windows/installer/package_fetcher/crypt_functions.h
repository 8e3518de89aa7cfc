#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CRYPT_FUNCTIONS_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CRYPT_FUNCTIONS_H_

#include <windows.h>

#include <wincrypt.h>
#include <wintrust.h>

#include <memory>

// The functions of wintrust.dll and crypt32.dll that the signer check calls. Neither library is one
// of Windows' known DLLs, so they are loaded from the system folder by full path instead of being
// imported (an installer runs from a downloads folder, where a planted copy would be found first).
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
  decltype(&::CertFreeCertificateChain) cert_free_certificate_chain;
  decltype(&::CertVerifyCertificateChainPolicy) cert_verify_certificate_chain_policy;
  decltype(&::CryptHashCertificate) crypt_hash_certificate;
  decltype(&::CertOIDToAlgId) cert_oid_to_alg_id;

  // All of them, looked up once; nullptr when a library or a function is missing.
  static const CryptFunctions* Get();
};

// Owners that close through the functions above.
struct CryptMsgCloser {
  void operator()(void* message) const { CryptFunctions::Get()->crypt_msg_close(message); }
};
struct CertStoreCloser {
  void operator()(void* store) const { CryptFunctions::Get()->cert_close_store(store, 0); }
};
struct CertContextFreer {
  void operator()(const CERT_CONTEXT* certificate) const {
    CryptFunctions::Get()->cert_free_certificate_context(certificate);
  }
};
struct CertChainFreer {
  void operator()(const CERT_CHAIN_CONTEXT* chain) const {
    CryptFunctions::Get()->cert_free_certificate_chain(chain);
  }
};
using ScopedCryptMsg = std::unique_ptr<void, CryptMsgCloser>;
using ScopedCertStore = std::unique_ptr<void, CertStoreCloser>;
using ScopedCertContext = std::unique_ptr<const CERT_CONTEXT, CertContextFreer>;
using ScopedCertChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, CertChainFreer>;

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_CRYPT_FUNCTIONS_H_
