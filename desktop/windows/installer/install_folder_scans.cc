/*
 * Finds where an earlier installation lives, by three separate routes. One reads the last install
 * folder from values under the company key of the current user, in a fixed order. Another lists a
 * folder named after the product on each drive letter that has a medium, best drive type first.
 * The last counts uninstall entries whose publisher and display name match the product and the
 * stream. Each public function only feeds the matching internal one with values of this system
 * (product info, real drive calls, Windows architecture), so the internal ones can be run on
 * chosen input.
 */
#include "desktop/windows/installer/install_folder_scans.h"

#include <winioctl.h>

#include <algorithm>
#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace {

constexpr wchar_t kPrimordialValue[] = L"Last install path";
// Only for this stream id does ReadLastInstallPath also try kPrimordialValue, as its last
// candidate.
constexpr int kStableStreamId = 4;

// Drives ranked this badly (CD-ROMs, unknown drives) are a last resort.
constexpr uint32_t kLastResortRank = 5;

// Entry names, publisher and display name are all matched by prefix with StartsWith, so longer
// values that begin with these strings match too.
constexpr wchar_t kUninstallEntryPrefix[] = L"Varnu";
constexpr wchar_t kPublisherValue[] = L"Publisher";
constexpr wchar_t kPublisher[] = L"Varnu Software";
constexpr wchar_t kDisplayNameValue[] = L"DisplayName";
constexpr wchar_t kDisplayNamePrefix[] = L"Varnu ";

// For example, stream name "beta" and suffix " Install Path" give "Last beta Install Path".
std::wstring LastInstallPathValue(std::string_view stream_name, const wchar_t* suffix) {
  return L"Last " + base::UTF8ToWide(stream_name) + suffix;
}

}  // namespace

// A lower rank is a better drive, since FindStandaloneInstallFolders sorts ascending. Ranks from
// kLastResortRank (5) up are CD-ROM, unknown and no-root drives.
uint32_t GetDriveRank(UINT drive_type) {
  switch (drive_type) {
    case DRIVE_REMOVABLE: return 0;
    case DRIVE_REMOTE: return 1;
    case DRIVE_FIXED: return 3;
    case DRIVE_RAMDISK: return 4;
    case DRIVE_CDROM: return 5;
    case DRIVE_UNKNOWN: return 6;
    default: return 7;  // DRIVE_NO_ROOT_DIR
  }
}

// 1 adds the legacy x64 value in front of the others; any other value leaves it out.
base::FilePath ReadLastInstallPath(int x64) {
  return internal::ReadLastInstallPath(x64, internal::GetLastInstallPathValues());
}

std::vector<StandaloneFolderCandidate> FindStandaloneInstallFolders() {
  return internal::FindStandaloneInstallFolders(
      internal::SystemDriveProbe(), base::UTF8ToWide(ProductInfo::GetVisibleProductName()));
}

// Non-x86 Windows gets three roots to search (adding the 64-bit machine view), x86 gets two.
bool IsStreamRegisteredTwice() {
  return internal::IsStreamRegisteredTwice(
      internal::GetUninstallRoots(base::win::OSInfo::GetInstance().architecture() !=
                                  base::win::WindowsArchitecture::X86),
      ProductInfo::GetStreamId());
}

