/*
 * Gathers one installer run's statistics into a StatsTree and uploads them. The constructor
 * records start times, product and OS version, command line, parent process and a hashed endpoint
 * name through root() handles, and other components add their own entries through root()
 * meanwhile. Send then folds the fetch entries into two summary keys and stamps the sending time.
 * It restricts the downloader to the maker, localhost and branding hosts, serialises the tree and
 * posts it. OnSent hands the stored closure back when the request ends. SendOrSkip and
 * ShouldSendInstallerStats decide whether that upload happens at all.
 */
#include "desktop/windows/installer/stats_sender.h"

#include <tlhelp32.h>
#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/checksum_checker.h"
#include "desktop/windows/installer/package_fetcher/maker_domains.h"
#include "desktop/windows/installer/package_fetcher/wininet_response_writer.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

// Used when the local-stats-server switch carries no value.
constexpr wchar_t kLocalStatsServer[] = L"http://localhost:3000/";

// The user's login name followed by the computer's name, hashed; "" when both are unknown.
std::string EndpointNameHash() {
  // The login name comes first, then the computer name, hashed as raw UTF-16 bytes: login "admin"
  // on "PC1" hashes the 16 bytes of "adminPC1". A failed lookup leaves its part out, so either
  // part alone still yields a hash.
  std::wstring name;
  if (!GetUserLoginName(&name)) name.clear();
  wchar_t computer[16];
  DWORD size = static_cast<DWORD>(std::size(computer));
  // On success |size| holds the characters copied without the terminating NUL; a failed call
  // appends nothing.
  if (::GetComputerNameW(computer, &size)) name.append(computer, size);
  if (name.empty()) return std::string();
  return ComputeSha256Hex(name.data(), name.size() * sizeof(wchar_t));
}

// Walks the process snapshot until it meets this process and returns its recorded parent; 0 when
// the snapshot cannot be taken or this process is not listed.
DWORD GetParentProcessId() {
  base::win::ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.is_valid()) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL found = ::Process32FirstW(snapshot.get(), &entry); found;
       found = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) return entry.th32ParentProcessID;
  }
  return 0;
}

// The kernel's version numbers, which no manifest changes.
OSVERSIONINFOEXW GetOsVersion() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  // Looked up once per process; without that export |info| stays zeroed and every version field
  // reports 0.
  static const auto rtl_get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (rtl_get_version) rtl_get_version(&info);
  return info;
}

}  // namespace

StatsSender::StatsSender(PackageFetcherUIDelegate* ui_delegate)
    : downloader_(ui_delegate, nullptr) {
  RecordSystemInfo();
}

StatsSender::~StatsSender() = default;

void StatsSender::RecordSystemInfo() {
  // Stats is a handle, so each write below goes straight into |tree_|; RecordTime stores both a
  // "time" text and an "elapsed" number under its key, SetTime only the text.
  const Stats stats = root();
  stats.RecordTime("installer_start_time");
  stats.SetTime("installation_start_time");
  stats.SetString("version", ProductInfo::GetVersion());
  stats.SetString("stream", ProductInfo::GetStreamName());
  stats.SetString("product", ProductInfo::GetProductName());
  stats.SetString("os.name", "windows");
  const OSVERSIONINFOEXW os = GetOsVersion();
  stats.SetInteger("os.version.major", static_cast<int>(os.dwMajorVersion));
  stats.SetInteger("os.version.minor", static_cast<int>(os.dwMinorVersion));
  stats.SetInteger("os.version.build", static_cast<int>(os.dwBuildNumber));
  stats.SetInteger("os.service_pack.major", os.wServicePackMajor);
  stats.SetInteger("os.service_pack.minor", os.wServicePackMinor);
  stats.SetString(
      "command_line_args",
      base::WideToUTF8(base::CommandLine::FromString(::GetCommandLineW()).GetArgumentsString()));
  stats.SetString("parent_process_name",
                  base::WideToUTF8(GetParentProcessImagePath().BaseName().value()));
  stats.SetInteger("parent_process_id", static_cast<int>(GetParentProcessId()));
  stats.SetString("endpoint_name_hash", EndpointNameHash());
}

