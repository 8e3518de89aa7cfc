#ifndef DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_SERVER_REPLY_H_
#define DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_SERVER_REPLY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/values.h"

namespace base {
class CommandLine;
}

// The package server's answer: where the full installer is, its SHA-256, and the additional files.
struct PackageServerReply {
  PackageServerReply();
  PackageServerReply(PackageServerReply&&) noexcept;
  PackageServerReply& operator=(PackageServerReply&&) noexcept;
  ~PackageServerReply();

  std::string installer;
  std::string installer_checksum;
  // The additional-file records this fetch takes, in reply order; each is checked only when its
  // turn comes (ReadAdditionalFileRecord).
  base::Value::List components;
  std::optional<std::string> url_welcome;
};

// Additional-file types of the reply.
inline constexpr char kSuiteType[] = "suite";
inline constexpr char kPartnerContentType[] = "partner_content";

// Nothing unless |json| is a dictionary with the strings "installer" and "installer_checksum".
// "components" keeps the dictionaries of the two known types, the "suite" ones only |with_suite|.
std::optional<PackageServerReply> ParsePackageServerReply(std::string_view json, bool with_suite);

struct AdditionalFileRecord {
  std::string location;
  std::string type;
  // True: a self-extracting component archive, run after the download; false: a plain file placed
  // under |filename|.
  bool archive = false;
  std::string checksum;
  std::string filename;
};

// False when |record| is not a dictionary, a key is missing or of the wrong type, or the server's
// "filename" is not a plain file name.
bool ReadAdditionalFileRecord(const base::Value& record, AdditionalFileRecord* out);

// Whether |name| (UTF-8) names a file directly inside a folder and nothing else: not empty, no
// folder separator, drive or stream colon, wildcard or control character, not ending in a dot or
// a space (which Windows strips, so "..", "." and "x." are out), and no device name such as "NUL"
// or "com1.txt".
bool IsPlainFileName(std::string_view name);

// The package-server address: the value of "internal-package-server" as it stands; else the
// development server (a bare switch) or the branding's "autoupdate" address, followed by
// "netinstaller/", this build's stream name and, for the 64-bit package, "/windows/x64/".
std::wstring GetPackageServerUrl(const base::CommandLine& command_line, bool is_64bit);

// The host suffixes the package-server request and its redirects may go to: the branding's domain
// (when it is not the maker's), the maker's domain, the first internal domain, "localhost",
// "127.0.0.1" and the second internal domain.
std::vector<std::wstring> MakeAllowedHostList();

#endif  // DESKTOP_WINDOWS_INSTALLER_PACKAGE_FETCHER_PACKAGE_SERVER_REPLY_H_
