#include "desktop/windows/installer/verified_program.h"

#include "base/base_paths.h"
#include "base/path_service.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

base::win::ScopedHandle OpenVerifiedProgram(const base::FilePath& program, std::string* problem) {
  // An unsigned development build of the installer runs unsigned programs of its own build.
  base::FilePath own_program;
  bool own_signed = true;
  const bool verify = !(base::PathService::Get(base::FILE_EXE, &own_program) &&
                        HasCertificateTable(own_program, &own_signed) && !own_signed);
  return OpenHeldProgram(program, verify, problem);
}