namespace internal {

LastInstallPathValues GetLastInstallPathValues() {
  return GetLastInstallPathValues(ProductInfo::GetStreamId(), ProductInfo::GetStreamName(),
                                  GetCurrentInternalStreamName());
}

LastInstallPathValues GetLastInstallPathValues(int stream_id, std::string_view stream_name,
                                               std::string_view internal_stream_name) {
  LastInstallPathValues values;
  values.legacy_x64 = LastInstallPathValue(stream_name, L" Install Path x64");
  values.standard = LastInstallPathValue(stream_name, L" Install Path");
  values.next = LastInstallPathValue(internal_stream_name, L" Install Path");
  values.read_primordial = stream_id == kStableStreamId;
  return values;
}

// The candidates are tried in order: legacy x64 (only when x64 is 1), standard, the internal
// stream's value, then the primordial value for the stable stream. An unopenable company key gives
// an empty path.
base::FilePath ReadLastInstallPath(int x64, const LastInstallPathValues& values) {
  base::win::RegKey key;
  if (key.Open(HKEY_CURRENT_USER, GetCompanyRegistryKey().c_str(), KEY_READ) != ERROR_SUCCESS) {
    VLOG(1) << "Install folder from reg value ";
    return base::FilePath();
  }
  struct Candidate {
    const wchar_t* name;
    const char* line;
  };
  std::vector<Candidate> candidates;
  if (x64 == 1)
    candidates.push_back({values.legacy_x64.c_str(), "Install folder reg value [legacy x64]: "});
  candidates.push_back({values.standard.c_str(), "Install folder reg value [standard]: "});
  candidates.push_back({values.next.c_str(), "Install folder reg value [beta=next]: "});
  if (values.read_primordial)
    candidates.push_back({kPrimordialValue, "Install folder reg value [primordial]: "});

  base::FilePath result;
  for (const Candidate& candidate : candidates) {
    std::wstring value;
    if (key.ReadValue(candidate.name, &value) != ERROR_SUCCESS)
      continue;
    VLOG(1) << candidate.line << candidate.name;
    // A value that is there decides, usable or not.
    const base::FilePath folder = base::FilePath(value).StripTrailingSeparators();
    // A relative or missing folder leaves the result empty, and the loop still stops: a later
    // value is not tried.
    if (folder.IsAbsolute() && base::DirectoryExists(folder))
      result = folder;
    break;
  }
  VLOG(1) << "Install folder from reg value " << result.value();
  return result;
}

DriveProbe::DriveProbe() = default;
DriveProbe::DriveProbe(const DriveProbe&) = default;
DriveProbe& DriveProbe::operator=(const DriveProbe&) = default;
DriveProbe::~DriveProbe() = default;

// Opens the volume device with read-attributes access only. The check-verify request succeeds when
// a medium is in the drive. ERROR_MEDIA_CHANGED also counts as present, since it reports a medium
// that was swapped. A drive that cannot be opened counts as having none.
bool HasMedium(wchar_t letter) {
  const std::wstring device = std::wstring(L"\\\\.\\") + letter + L':';
  base::win::ScopedHandle handle(::CreateFileW(device.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
  if (!handle.is_valid())
    return false;
  DWORD returned = 0;
  return ::DeviceIoControl(handle.get(), IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0,
                           &returned, nullptr) ||
         ::GetLastError() == ERROR_MEDIA_CHANGED;
}

// The probe makes the real system calls; FindStandaloneInstallFolders takes any probe, so other
// callers can pass their own functions.
DriveProbe SystemDriveProbe() {
  DriveProbe probe;
  probe.get_logical_drives = [] { return ::GetLogicalDrives(); };
  probe.get_drive_type = [](const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); };
  probe.has_medium = &HasMedium;
  return probe;
}

std::vector<StandaloneFolderCandidate> FindStandaloneInstallFolders(const DriveProbe& probe,
                                                                    std::wstring_view product_name) {
  std::vector<StandaloneFolderCandidate> candidates;
  const DWORD drives = probe.get_logical_drives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    // Bit 0 of the mask is A, bit 1 is B and so on: a mask of 0b101 gives A and C.
    if (!(drives & (1u << (letter - L'A'))) || !probe.has_medium(letter))
      continue;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    candidates.push_back(
        {base::FilePath(root).Append(product_name), GetDriveRank(probe.get_drive_type(root))});
  }
  LOG(INFO) << "Found " << candidates.size() << " paths for standalone install mode.";

  // stable_sort keeps letter order among equal ranks. Example: ranks [3,0,5,1] sort to [0,1,3,5];
  // the search from the second finds 5 and drops it, leaving [0,1,3]. With only [5,6] the search
  // finds 6, leaving [5]: the best drive stays even when it is a last resort.
  if (candidates.size() > 1) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const StandaloneFolderCandidate& a, const StandaloneFolderCandidate& b) {
                       return a.drive_rank < b.drive_rank;
                     });
    // The best drive stays whatever it is; worse ones only while they are not a last resort.
    const auto last_resort =
        std::find_if(candidates.begin() + 1, candidates.end(),
                     [](const StandaloneFolderCandidate& c) { return c.drive_rank >= kLastResortRank; });
    candidates.erase(last_resort, candidates.end());
  }
  for (const StandaloneFolderCandidate& candidate : candidates)
    VLOG(1) << "Listing default install path for standalone install mode: " << candidate.path.value();
  return candidates;
}

