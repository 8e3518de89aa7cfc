#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_

#include <string>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/wininet.h"

namespace base {
class CommandLine;
}

// The file of a package folder that receives the server's default-preference overrides.
inline constexpr wchar_t kPrefDefaultOverridesFileName[] = L"pref_default_overrides";

// Downloads the browser's default-preference overrides for this product, version and tracking data
// into the file above, when the feature "installer-pref-default-overrides-support" is on. Optional:
// a failure leaves no file and nothing else, and a fetch that has not ended within the overrides
// limit of the network settings is given up as a failure.
class PrefDefaultOverridesFetcher {
 public:
  // |folder|: the package folder (or the program's own folder inside an unpacked package).
  // |ui_delegate| goes to the downloader, which may call it from WinINet's threads.
  PrefDefaultOverridesFetcher(const base::FilePath& folder, PackageFetcherUIDelegate* ui_delegate);
  PrefDefaultOverridesFetcher(const PrefDefaultOverridesFetcher&) = delete;
  PrefDefaultOverridesFetcher& operator=(const PrefDefaultOverridesFetcher&) = delete;
  // Stops a fetch in progress without running its completion.
  ~PrefDefaultOverridesFetcher();

  // A POST of |tracking_data|, or a GET when it is empty. |completion| runs once, on this thread,
  // when the fetch is over, whether it succeeded, failed, ran out of time or was not made.
  void Fetch(const std::string& tracking_data, base::OnceClosure completion);

  const base::FilePath& target_file() const { return target_file_; }
  WininetDownloader* downloader_for_testing() { return &downloader_; }

 private:
  void OnFetched();
  void OnTimeLimit();

  const base::FilePath target_file_;
  WininetDownloader downloader_;
  base::OnceClosure completion_;
  base::WeakPtrFactory<PrefDefaultOverridesFetcher> weak_factory_{this};
};

// The address of the overrides request: the switch "local-pref-default-overrides-server" (its
// value, or "http://localhost:3001" without one), else the branding's "autoupdate" address followed
// by "api/prefs/?product=<product>&version=<version>", unescaped.
std::wstring GetPrefDefaultOverridesUrl();
std::wstring GetPrefDefaultOverridesUrl(const base::CommandLine& command_line);

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PREF_DEFAULT_OVERRIDES_FETCHER_H_
