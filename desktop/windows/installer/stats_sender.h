#ifndef DESKTOP_WINDOWS_INSTALLER_STATS_SENDER_H_
#define DESKTOP_WINDOWS_INSTALLER_STATS_SENDER_H_

#include <string>

#include "base/functional/callback.h"
#include "desktop/windows/installer/package_fetcher/package_fetcher_observer.h"
#include "desktop/windows/installer/package_fetcher/wininet.h"
#include "desktop/windows/installer/stats.h"

namespace base {
class CommandLine;
}

// Owns the statistics of one installer run, records the system's facts into them at creation, and
// at the end posts them as JSON to the package server's feedback address.
class StatsSender {
 public:
  // |ui_delegate| goes to the upload's downloader.
  explicit StatsSender(PackageFetcherUIDelegate* ui_delegate);
  StatsSender(const StatsSender&) = delete;
  StatsSender& operator=(const StatsSender&) = delete;
  ~StatsSender();

  // The root of the tree, for the other components' writes.
  Stats root() const { return tree_.root(); }
  const StatsTree& tree() const { return tree_; }

  // Posts the whole tree. True: |done| runs on this thread when the upload has ended, whatever its
  // outcome. False: |done| has run already (an upload that could not start) or will not run (the
  // tree could not be written as JSON). Without |wait_for_network| a failing server gets only two
  // retries.
  bool Send(base::OnceClosure done, bool wait_for_network);

  // The end of a run: sends the statistics when |send| (logging "Sending stats") or not ("Not
  // sending stats"); either way |done| runs once they are out of the way, also when an upload that
  // was refused never will run it. |done| may run twice and must not mind.
  void SendOrSkip(bool send, base::RepeatingClosure done, bool wait_for_network);

  // "wininet_retries" and "download_ips" from the chunk entries of every fetch.
  void SummarizeDownloads();

  WininetDownloader* downloader_for_testing() { return &downloader_; }
  void set_address_for_testing(std::wstring address) { address_for_testing_ = std::move(address); }

 private:
  void RecordSystemInfo();
  void OnSent();

  StatsTree tree_;
  WininetDownloader downloader_;
  base::OnceClosure done_;
  std::wstring address_for_testing_;
};

// Where the statistics go: with the switch "local-stats-server" a local test server (its value, or
// "http://localhost:3000/" without one), else the
// branding's "autoupdate" address followed by "netinstaller/feedback".
std::wstring GetStatsAddress(const base::CommandLine& command_line);

// Whether a run sends its statistics: only with installer statistics enabled, and for an autoupdate
// only when it failed.
bool ShouldSendInstallerStats(bool installer_stats_enabled, bool autoupdate, bool succeeded);

#endif  // DESKTOP_WINDOWS_INSTALLER_STATS_SENDER_H_
