/*
 * Decides which shortcuts lead to a given program: one named shortcut, or every .lnk in the user's
 * taskbar-pins folder. Both ShortcutPointsTo and FindTaskbarPin resolve the link with
 * base::win::ResolveShortcut and pass the result through NormalizeProgramFilesPath. They then
 * compare it with ResolvedTargetMatches: path text ignoring case first, then file identity when
 * target information is given. Under WOW64 the normalisation reads the link file's raw bytes. Only
 * when those bytes hold the native program-files folder in the system code page does it swap the
 * 32-bit folder in the resolved path back to the native one.
 */
#include "desktop/windows/installer/service/shortcut_utils.h"

#include <shlobj.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/path_utils.h"

namespace {

// Lets the search handle from FindFirstFileExW be closed by FindClose when FindTaskbarPin returns,
// whichever way the loop ends.
struct FindCloseDeleter {
  void operator()(HANDLE find) const { ::FindClose(find); }
};
using ScopedFindHandle = std::unique_ptr<void, FindCloseDeleter>;

// Relative to the roaming AppData folder; FindTaskbarPin appends it to that folder.
constexpr wchar_t kTaskbarPinsFolder[] =
    L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar";

// Ignoring case as the file system does, letters outside ASCII included.
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // The sizes are passed explicitly, so the views need not end in a null; TRUE makes the ordinal
  // comparison ignore case.
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool PathsEqualIgnoringCase(const base::FilePath& a, const base::FilePath& b) {
  return EqualIgnoringCase(a.value(), b.value());
}

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  // The size test comes first, so a text shorter than the prefix is rejected without comparing a
  // shortened piece.
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Where |needle| first occurs in |text|, ignoring case; npos when nowhere.
size_t FindIgnoringCase(std::wstring_view text, std::wstring_view needle) {
  // A plain scan over every start position; an empty needle matches at 0, and a needle longer than
  // the text never enters the loop.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (StartsWithIgnoringCase(text.substr(i), needle))
      return i;
  }
  return std::wstring_view::npos;
}

std::string ToCodePage(UINT code_page, std::wstring_view text) {
  // The first call, with no buffer, returns the byte count needed; a count of zero (empty input or
  // failure) yields an empty string. Flags 0 allow best-fit mapping, so characters the code page
  // lacks become a near letter or the default character.
  const int size = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string converted(size > 0 ? size : 0, '\0');
  if (size > 0) {
    ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                          converted.data(), size, nullptr, nullptr);
  }
  return converted;
}

std::wstring FromCodePage(UINT code_page, std::string_view text) {
  // Same two-pass conversion back to UTF-16; zero from the sizing call yields an empty string.
  const int size = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring converted(size > 0 ? size : 0, L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                          converted.data(), size);
  }
  return converted;
}

char ToLowerAscii(char c) {
  // ASCII only, because it serves just as the cheap byte filter; bytes above 0x7F pass unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a shell link's bytes hold |path| as the link's 8-bit path field stores it: in the system
// (ANSI) code page, characters the code page lacks replaced as the shell replaced them. Each
// candidate run of bytes is decoded and compared ignoring case, which also covers letters outside
// ASCII and code pages of two-byte characters.
bool LinkBytesHoldPath(std::string_view link_bytes, std::wstring_view path) {
  // The round trip through the code page makes characters the code page lacks compare in their
  // stored form. For example, a character that became '?' is '?' in both |encoded| and
  // |as_stored|. An empty encoding (empty path or failed conversion) never matches.
  const std::string encoded = ToCodePage(CP_ACP, path);
  if (encoded.empty() || encoded.size() > link_bytes.size())
    return false;
  const std::wstring as_stored = FromCodePage(CP_ACP, encoded);
  // Each window of exactly encoded.size() bytes is decoded on its own. For link bytes
  // "\x01\x02C:\Program Files\..." and path "C:\Program Files\" (17 bytes), the window at i=2
  // decodes to the same text.
  for (size_t i = 0; i + encoded.size() <= link_bytes.size(); ++i) {
    // Cheap first test; paths begin with a drive letter or a separator.
    if (ToLowerAscii(link_bytes[i]) == ToLowerAscii(encoded[0]) &&
        EqualIgnoringCase(FromCodePage(CP_ACP, link_bytes.substr(i, encoded.size())), as_stored)) {
      return true;
    }
  }
  return false;
}

// Whether |resolved| (a shortcut's target) is |target|.
bool ResolvedTargetMatches(const base::FilePath& resolved, const base::FilePath& target,
                           const BY_HANDLE_FILE_INFORMATION* target_info) {
  // Text comparison comes first so that no file is opened in the common case. Identity is tried
  // only when |target_info| is given, and a failed GetFileInformation means no match.
  if (PathsEqualIgnoringCase(resolved, target))
    return true;
  BY_HANDLE_FILE_INFORMATION resolved_info;
  return target_info && GetFileInformation(resolved, &resolved_info) &&
         IsSameFile(resolved_info, *target_info);
}

}  // namespace

