#ifndef LEGACY_INSTALLER_LEGACY_INSTALLER_H_
#define LEGACY_INSTALLER_LEGACY_INSTALLER_H_

#include <windows.h>

#include <string>
#include <vector>

#include "legacy_installer/legacy_downloader.h"

namespace brenlo {

// What a run downloads, from where and whom it trusts: the build settings, or a test's.
struct LegacyInstallerSettings {
  std::wstring download_url;
  std::wstring expected_signer;
  int expected_build_number = 0;
  int minimum_patch_number = 0;
  std::vector<std::wstring> allowed_host_suffixes;
  DWORD retry_delay_ms = 6000;
  LegacyDownloadLimits limits;
};

// The five allowed host suffixes: the maker's domain, its first internal suffix, "localhost",
// "127.0.0.1" and its second internal suffix.
void GetAllowedHostSuffixes(std::vector<std::wstring>* suffixes);

// This build's settings.
LegacyInstallerSettings GetBuildSettings();

// Downloads the installer for Windows XP and Vista, checks its signer and version and runs it with
// the host's command line, waiting for it. True when it was started.
bool RunLegacyInstaller(const LegacyInstallerSettings& settings);

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_LEGACY_INSTALLER_H_
