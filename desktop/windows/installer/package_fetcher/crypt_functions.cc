/*
 * Resolves the wintrust.dll and crypt32.dll entry points into one static CryptFunctions on the
 * first call to Get. Later calls return the same pointer, or nullptr every time if any lookup
 * failed. The closers in the header call through Get, so they rely on it having succeeded.
 */
#include "desktop/windows/installer/package_fetcher/crypt_functions.h"

#include "base/logging.h"
#include "base/win/system_library.h"

namespace {

// The function is resolved by name in the system library, and a missing one is logged with both
// names.
template <typename Function>
bool Load(const wchar_t* library, const char* name, Function* function) {
  *function = base::win::GetSystemLibraryFunction<Function>(library, name);
  if (!*function)
    LOG(ERROR) << "Missing " << name << " in " << library;
  return *function != nullptr;
}

const CryptFunctions* LoadAll() {
  static CryptFunctions functions;
  constexpr wchar_t kWintrust[] = L"wintrust.dll";
  constexpr wchar_t kCrypt32[] = L"crypt32.dll";
  CryptFunctions& f = functions;
  // The && chain stops at the first missing function, leaving later fields null; the table is then
  // never handed out.
  const bool loaded =
      Load(kWintrust, "WinVerifyTrust", &f.win_verify_trust) &&
      Load(kCrypt32, "CryptQueryObject", &f.crypt_query_object) &&
      Load(kCrypt32, "CryptMsgGetParam", &f.crypt_msg_get_param) &&
      Load(kCrypt32, "CryptMsgControl", &f.crypt_msg_control) &&
      Load(kCrypt32, "CryptMsgClose", &f.crypt_msg_close) &&
      Load(kCrypt32, "CertCloseStore", &f.cert_close_store) &&
      Load(kCrypt32, "CertFindCertificateInStore", &f.cert_find_certificate_in_store) &&
      Load(kCrypt32, "CertFreeCertificateContext", &f.cert_free_certificate_context) &&
      Load(kCrypt32, "CertGetNameStringW", &f.cert_get_name_string) &&
      Load(kCrypt32, "CertGetCertificateChain", &f.cert_get_certificate_chain) &&
      Load(kCrypt32, "CertFreeCertificateChain", &f.cert_free_certificate_chain) &&
      Load(kCrypt32, "CertVerifyCertificateChainPolicy",
           &f.cert_verify_certificate_chain_policy) &&
      Load(kCrypt32, "CryptHashCertificate", &f.crypt_hash_certificate) &&
      Load(kCrypt32, "CertOIDToAlgId", &f.cert_oid_to_alg_id);
  return loaded ? &functions : nullptr;
}

}  // namespace

const CryptFunctions* CryptFunctions::Get() {
  // A function-local static is initialized once, even with concurrent callers, so LoadAll and its
  // logging run a single time.
  static const CryptFunctions* const functions = LoadAll();
  return functions;
}
