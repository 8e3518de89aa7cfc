/*
 * Loads one string from the executable's string tables in a given language and fills its
 * placeholders. Strings sit in blocks of sixteen, with block n+1 holding ids 16n to 16n+15. A
 * block is used only if it exists in exactly the requested language, and its length-prefixed
 * entries are then walked to the wanted one. The Get* helpers take the chooser's stored id, or the
 * id of a given name.
 */
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

#include <utility>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "desktop/windows/rc_l10n_handler/language_chooser.h"
#include "desktop/windows/rc_l10n_handler/language_names.h"

namespace rc_l10n {

namespace {

constexpr unsigned kStringsPerBlock = 16;

// Called once for each language of the block. It stops the enumeration at the wanted id and sets
// the found flag in the pair that param points to.
BOOL CALLBACK NoteLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* wanted = reinterpret_cast<std::pair<LANGID, bool>*>(param);
  if (language == wanted->first) {
    wanted->second = true;
    return FALSE;
  }
  return TRUE;
}

// FindResourceExW may fall back to another language on some systems; the string
// must come from exactly the requested table.
bool HasBlockInLanguage(HMODULE module, const wchar_t* block, LANGID lang_id) {
  std::pair<LANGID, bool> wanted(lang_id, false);
  // The return value is ignored: stopping early from the callback also makes the call report
  // failure, so only the flag tells.
  EnumResourceLanguagesW(module, RT_STRING, block, &NoteLanguage,
                         reinterpret_cast<LONG_PTR>(&wanted));
  return wanted.second;
}

}  // namespace

std::wstring LoadLocalizedString(LANGID lang_id, unsigned id,
                                 const std::vector<std::wstring>& replacements) {
  return LoadLocalizedStringFromModule(GetModuleHandleW(nullptr), lang_id, id, replacements);
}

std::wstring LoadLocalizedStringFromModule(HMODULE module, LANGID lang_id, unsigned id,
                                           const std::vector<std::wstring>& replacements) {
  // Example: id 35 lies in block 35/16+1 = 3, at entry 35%16 = 3 of that block.
  const wchar_t* block = MAKEINTRESOURCEW(id / kStringsPerBlock + 1);
  HRSRC resource = nullptr;
  // Id 0 skips the exact check and goes to FindResourceExW as given. Otherwise the error code is
  // set by hand so that the PLOG below reports a resource-language error.
  if (lang_id == 0 || HasBlockInLanguage(module, block, lang_id))
    resource = FindResourceExW(module, RT_STRING, block, lang_id);
  else
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  if (!resource) {
    PLOG(ERROR) << "Failed to find string " << id << " in language " << lang_id;
    return std::wstring();
  }
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) {
    PLOG(ERROR) << "Failed to load string " << id << " in language " << lang_id;
    return std::wstring();
  }
  const auto* entry = static_cast<const WORD*>(LockResource(loaded));
  if (!entry) {
    PLOG(ERROR) << "Failed to lock string " << id << " in language " << lang_id;
    return std::wstring();
  }
  // Each entry: a 16-bit length and that many UTF-16 units. Never read past the block.
  const WORD* const end = entry + SizeofResource(module, resource) / sizeof(WORD);
  for (unsigned skip = id % kStringsPerBlock; skip > 0 && entry < end; --skip)
    entry += *entry + 1;
  // The first test catches a walk that left the block, the second a last entry whose length runs
  // past it.
  if (entry >= end || entry + 1 + *entry > end) {
    LOG(ERROR) << "Failed to find string " << id << " in language " << lang_id
               << ": the table block is damaged";
    return std::wstring();
  }
  std::wstring text(reinterpret_cast<const wchar_t*>(entry + 1), *entry);
  LOG_IF(ERROR, text.empty()) << "String " << id << " is missing from the table of language "
                              << lang_id;
  if (replacements.empty()) return text;
  return base::ReplaceStringPlaceholders(text, replacements, nullptr);
}

std::wstring GetLocalizedString(unsigned id) {
  return LoadLocalizedString(GetLanguageChooser()->lang_id(), id);
}

std::wstring GetLocalizedStringWithArg(unsigned id, const std::wstring& arg) {
  return LoadLocalizedString(GetLanguageChooser()->lang_id(), id, {arg});
}

std::wstring GetLocalizedStringWithArgs(unsigned id, const std::vector<std::wstring>& args) {
  return LoadLocalizedString(GetLanguageChooser()->lang_id(), id, args);
}

std::wstring GetLocalizedStringForLanguage(std::wstring_view language_name, unsigned id) {
  return LoadLocalizedString(LanguageNameToLangId(language_name), id);
}

}  // namespace rc_l10n
