// Adds a certificate (DER file) to the current user's "Root" store, which the default certificate
// chain engine trusts. The test setup runs it once per test prefix to trust the test root that
// signs the test programs. Exit code 0 on success.

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: add_trusted_root CERTIFICATE.cer\n");
    return 2;
  }
  std::string certificate;
  if (!base::ReadFileToString(base::FilePath(argv[1]), &certificate) || certificate.empty()) {
    std::fprintf(stderr, "cannot read %ls\n", argv[1]);
    return 1;
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) {
    std::fprintf(stderr, "CertOpenStore: 0x%lx\n", ::GetLastError());
    return 1;
  }
  const BOOL added = ::CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(certificate.data()),
      static_cast<DWORD>(certificate.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "CertAddEncodedCertificateToStore: 0x%lx\n", error);
    return 1;
  }
  return 0;
}
