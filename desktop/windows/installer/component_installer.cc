/*
 * Finds a component's installer program and checks it before use. ComponentInstallerPath builds
 * "<name>_installer.exe" in a folder and falls back to the assistant's installer when the suite's
 * is missing. HoldAndCheckComponentInstaller keeps the file open and accepts it when it is a plain
 * file with a valid signature, or without that check when the running program is unsigned.
 */
#include "desktop/windows/installer/component_installer.h"

#include <windows.h>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"

namespace {

constexpr wchar_t kComponentInstallerSuffix[] = L"_installer.exe";
constexpr char kSuiteComponent[] = "suite";
constexpr char kSuiteFallbackComponent[] = "assistant";

}  // namespace

base::FilePath ComponentInstallerPath(const base::FilePath& folder, const std::string& name) {
  const base::FilePath path = folder.Append(base::UTF8ToWide(name) + kComponentInstallerSuffix);
  // Only the suite name falls back; other names return their path unchecked.
  if (name != kSuiteComponent || base::PathExists(path))
    return path;
  const base::FilePath fallback =
      folder.Append(base::UTF8ToWide(kSuiteFallbackComponent) + kComponentInstallerSuffix);
  LOG(INFO) << "Rewriting component installer name from " << path << " to: " << fallback;
  return fallback;
}

bool HoldAndCheckComponentInstaller(const base::FilePath& program, base::win::ScopedHandle* held) {
  // Sharing only reads keeps others from writing or deleting the file while |held| is open;
  // opening a reparse point itself lets the attribute test refuse links.
  held->Set(::CreateFileW(program.value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  const bool plain_file = held->is_valid() && ::GetFileInformationByHandle(held->get(), &info) &&
                          !(info.dwFileAttributes &
                            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  base::FilePath own_program;
  bool own_signed = false;
  // A development build without a certificate table runs unsigned components.
  const bool skip_check = base::PathService::Get(base::FILE_EXE, &own_program) &&
                          HasCertificateTable(own_program, &own_signed) && !own_signed;
  const bool verified = plain_file && !skip_check && VerifyAuthenticodeSignature(program, nullptr);
  if (plain_file && (skip_check || verified))
    return true;
  LOG(ERROR) << "Signature error for component installer ";
  LOG(ERROR) << own_program << " signed = " << own_signed;
  LOG(ERROR) << program << " signed = " << verified;
  // On failure the caller gets no open handle.
  held->Close();
  return false;
}
