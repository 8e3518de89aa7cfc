#ifndef DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_CHOOSER_H_
#define DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_CHOOSER_H_

#include <windows.h>

#include <atomic>
#include <string>

namespace rc_l10n {

// The process's UI language: 0 until one is chosen (string lookups then use the calling thread's
// language).
class LanguageChooser {
 public:
  // Created on first use, deleted by the at-exit manager.
  static LanguageChooser* GetInstance();

  LanguageChooser() = default;
  LanguageChooser(const LanguageChooser&) = delete;
  LanguageChooser& operator=(const LanguageChooser&) = delete;

  // Chooses the language nearest to |language| that the executable offers: the name itself
  // (normalized), else the system's preferred UI languages (with regional adjustments), else
  // English. Writes the chosen name back, stores its language id and returns it.
  LANGID ChooseLanguage(std::wstring* language);

  LANGID lang_id() const { return lang_id_.load(std::memory_order_relaxed); }

 private:
  // Written on the main thread, read wherever strings are looked up.
  std::atomic<LANGID> lang_id_{0};
};

LanguageChooser* GetLanguageChooser();

// The name to retry after a preferred system language with region was not available: "es-MX" ->
// "es-419", "zh-HK" -> "zh-TW", "en-AU" -> "en-GB", "de-AT" -> "de", ...; a name without a region
// comes back unchanged.
std::wstring AdjustPreferredLanguage(const std::wstring& name);

}  // namespace rc_l10n

#endif  // DESKTOP_WINDOWS_RC_L10N_HANDLER_LANGUAGE_CHOOSER_H_
