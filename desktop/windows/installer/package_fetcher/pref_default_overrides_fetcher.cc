/*
 * Fetches the default-preference overrides as one optional step. Fetch checks the feature and the
 * target, configures the downloader's allowed hosts, retries and reply cap, streams the reply into
 * the target file, and arms a time limit. Whichever of OnFetched and OnTimeLimit runs first moves
 * out completion_, deletes the file on failure and runs the completion. The other one then finds
 * completion_ empty and returns. The URL helpers pick a local server from the command line, or
 * build the branding address.
 */
#include "desktop/windows/installer/package_fetcher/pref_default_overrides_fetcher.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/single_thread_task_runner.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/maker_domains.h"
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

namespace {

constexpr char kOverridesFeature[] = "installer-pref-default-overrides-support";
constexpr wchar_t kDefaultLocalServer[] = L"http://localhost:3001";

// The branding domain is added only when it differs from the maker domain, so the list holds no
// duplicate of it.
std::vector<std::wstring> MakeOverridesAllowedHosts() {
  std::vector<std::wstring> hosts = {GetMakerDomain(), GetFirstInternalDomainSuffix(), L"localhost",
                                     L"127.0.0.1", GetSecondInternalDomainSuffix()};
  const std::wstring branding_domain = base::UTF8ToWide(BrandingConfig::GetDomain());
  if (branding_domain != GetMakerDomain()) hosts.push_back(branding_domain);
  return hosts;
}

}  // namespace

PrefDefaultOverridesFetcher::PrefDefaultOverridesFetcher(const base::FilePath& folder,
                                                         PackageFetcherUIDelegate* ui_delegate)
    : target_file_(folder.empty() ? base::FilePath() : folder.Append(kPrefDefaultOverridesFileName)),
      downloader_(ui_delegate, nullptr) {}

PrefDefaultOverridesFetcher::~PrefDefaultOverridesFetcher() = default;

void PrefDefaultOverridesFetcher::Fetch(const std::string& tracking_data,
                                        base::OnceClosure completion) {
  // With the feature off, the completion runs before Fetch returns and no request is made.
  if (!IsFeatureEnabled(kOverridesFeature)) {
    std::move(completion).Run();
    return;
  }
  // No package folder was claimed (the package fetch fails): nowhere that is this run's own.
  if (target_file_.empty()) {
    LOG(ERROR) << "No package folder for default prefs overrides";
    std::move(completion).Run();
    return;
  }
  // A time limit of an earlier fetch is not this one's.
  weak_factory_.InvalidateWeakPtrs();
  LOG(INFO) << "Fetching default prefs overrides to " << target_file_.value()
            << " with tracking data " << tracking_data;
  downloader_.set_allowed_hosts(MakeOverridesAllowedHosts());
  // The first retryable failure is retried once; the second ends the fetch.
  downloader_.set_max_retries(0);
  // A small JSON text.
  downloader_.set_max_response_size(GetNetworkSettings().max_reply_size);
  // Not checked: a file that cannot be opened fails the first write, and with it the download.
  auto writer = std::make_unique<FileResponseWriter>();
  writer->Open(target_file_);
  // When Start fails, the completion runs synchronously and no time limit is armed.
  if (!downloader_.Start(
          GetPrefDefaultOverridesUrl(), tracking_data,
          base::BindOnce(&PrefDefaultOverridesFetcher::OnFetched, base::Unretained(this)),
          std::move(writer), std::make_unique<DownloadObserver>())) {
    LOG(ERROR) << "Failed sending request for default prefs overrides";
    // The writer has created the file already.
    base::DeleteFile(target_file_);
    std::move(completion).Run();
    return;
  }
  // completion_ is set only when a reply can still come; both callbacks return early while it is
  // empty, so the completion runs at most once.
  completion_ = std::move(completion);
  // Bound through a weak pointer, so destroying the fetcher or starting another Fetch cancels this
  // time limit.
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&PrefDefaultOverridesFetcher::OnTimeLimit, weak_factory_.GetWeakPtr()),
      GetNetworkSettings().overrides_limit);
}

void PrefDefaultOverridesFetcher::OnTimeLimit() {
  if (!completion_) return;
  LOG(ERROR) << "Fetching default prefs overrides took too long, going on without them";
  // The download is stopped before its file is deleted, and the completion runs only after both.
  downloader_.Stop();
  base::DeleteFile(target_file_);
  LOG(ERROR) << "Failed fetching default prefs overrides";
  std::move(completion_).Run();
}

void PrefDefaultOverridesFetcher::OnFetched() {
  if (!completion_) return;
  // Only COMPLETED keeps the file; a 404, retries used up, or an oversized reply all remove it.
  if (downloader_.state() == DownloaderState::COMPLETED) {
    LOG(INFO) << "Default prefs overrides fetched successfully";
  } else {
    base::DeleteFile(target_file_);
    LOG(ERROR) << "Failed fetching default prefs overrides";
  }
  std::move(completion_).Run();
}

std::wstring GetPrefDefaultOverridesUrl() {
  return GetPrefDefaultOverridesUrl(*base::CommandLine::ForCurrentProcess());
}

std::wstring GetPrefDefaultOverridesUrl(const base::CommandLine& command_line) {
  // The switch given without a value, or with an empty one, falls back to the default local
  // server.
  if (command_line.HasSwitch(installer::switches::kLocalPrefDefaultOverridesServer)) {
    const std::wstring value =
        command_line.GetSwitchValueNative(installer::switches::kLocalPrefDefaultOverridesServer);
    return value.empty() ? kDefaultLocalServer : value;
  }
  // Inserted as they are, unescaped.
  return base::UTF8ToWide(BrandingConfig::GetUrl("autoupdate") + "api/prefs/?product=" +
                          ProductInfo::GetProductName() + "&version=" + ProductInfo::GetVersion());
}