void StatsSender::SummarizeDownloads() {
  // Read from a copy taken under one hold of the lock; the two keys are written afterwards.
  const base::Value::Dict stats = tree_.ToDict();
  // Without a "fetches" list neither summary key is written; a list with no chunks still writes 0
  // and "".
  const base::Value::List* fetches = stats.FindList("fetches");
  if (!fetches) return;
  int chunk_count = 0;
  std::vector<std::string> addresses;
  for (const base::Value& fetch : *fetches) {
    const base::Value::List* chunks =
        fetch.is_dict() ? fetch.GetDict().FindList("download_chunks") : nullptr;
    if (!chunks) continue;
    // Every element of a chunk list counts, even one without an "ip": two fetches with two and
    // three chunks give 5.
    chunk_count += static_cast<int>(chunks->size());
    for (const base::Value& chunk : *chunks) {
      const std::string* ip = chunk.is_dict() ? chunk.GetDict().FindString("ip") : nullptr;
      if (ip) addresses.push_back(*ip);
    }
  }
  root().SetInteger("wininet_retries", chunk_count);
  root().SetString("download_ips", base::JoinString(addresses, "; "));
}

bool StatsSender::Send(base::OnceClosure done, bool wait_for_network) {
  SummarizeDownloads();
  root().RecordTime("stats_sending_time");
  // The upload may only reach these hosts; the branding domain joins only when it differs, so the
  // list holds no duplicate.
  std::vector<std::wstring> hosts = {GetMakerDomain(), L"localhost"};
  const std::wstring branding_domain = base::UTF8ToWide(BrandingConfig::GetDomain());
  if (branding_domain != GetMakerDomain()) hosts.push_back(branding_domain);
  downloader_.set_allowed_hosts(std::move(hosts));
  // The reply is not read, but an endless one must not hold the run.
  downloader_.set_max_response_size(GetNetworkSettings().max_reply_size);
  // With |wait_for_network| the downloader keeps its own retry count.
  if (!wait_for_network) {
    VLOG(1) << "Don't wait for network when sending stats";
    downloader_.set_max_retries(2);
  }
  std::string json;
  if (!tree_.ToJson(&json)) {
    LOG(ERROR) << "Failed to write stats as JSON";
    return false;
  }
  const std::wstring address = address_for_testing_.empty()
                                   ? GetStatsAddress(*base::CommandLine::ForCurrentProcess())
                                   : address_for_testing_;
  // Stored before Start so that OnSent finds it whenever the request ends; the failure branch
  // below runs it at once instead.
  done_ = std::move(done);
  // The reply is not examined: done follows the end of the request, whatever its outcome.
  if (!downloader_.Start(
          address, json, base::BindOnce(&StatsSender::OnSent, base::Unretained(this)),
          std::make_unique<ResponseWriter>(), std::make_unique<DownloadObserver>())) {
    std::move(done_).Run();
    LOG(ERROR) << "Failed to send the stats request";
    return false;
  }
  return true;
}

void StatsSender::OnSent() { std::move(done_).Run(); }

std::wstring GetStatsAddress(const base::CommandLine& command_line) {
  if (command_line.HasSwitch(installer::switches::kLocalStatsServer)) {
    // A value names the test server's whole address (a free port chosen by the test).
    const std::wstring value =
        command_line.GetSwitchValueNative(installer::switches::kLocalStatsServer);
    // An empty value, as from "--local-stats-server=", falls back to the default as well.
    return value.empty() ? kLocalStatsServer : value;
  }
  return base::UTF8ToWide(BrandingConfig::GetUrl("autoupdate") + "netinstaller/feedback");
}

void StatsSender::SendOrSkip(bool send, base::RepeatingClosure done, bool wait_for_network) {
  if (!send) {
    LOG(INFO) << "Not sending stats";
    done.Run();
    return;
  }
  LOG(INFO) << "Sending stats";
  // A refused upload has either run |done| already or never will: the run must end all the same.
  if (!Send(done, wait_for_network))
    done.Run();
}

bool ShouldSendInstallerStats(bool installer_stats_enabled, bool autoupdate, bool succeeded) {
  // Enabled, autoupdate and succeeded gives false; the same run failing gives true; a disabled run
  // gives false in every case.
  return installer_stats_enabled && !(autoupdate && succeeded);
}
