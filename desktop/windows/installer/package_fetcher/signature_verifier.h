#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_VERIFIER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_VERIFIER_H_

#include <string>

#include "base/files/file_path.h"
#include "base/win/scoped_handle.h"

// The Authenticode check of a program that the installer downloaded or is about to run.
//
// True when Windows accepts the file's signature and a signer named exactly as the branding's
// "expected_signer" signed it, directly or in a nested signature. A signer counts only when it
// signed this very file and its certificate chains to a trusted root for code signing: its
// signature verifies, the content it signed names the file's own digest, and the chain passes the
// Authenticode policy. So neither a certificate merely carried in the signature, nor a signature
// copied from another file, nor one from an untrusted root can supply the name.
//
// With |log|, what the check found (WinVerifyTrust's result, the signers tried, their chains, why a
// signer did not count) is appended to it; the signers are then examined even when WinVerifyTrust
// refused the file. The file is held open against writing while it is examined.
bool VerifyAuthenticodeSignature(const base::FilePath& path, std::string* log);

// Whether the PE image at |path| carries a certificate table (unsigned development builds do not).
// False when the file cannot be read or is not a PE image; otherwise |has_table| is set.
bool HasCertificateTable(const base::FilePath& path, bool* has_table);

// Opens the program at |path| for reading only, so that nothing can write, rename or delete it until
// the handle is closed, and then (with |verify|) checks its signature: the file that was checked is
// the file that runs. An invalid handle and |problem| set when it cannot be opened or is refused.
base::win::ScopedHandle OpenHeldProgram(const base::FilePath& path, bool verify,
                                        std::string* problem);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_SIGNATURE_VERIFIER_H_