bool ShortcutPointsTo(const base::FilePath& shortcut_path, const base::FilePath& target,
                      const BY_HANDLE_FILE_INFORMATION* target_info) {
  VLOG(1) << "Testing shortcut " << shortcut_path;
  // An empty path or missing file returns false; a file that is not a shell link fails resolution
  // below and also returns false.
  if (shortcut_path.empty() || !base::PathExists(shortcut_path))
    return false;
  base::FilePath resolved;
  if (!base::win::ResolveShortcut(shortcut_path, &resolved, nullptr))
    return false;
  // Normalising must precede the comparison; otherwise a 32-bit process would see a target in the
  // native folder as lying in "Program Files (x86)".
  resolved = NormalizeProgramFilesPath(target, resolved, shortcut_path);
  return ResolvedTargetMatches(resolved, target, target_info);
}

void FindTaskbarPin(const base::FilePath& target, const BY_HANDLE_FILE_INFORMATION* target_info,
                    std::vector<base::FilePath>* pins) {
  if (base::win::GetVersion() < base::win::Version::WIN7)
    return;

  base::FilePath app_data;
  // When the folder cannot be found, an error is logged and |pins| is left as it was.
  if (!GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &app_data, false) ||
      !base::DirectoryExists(app_data.Append(kTaskbarPinsFolder))) {
    LOG(ERROR) << "Couldn't find path to taskbar pins.";
    return;
  }
  const base::FilePath pins_folder = app_data.Append(kTaskbarPinsFolder);

  WIN32_FIND_DATAW found;
  HANDLE raw_find = ::FindFirstFileExW(pins_folder.Append(L"*.lnk").value().c_str(),
                                       FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  // No match or an error ends the search with nothing appended; the scoped handle is made only
  // after this test, so FindClose never gets INVALID_HANDLE_VALUE.
  if (raw_find == INVALID_HANDLE_VALUE)
    return;
  ScopedFindHandle find(raw_find);
  do {
    const base::FilePath shortcut = pins_folder.Append(found.cFileName);
    // "*.lnk" also matches longer extensions through short names.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !base::EqualsCaseInsensitiveASCII(shortcut.FinalExtension(), L".lnk")) {
      continue;
    }
    base::FilePath resolved;
    // In a do-while, continue still runs FindNextFileW, so one unreadable link is skipped without
    // ending the search.
    if (!base::win::ResolveShortcut(shortcut, &resolved, nullptr)) {
      LOG(ERROR) << "Couldn't resolve shortcut at " << shortcut;
      continue;
    }
    resolved = NormalizeProgramFilesPath(target, resolved, shortcut);
    // Matches are appended in the order the file system lists them, after whatever |pins| already
    // held.
    if (ResolvedTargetMatches(resolved, target, target_info))
      pins->push_back(shortcut);
  } while (::FindNextFileW(find.get(), &found));
}

base::FilePath NormalizeProgramFilesPath(const base::FilePath& expected_target,
                                         const base::FilePath& resolved_target,
                                         const base::FilePath& shortcut_path) {
  // A process that is not under WOW64 sees no redirection; a failed folder lookup also leaves the
  // path unchanged.
  if (!base::win::OSInfo::GetInstance().is_wow64())
    return resolved_target;
  base::FilePath native_program_files;
  base::FilePath x86_program_files;
  if (!base::PathService::Get(base::DIR_PROGRAM_FILES6432, &native_program_files) ||
      !base::PathService::Get(base::DIR_PROGRAM_FILESX86, &x86_program_files)) {
    return resolved_target;
  }
  // The internal function takes the folders as arguments, so tests can run it whatever the
  // process's bitness.
  return internal::RestoreNativeProgramFiles(expected_target, resolved_target, shortcut_path,
                                             native_program_files, x86_program_files);
}

namespace internal {

base::FilePath RestoreNativeProgramFiles(const base::FilePath& expected_target,
                                         const base::FilePath& resolved_target,
                                         const base::FilePath& shortcut_path,
                                         const base::FilePath& native_program_files,
                                         const base::FilePath& x86_program_files) {
  // Stripping and then adding "\" makes the prefix match whole folders only. "C:\Program Files
  // Extra\x.exe" does not start with "C:\Program Files\". An empty folder leaves the path
  // unchanged.
  const base::FilePath native = native_program_files.StripTrailingSeparators();
  const base::FilePath x86 = x86_program_files.StripTrailingSeparators();
  const std::wstring native_folder = native.value() + L"\\";
  if (native.empty() || x86.empty() ||
      !StartsWithIgnoringCase(expected_target.value(), native_folder)) {
    return resolved_target;
  }
  VLOG(2) << "Trying to use WOW64 redirection workaround.";

  // The link keeps its target's path as 8-bit text too, unredirected.
  std::string link_bytes;
  // A link storing "C:\Program Files (x86)\..." does not hold "C:\Program Files\" (a space follows
  // "Files"), so nothing changes; an unreadable file changes nothing either.
  if (!base::ReadFileToString(shortcut_path, &link_bytes) ||
      !LinkBytesHoldPath(link_bytes, native_folder)) {
    return resolved_target;
  }

  std::wstring result = resolved_target.value();
  // Only the first occurrence is replaced, and it takes the native folder's spelling. For
  // "c:\program files (x86)\Varnu\varnu.exe", the 22 characters at 0 become "C:\Program Files",
  // giving "C:\Program Files\Varnu\varnu.exe".
  const size_t x86_position = FindIgnoringCase(result, x86.value());
  if (x86_position == std::wstring::npos)
    return resolved_target;
  VLOG(2) << "Modifying: Program Files (x86) -> Program Files";
  result.replace(x86_position, x86.value().size(), native.value());
  return base::FilePath(result);
}

}  // namespace internal
