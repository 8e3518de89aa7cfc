/*
 * Reads the language list from a module's TXT resource and answers whether a name is on it.
 * IsLanguageAvailable rereads the main module's list through GetAvailableLanguages on every call,
 * so nothing is cached.
 */
#include "desktop/windows/rc_l10n_handler/available_languages.h"

#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/resource_util.h"

namespace rc_l10n {

std::vector<std::wstring> GetAvailableLanguages() {
  return GetAvailableLanguagesFromModule(GetModuleHandleW(nullptr));
}

std::vector<std::wstring> GetAvailableLanguagesFromModule(HMODULE module) {
  std::string text;
  if (!base::win::GetResourceAsString(module, kLanguageListResourceId, L"TXT", &text)) {
    LOG(ERROR) << "The language list (resource TXT " << kLanguageListResourceId
               << ") is missing; no language is available";
    return {};
  }
  // Splitting on LF alone leaves a CR on each line of a CR LF file, and the trim removes it.
  // SPLIT_WANT_ALL keeps empty lines, so a final line end yields a last empty name.
  std::vector<std::wstring> languages =
      base::SplitString(base::ASCIIToWide(text), L"\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  // This check only logs; a list made of nothing but empty lines is still returned as it is.
  bool any_name = false;
  for (const std::wstring& language : languages) any_name = any_name || !language.empty();
  LOG_IF(ERROR, !any_name) << "The language list (resource TXT " << kLanguageListResourceId
                           << ") names no language";
  return languages;
}

bool IsLanguageAvailable(std::wstring_view name) {
  // An empty name would match the empty line that ends the list.
  if (name.empty() || !base::IsStringASCII(name)) return false;
  for (const std::wstring& language : GetAvailableLanguages()) {
    if (base::EqualsCaseInsensitiveASCII(language, name)) return true;
  }
  return false;
}

}  // namespace rc_l10n
