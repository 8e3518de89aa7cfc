/*
 * Forwards to OpenHeldProgram with verification on, passing its handle and problem text back
 * unchanged.
 */
#include "desktop/launcher/signed_program.h"

#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

base::win::ScopedHandle OpenSignedProgram(const base::FilePath& program, std::string* problem) {
  return OpenHeldProgram(program, /*verify=*/true, problem);
}