// The comparisons are exact and case-sensitive. An unknown id matches no word.
bool IsStreamWord(std::wstring_view word, int stream_id) {
  switch (stream_id) {
    case 4: return word == L"Stable";
    case 3: return word == L"beta" || word == L"Next";
    case 2: return word == L"developer" || word == L"Developer";
    case 1: return word == L"nightly";
    default: return false;
  }
}

// The current user's key uses the default view (0). The machine key is searched in its 64-bit view
// only on 64-bit Windows, and always in its 32-bit view.
std::vector<UninstallRoot> GetUninstallRoots(bool is_64bit_windows) {
  std::vector<UninstallRoot> roots = {{HKEY_CURRENT_USER, 0}};
  if (is_64bit_windows)
    roots.push_back({HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY});
  roots.push_back({HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY});
  return roots;
}

// Counting runs across all roots together and returns at the second matching entry. An entry that
// cannot be opened or lacks Publisher or DisplayName is skipped, not counted.
bool IsStreamRegisteredTwice(const std::vector<UninstallRoot>& roots, int stream_id) {
  const std::wstring uninstall_key = GetUninstallRegistryKey();
  int found = 0;
  for (const UninstallRoot& root : roots) {
    const base::win::RegistryKeyIterator entries(root.root, uninstall_key.c_str(), root.view);
    for (const std::wstring& name : entries.names()) {
      if (!base::StartsWith(name, kUninstallEntryPrefix))
        continue;
      base::win::RegKey entry;
      if (entry.Open(root.root, (uninstall_key + L"\\" + name).c_str(), KEY_READ | root.view) !=
          ERROR_SUCCESS) {
        continue;
      }
      std::wstring publisher;
      if (entry.ReadValue(kPublisherValue, &publisher) != ERROR_SUCCESS) {
        VLOG(1) << "Cannot read Publisher in an uninstall key";
        continue;
      }
      if (!base::StartsWith(publisher, kPublisher))
        continue;
      std::wstring display_name;
      if (entry.ReadValue(kDisplayNameValue, &display_name) != ERROR_SUCCESS) {
        VLOG(1) << "Cannot read Display Name in an uninstall key";
        continue;
      }
      if (!base::StartsWith(display_name, kDisplayNamePrefix)) {
        VLOG(1) << "DisplayName does not start with Varnu";
        continue;
      }
      // What follows the prefix must start with the stream word and a blank. Example: "Varnu beta
      // 5.1" gives "beta", which matches stream 3. "Varnu beta" has no blank after the word and is
      // skipped.
      const std::wstring_view rest = std::wstring_view(display_name).substr(
          std::char_traits<wchar_t>::length(kDisplayNamePrefix));
      const size_t blank = rest.find(L' ');
      if (blank == std::wstring_view::npos || !IsStreamWord(rest.substr(0, blank), stream_id))
        continue;
      if (++found == 2)
        return true;
    }
  }
  return false;
}

}  // namespace internal
