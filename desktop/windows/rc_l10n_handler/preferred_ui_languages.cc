/*
 * Answers the calling thread's preferred UI language names, most preferred first. A test override,
 * kept in a function-local optional under g_override_lock, wins whenever it is set, even when it
 * is empty. Otherwise GetThreadPreferredUILanguages is looked up at run time and called twice,
 * first for the size and then for the list. Where that function is absent, fails or names nothing,
 * the user's default UI language is built from its ISO 639 and ISO 3166 names.
 */
#include "desktop/windows/rc_l10n_handler/preferred_ui_languages.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <utility>

#include "base/logging.h"

namespace rc_l10n {

namespace {

std::mutex g_override_lock;
std::optional<std::vector<std::wstring>>& Override() {
  static std::optional<std::vector<std::wstring>> languages;
  return languages;
}

using GetThreadPreferredUILanguagesFunction = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);

// Looked up at run time: Windows XP lacks the function.
GetThreadPreferredUILanguagesFunction GetMuiFunction() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return nullptr;
  return reinterpret_cast<GetThreadPreferredUILanguagesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetThreadPreferredUILanguages")));
}

bool ReadMuiLanguages(GetThreadPreferredUILanguagesFunction get_languages,
                      std::vector<std::wstring>* languages) {
  constexpr DWORD kFlags = MUI_LANGUAGE_NAME | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK;
  ULONG count = 0;
  ULONG size = 0;
  // The first call, with no buffer, only reports the size in characters, every terminator
  // included. A size of 0 counts as failure.
  if (!get_languages(kFlags, &count, nullptr, &size) || size == 0) {
    PLOG(ERROR) << "GetThreadPreferredUILanguages (size)";
    return false;
  }
  std::wstring buffer(size, L'\0');
  if (!get_languages(kFlags, &count, buffer.data(), &size)) {
    PLOG(ERROR) << "GetThreadPreferredUILanguages";
    return false;
  }
  // A list of names each ending in a null character, closed by an empty name.
  for (size_t start = 0; start < buffer.size() && buffer[start];) {
    // For example, "de-DE\0en-US\0\0" gives "de-DE" and "en-US", and the loop stops at the empty
    // name. The npos check ends a list that lacks its final terminator.
    const size_t end = buffer.find(L'\0', start);
    languages->push_back(buffer.substr(start, end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return true;
}

bool ReadUserDefaultLanguage(std::vector<std::wstring>* languages) {
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  wchar_t language[16] = {};
  wchar_t country[16] = {};
  // A name longer than the 16-character buffer makes the call fail. A failed country lookup only
  // drops the suffix, leaving just the language, for example "de".
  if (!GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, language, ARRAYSIZE(language))) {
    PLOG(ERROR) << "GetLocaleInfoW(LOCALE_SISO639LANGNAME)";
    return false;
  }
  std::wstring name = language;
  if (GetLocaleInfoW(locale, LOCALE_SISO3166CTRYNAME, country, ARRAYSIZE(country)))
    name += std::wstring(L"-") + country;
  languages->push_back(name);
  return true;
}

}  // namespace

std::vector<std::wstring> GetPreferredUILanguages() {
  {
    std::lock_guard<std::mutex> lock(g_override_lock);
    // The lock is held only to copy the override, and the system is queried without it.
    if (Override()) return *Override();
  }
  std::vector<std::wstring> languages;
  GetThreadPreferredUILanguagesFunction get_languages = GetMuiFunction();
  if (!(get_languages && ReadMuiLanguages(get_languages, &languages) && !languages.empty()))
    ReadUserDefaultLanguage(&languages);
  LOG_IF(ERROR, languages.empty()) << "The system names no preferred UI language";
  return languages;
}

void SetPreferredUILanguagesForTesting(std::vector<std::wstring> languages) {
  std::lock_guard<std::mutex> lock(g_override_lock);
  Override() = std::move(languages);
}

void ResetPreferredUILanguagesForTesting() {
  std::lock_guard<std::mutex> lock(g_override_lock);
  Override().reset();
}

}  // namespace rc_l10n
