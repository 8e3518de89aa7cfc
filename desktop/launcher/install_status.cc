/*
 * Reads the head of an installation status file and takes two facts from its XML-like markup: the
 * required all_users attribute of <install_log> and the optional subfolder attribute of <path>.
 * ReadInstallStatus reads at most kHeadSize bytes and stops at the first NUL. DecodeFileHead then
 * drops a character split by the size limit before decoding UTF-8. ParseInstallStatus scans the
 * text with plain substring searches and writes its outputs only on success.
 */
#include "desktop/launcher/install_status.h"

#include <windows.h>

#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_handle.h"

namespace {

// Only the head of the file is read: the facts are at its start.
constexpr DWORD kHeadSize = 1023;

// The value of |attribute| (given with its '=' and opening quote) found after |from|: missing when
// it is absent or lies past |end|, broken when its closing quote does.
enum class Attribute { kFound, kMissing, kBroken };
Attribute FindAttribute(std::wstring_view text, std::wstring_view attribute, size_t from,
                        size_t end, std::wstring* value) {
  const size_t begin = text.find(attribute, from);
  // An attribute found past |end| belongs to a later tag, so it counts as absent.
  if (begin == std::wstring_view::npos || begin > end)
    return Attribute::kMissing;
  const size_t value_begin = begin + attribute.size();
  // The value ends at the first '"' after it starts, and that quote must lie before the tag's '>'.
  const size_t close = text.find(L'"', value_begin);
  if (close == std::wstring_view::npos || close > end)
    return Attribute::kBroken;
  *value = std::wstring(text.substr(value_begin, close - value_begin));
  return Attribute::kFound;
}

}  // namespace

namespace launcher_internal {

std::wstring DecodeFileHead(std::string_view bytes, bool cut) {
  if (cut) {
    // Drop a last character whose bytes go on past the cut.
    size_t lead = bytes.size();
    size_t continuation = 0;
    // Walks back over at most 3 trailing continuation bytes (10xxxxxx) to reach the candidate lead
    // byte.
    while (lead > 0 && continuation < 3 &&
           (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
      --lead;
      ++continuation;
    }
    if (lead > 0) {
      const unsigned char first = static_cast<unsigned char>(bytes[lead - 1]);
      // The lead byte sets the sequence length: 0xF0 and up means 4 bytes, 0xE0 and up 3, 0xC0 and
      // up 2, anything else 1.
      const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      // Example: a head ending E2 82 has one continuation byte after a 3-byte lead; 1 + 1 < 3, so
      // both bytes are dropped. A head ending E2 82 AC is complete and kept.
      if (length > 1 && continuation + 1 < length)
        bytes = bytes.substr(0, lead - 1);
    }
  }
  // Any other invalid byte gives an empty text, which ParseInstallStatus then rejects for lacking
  // "<install_log".
  if (!base::IsStringUTF8(bytes))
    return std::wstring();
  return base::UTF8ToWide(bytes);
}

bool ParseInstallStatus(std::wstring_view text, std::wstring* subfolder, bool* all_users) {
  const size_t log = text.find(L"<install_log");
  if (log == std::wstring_view::npos)
    return false;
  // The tag ends at the first '>' after its name; all_users must lie inside it.
  const size_t log_end = text.find(L'>', log);
  if (log_end == std::wstring_view::npos)
    return false;
  // Only the exact text "True" later sets |all_users|; "true" or "1" give false.
  std::wstring all_users_value;
  if (FindAttribute(text, L"all_users=\"", log, log_end, &all_users_value) != Attribute::kFound)
    return false;

  // "<path" is searched from the start of the text, wherever "<install_log" lies.
  const size_t path = text.find(L"<path");
  if (path == std::wstring_view::npos)
    return false;
  const size_t path_end = text.find(L'>', path);
  if (path_end == std::wstring_view::npos)
    return false;
  std::wstring subfolder_value;
  switch (FindAttribute(text, L"subfolder=\"", path, path_end, &subfolder_value)) {
    case Attribute::kBroken:
      return false;
    // A missing subfolder is allowed and reported as empty, while an unclosed value fails the
    // whole parse.
    case Attribute::kMissing:
      subfolder_value.clear();
      break;
    case Attribute::kFound:
      break;
  }
  *all_users = all_users_value == L"True";
  *subfolder = subfolder_value;
  return true;
}

}  // namespace launcher_internal

bool ReadInstallStatus(const base::FilePath& path, std::wstring* subfolder, bool* all_users) {
  // FILE_SHARE_READ lets others read the file while it is open but not write it.
  base::win::ScopedHandle file(::CreateFileW(path.value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
  if (!file.is_valid())
    return false;
  char buffer[kHeadSize];
  DWORD read = 0;
  if (!::ReadFile(file.get(), buffer, kHeadSize, &read, nullptr))
    return false;
  // Closed before decoding, since only the buffer is needed from here on.
  file.Close();
  std::string_view bytes(buffer, read);
  // The head is read as a NUL-terminated text.
  const size_t nul = bytes.find('\0');
  // Only a full 1023-byte read without a NUL can have split a character at its end, so only then
  // is the end trimmed.
  const bool cut = nul == std::string_view::npos && read == kHeadSize;
  if (nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  const std::wstring text = launcher_internal::DecodeFileHead(bytes, cut);
  return launcher_internal::ParseInstallStatus(text, subfolder, all_users);
}
