/*
 * Builds the installer settings from constants and an optional environment override, then runs one
 * install: it enables TLS 1.0, shows a progress dialog, downloads into a temp target through a
 * message loop, checks the file's signer and reported version, and launches it with the host's
 * command line, waiting until it exits. The target is declared before the downloader, so the
 * downloader is destroyed first. A failed, cancelled or unfit download abandons the downloader and
 * shows a message before returning false.
 */
#include "legacy_installer/legacy_installer.h"

#include <memory>

#include "legacy_installer/brenlo_settings.h"
#include "legacy_installer/legacy_downloader.h"
#include "legacy_installer/progress_dialog.h"
#include "legacy_installer/signer_check.h"
#include "legacy_installer/target_file.h"
#include "legacy_installer/task_message_loop.h"
#include "legacy_installer/tls_setting.h"
#include "legacy_installer/version_probe.h"

namespace brenlo {

namespace {

// Capacity, in characters, passed for both the temp-folder and host-path buffers.
constexpr DWORD kPathBuffer = 261;

void ShowDownloadFailed(HWND parent) {
  ::MessageBoxW(parent, L"Download failed", L"Dowloading Windows XP compatible installer", MB_OK);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

void GetAllowedHostSuffixes(std::vector<std::wstring>* suffixes) {
  suffixes->assign({kMakerDomain, kInternalDomainSuffix1, L"localhost", L"127.0.0.1",
                    kInternalDomainSuffix2});
}

LegacyInstallerSettings GetBuildSettings() {
  LegacyInstallerSettings settings;
  settings.download_url = kDownloadUrl;
  // The check is only on the variable's name being set. GetEnvironmentVariableW returns 0 when the
  // variable is unset, and 2048 or more when the value would not fit with its terminator, so only
  // a value that fits replaces the URL.
  if (kDownloadUrlVariable[0]) {
    wchar_t url[2048];
    const DWORD length = ::GetEnvironmentVariableW(kDownloadUrlVariable, url, 2048);
    if (length > 0 && length < 2048) settings.download_url.assign(url, length);
  }
  settings.expected_signer = kExpectedSigner;
  settings.expected_build_number = kExpectedBuildNumber;
  settings.minimum_patch_number = kMinimumPatchNumber;
  GetAllowedHostSuffixes(&settings.allowed_host_suffixes);
  return settings;
}

bool RunLegacyInstaller(const LegacyInstallerSettings& settings) {
  if (!EnsureTls10Enabled()) return false;

  ProgressDialog dialog;
  if (!dialog.Create()) return false;
  dialog.Show(true);
  TaskMessageLoop loop;

  wchar_t temp_folder[kPathBuffer];
  const DWORD temp_length = ::GetTempPathW(kPathBuffer, temp_folder);
  // GetTempPathW returns the size it needs when the buffer is too small, so a larger result means
  // the path did not fit.
  if (temp_length > kPathBuffer) return false;
  wchar_t host_path[kPathBuffer];
  const DWORD host_length = ::GetModuleFileNameW(nullptr, host_path, kPathBuffer);
  // A result equal to the buffer size means GetModuleFileNameW truncated the path.
  if (host_length == 0 || host_length >= kPathBuffer) return false;
  const std::wstring host(host_path, host_length);

  // Destroyed in reverse order: the downloader (its handles) first, then the file.
  ScopedTempFile target;
  target.Reset(ChooseTargetFile(std::wstring(temp_folder, temp_length), host));
  LegacyDownloader downloader(&loop, dialog.window(), &dialog, settings.retry_delay_ms);
  downloader.set_allowed_host_suffixes(settings.allowed_host_suffixes);
  downloader.set_limits(settings.limits);
  if (!downloader.Start(settings.download_url, target.path())) return false;

  // Failed, cancelled or unfit: the file goes before the message, which may wait long for the
  // user (or be where the process is ended).
  if (!loop.Run() || !VerifyFileSignatureBy(target.path(), settings.expected_signer)) {
    downloader.Abandon();
    ShowDownloadFailed(dialog.window());
    return false;
  }

  std::string output;
  // The downloaded file is asked for its version. A failure here returns false without the failure
  // message.
  if (!RunAndCaptureOutput(Quoted(target.path()) + L" --internal-version", &output)) return false;
  std::vector<int> version;
  if (!ParseVersion(output, &version) ||
      !MeetsVersionRequirement(version, settings.expected_build_number,
                               settings.minimum_patch_number)) {
    downloader.Abandon();
    ShowDownloadFailed(dialog.window());
    return false;
  }

  dialog.Show(false);
  // The host's own full command line, including its program path, follows the target path.
  std::wstring command_line = Quoted(target.path()) + L" " + ::GetCommandLineW() +
                              L" --tracking-data-source-executable=" + Quoted(host);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Waiting until the child exits keeps the scoped target file alive for the whole run.
  if (::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  return true;
}

}  // namespace brenlo
