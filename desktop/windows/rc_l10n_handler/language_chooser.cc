/*
 * Chooses the process's UI language and keeps its id in one lazily created chooser. ChooseLanguage
 * normalizes the requested name and checks it against the executable's list. Failing that, it
 * walks the system's preferred UI languages, trying each as it is and then through
 * AdjustPreferredLanguage, and ends with English. The chosen name's id from LanguageNameToLangId
 * is stored for later string lookups and returned.
 */
#include "desktop/windows/rc_l10n_handler/language_chooser.h"

#include <initializer_list>
#include <string_view>

#include "base/lazy_instance_helpers.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "desktop/windows/rc_l10n_handler/available_languages.h"
#include "desktop/windows/rc_l10n_handler/language_names.h"
#include "desktop/windows/rc_l10n_handler/preferred_ui_languages.h"

namespace rc_l10n {

namespace {

std::atomic<LanguageChooser*> g_language_chooser{nullptr};

bool RegionIsOneOf(std::wstring_view region, std::initializer_list<const wchar_t*> regions) {
  for (const wchar_t* candidate : regions)
    if (base::EqualsCaseInsensitiveASCII(region, candidate)) return true;
  return false;
}

}  // namespace

LanguageChooser* LanguageChooser::GetInstance() {
  // GetOrCreateLazyPointer lets only one creation win, so threads racing on first use all get the
  // same chooser.
  return base::GetOrCreateLazyPointer(g_language_chooser, [] { return new LanguageChooser; });
}

LanguageChooser* GetLanguageChooser() { return LanguageChooser::GetInstance(); }

// Splits at the first dash; with no dash, or a dash at the start, the name comes back unchanged.
// Example: "ES-ar" gives base "ES" and region "ar", which is not "es", so the result is "ES-419";
// "de-AT" matches no rule and becomes "de"; "fil-PH" becomes "tl".
std::wstring AdjustPreferredLanguage(const std::wstring& name) {
  const size_t dash = name.find(L'-');
  if (dash == std::wstring::npos || dash == 0) return name;
  const std::wstring base_name = name.substr(0, dash);
  const std::wstring region = name.substr(dash + 1);
  if (base::EqualsCaseInsensitiveASCII(base_name, L"es"))
    return RegionIsOneOf(region, {L"es"}) ? base_name : base_name + L"-419";
  if (base::EqualsCaseInsensitiveASCII(base_name, L"zh"))
    return base_name + (RegionIsOneOf(region, {L"hk", L"mo"}) ? L"-TW" : L"-CN");
  if (base::EqualsCaseInsensitiveASCII(base_name, L"en"))
    return base_name + (RegionIsOneOf(region, {L"au", L"ca", L"nz", L"za"}) ? L"-GB" : L"-US");
  if (base::EqualsCaseInsensitiveASCII(base_name, L"no")) return L"nb";
  if (base::EqualsCaseInsensitiveASCII(base_name, L"fil")) return L"tl";
  return base_name;
}

LANGID LanguageChooser::ChooseLanguage(std::wstring* language) {
  std::wstring no_language;
  // A null pointer is replaced by a local empty name, which is never available, so the preferred
  // list or English decides.
  if (!language) {
    LOG(ERROR) << "ChooseLanguage without a language; choosing as for an empty name";
    language = &no_language;
  }
  std::wstring name = NormalizeLanguageName(*language);
  VLOG(1) << "Language converted from ISO631:" << name;
  bool available = IsLanguageAvailable(name);
  if (!available) {
    LOG(INFO) << "Language not in the available languages list: " << name;
    for (const std::wstring& preferred : GetPreferredUILanguages()) {
      name = preferred;
      LOG(INFO) << "Trying language from system preferred list: " << name;
      if ((available = IsLanguageAvailable(name))) break;
      name = AdjustPreferredLanguage(name);
      LOG(INFO) << "Retrying after adjustments: " << name;
      if ((available = IsLanguageAvailable(name))) break;
    }
  }
  if (!available) {
    name = L"en";
    LOG(WARNING) << "Falling back to english";
  }
  const LANGID lang_id = LanguageNameToLangId(name);
  lang_id_.store(lang_id, std::memory_order_relaxed);
  *language = name;
  return lang_id;
}

}  // namespace rc_l10n
