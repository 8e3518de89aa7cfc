/*
 * Checks what the package server sends back and builds the addresses the fetcher uses.
 * ParsePackageServerReply reads the reply JSON and keeps only the additional-file records this
 * fetch wants. Each kept record is checked later by ReadAdditionalFileRecord, which refuses any
 * server-given file name that IsPlainFileName rejects. GetPackageServerUrl and MakeAllowedHostList
 * depend only on the command line and on build and branding settings, not on the reply.
 */
#include "desktop/windows/installer/package_fetcher/package_server_reply.h"

#include <utility>

#include "base/command_line.h"
#include "base/json/json_reader.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/maker_domains.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/product_info.h"

// The two levels let a macro argument expand to its string literal before L is pasted onto it, so
// VN_WIDEN(VN_INTERNAL_PACKAGE_SERVER_BASE) widens the value, not the name.
#define VN_WIDEN2(text) L##text
#define VN_WIDEN(text) VN_WIDEN2(text)

namespace {

// Only a to z are folded to upper case; bytes from 0x80 up must match exactly, so the superscript
// sequences are compared byte for byte.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

// Windows opens these devices whatever folder or extension the name comes with.
bool IsDeviceName(std::string_view name) {
  // Everything before the first dot, or the whole name when there is none: "com1.txt" gives
  // "com1", "a.b.c" gives "a".
  const std::string_view stem = name.substr(0, name.find('.'));
  // Trailing spaces before the dot are ignored as well ("nul .txt").
  std::string_view trimmed = stem;
  while (!trimmed.empty() && trimmed.back() == ' ')
    trimmed.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (EqualsIgnoringAsciiCase(trimmed, device))
      return true;
  }
  // The size check needs at least one character after COM or LPT, so a bare "COM" is not matched
  // here. A longer tail such as "com10" (tail "10") fails the test below and is not a device.
  if (trimmed.size() < 4 || (!EqualsIgnoringAsciiCase(trimmed.substr(0, 3), "COM") &&
                              !EqualsIgnoringAsciiCase(trimmed.substr(0, 3), "LPT"))) {
    return false;
  }
  // A digit, or one of the superscript digits 1 to 3 that Windows accepts there as well.
  const std::string_view digit = trimmed.substr(3);
  // A superscript digit is two bytes in UTF-8, so "COM" plus one is five bytes long and reaches
  // this comparison.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

PackageServerReply::PackageServerReply() = default;
PackageServerReply::PackageServerReply(PackageServerReply&&) noexcept = default;
PackageServerReply& PackageServerReply::operator=(PackageServerReply&&) noexcept = default;
PackageServerReply::~PackageServerReply() = default;

std::optional<PackageServerReply> ParsePackageServerReply(std::string_view json, bool with_suite) {
  // Invalid JSON, trailing text and any top-level value that is not a dictionary all come back
  // empty.
  std::optional<base::Value::Dict> dict = base::JSONReader::ReadDict(json);
  if (!dict)
    return std::nullopt;
  const std::string* installer = dict->FindString("installer");
  const std::string* checksum = dict->FindString("installer_checksum");
  if (!installer || !checksum)
    return std::nullopt;

  PackageServerReply reply;
  reply.installer = *installer;
  reply.installer_checksum = *checksum;
  // A "url_welcome" that is not a string is treated like a missing one, and the field stays unset.
  if (const std::string* welcome = dict->FindString("url_welcome"))
    reply.url_welcome = *welcome;
  // A "components" value that is not a list, for example {}, leaves the list empty and does not
  // refuse the reply.
  if (const base::Value::List* components = dict->FindList("components")) {
    for (const base::Value& component : *components) {
      // Entries that are not dictionaries are dropped here and never reach
      // ReadAdditionalFileRecord.
      const base::Value::Dict* record = component.GetIfDict();
      if (!record)
        continue;
      // A record without a usable type is kept: it is found out, and skipped, when its turn comes.
      if (const std::string* type = record->FindString("type")) {
        // With with_suite false, "suite" records are dropped along with unknown types. Partner
        // content is always kept.
        const bool wanted = *type == kPartnerContentType || (*type == kSuiteType && with_suite);
        if (!wanted)
          continue;
      }
      reply.components.Append(component.Clone());
    }
  }
  return reply;
}

// |out| is written only at the end, so it keeps its old contents whenever the function returns
// false.
bool ReadAdditionalFileRecord(const base::Value& record, AdditionalFileRecord* out) {
  const base::Value::Dict* dict = record.GetIfDict();
  if (!dict)
    return false;
  const std::string* location = dict->FindString("location");
  const std::string* type = dict->FindString("type");
  // A non-boolean "archive" such as "no" yields nullopt and fails the check below.
  const std::optional<bool> archive = dict->FindBool("archive");
  const std::string* checksum = dict->FindString("checksum");
  if (!location || !type || !archive || !checksum)
    return false;
  AdditionalFileRecord result;
  result.location = *location;
  result.type = *type;
  result.archive = *archive;
  result.checksum = *checksum;
  // An archive's "filename" is never read, even a value like "..\\x". result.filename then stays
  // empty.
  if (!result.archive) {
    const std::string* filename = dict->FindString("filename");
    // The server chooses the name; it must not lead out of the destination folder.
    if (!filename || !IsPlainFileName(*filename))
      return false;
    result.filename = *filename;
  }
  *out = std::move(result);
  return true;
}

bool IsPlainFileName(std::string_view name) {
  // A trailing dot or space rejects ".", "..", "x.dll." and "x.dll " before any other check runs.
  if (name.empty() || name.back() == '.' || name.back() == ' ')
    return false;
  // Malformed UTF-8 is refused here, before the conversion below could alter the text.
  if (!base::IsStringUTF8(name))
    return false;
  for (wchar_t c : base::UTF8ToWide(name)) {
    // Control characters (below 0x20) and DEL are refused, whatever their position in the name.
    if (c < 0x20 || c == 0x7F)
      return false;
    switch (c) {
      case L'\\':
      case L'/':
      case L':':
      case L'*':
      case L'?':
      case L'"':
      case L'<':
      case L'>':
      case L'|':
        return false;
      default:
        break;
    }
  }
  // The device check runs on the UTF-8 name, so IsDeviceName sees the superscript digits as raw
  // bytes.
  return !IsDeviceName(name);
}

std::wstring GetPackageServerUrl(const base::CommandLine& command_line, bool is_64bit) {
  std::wstring url;
  // A switch with a value is returned as given, with no stream folder or architecture suffix
  // added.
  if (command_line.HasSwitch(installer::switches::kInternalPackageServer)) {
    const std::wstring value =
        command_line.GetSwitchValueNative(installer::switches::kInternalPackageServer);
    if (!value.empty())
      return value;
    // A bare switch falls back to the development server base, which then gets the same stream
    // path as the public server.
    url = VN_WIDEN(VN_INTERNAL_PACKAGE_SERVER_BASE);
  } else {
    url = base::UTF8ToWide(BrandingConfig::GetUrl("autoupdate"));
  }
  // Both servers keep a package folder per stream: this build's own.
  url += L"netinstaller/" + base::UTF8ToWide(ProductInfo::GetStreamName());
  // Only 64-bit adds a suffix, and it ends in a slash. The 32-bit address ends with the stream
  // name.
  if (is_64bit)
    url += L"/windows/x64/";
  return url;
}

std::vector<std::wstring> MakeAllowedHostList() {
  std::vector<std::wstring> hosts;
  const std::wstring branding_domain = base::UTF8ToWide(BrandingConfig::GetDomain());
  // An empty branding domain would allow every host.
  if (!branding_domain.empty() && branding_domain != GetMakerDomain())
    hosts.push_back(branding_domain);
  hosts.push_back(GetMakerDomain());
  hosts.push_back(GetFirstInternalDomainSuffix());
  hosts.push_back(L"localhost");
  hosts.push_back(L"127.0.0.1");
  hosts.push_back(GetSecondInternalDomainSuffix());
  return hosts;
}
