#include "desktop/launcher/signed_program.h"

#include <windows.h>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

base::win::ScopedHandle OpenSignedProgram(const base::FilePath& program, std::string* problem) {
  // Readers only: no writer, no rename and no deletion until the handle is closed.
  base::win::ScopedHandle held(::CreateFileW(program.value().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held.is_valid()) {
    *problem = "cannot open " + base::WideToUTF8(program.value()) + ": " +
               logging::SystemErrorCodeToString(::GetLastError());
    return held;
  }
  std::string log;
  if (!VerifyAuthenticodeSignature(program, &log)) {
    *problem = "signature error for " + base::WideToUTF8(program.value()) + ": " + log;
    return base::win::ScopedHandle();
  }
  return held;
}
