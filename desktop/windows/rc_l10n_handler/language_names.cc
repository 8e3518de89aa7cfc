/*
 * Maps language names to the Windows language ids under which the executable's string tables are
 * stored, after folding three alias names. Both functions ignore ASCII case. The lookup scans a
 * fixed table in order and returns 0 for any name it lacks.
 */
#include "desktop/windows/rc_l10n_handler/language_names.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace rc_l10n {

namespace {

// A row of the table: a name, compared ignoring ASCII case, and its language id.
struct LanguageId {
  const char* name;
  LANGID id;
};

// Each language's main locale; "en" is English (United States), "es" Spanish (Spain, modern sort),
// "es-419" Spanish (Mexico), "sr" Serbian (Cyrillic) and "me" Serbian (Latin).
constexpr LanguageId kLanguageIds[] = {
    {"af", 1078},
    {"am", 1118},
    {"ar", 1025},
    {"az", 1068},
    {"be", 1059},
    {"bg", 1026},
    {"bn", 1093},
    {"ca", 1027},
    {"cs", 1029},
    {"da", 1030},
    {"de", 1031},
    {"el", 1032},
    {"en", 1033},
    {"en-gb", 2057},
    {"es", 3082},
    {"es-419", 2058},
    {"et", 1061},
    {"eu", 1069},
    {"fa", 1065},
    {"fake-bidi", 1037},
    {"fi", 1035},
    {"fil", 1124},
    {"fr", 1036},
    {"fr-ca", 3084},
    {"fy", 1122},
    {"gd", 1169},
    {"gl", 1110},
    {"gu", 1095},
    {"he", 1037},
    {"hi", 1081},
    {"hr", 1050},
    {"hu", 1038},
    {"id", 1057},
    {"is", 1039},
    {"it", 1040},
    {"iw", 1037},
    {"ja", 1041},
    {"kk", 1087},
    {"kn", 1099},
    {"ko", 1042},
    {"lt", 1063},
    {"lv", 1062},
    {"me", 2074},
    {"mk", 1071},
    {"ml", 1100},
    {"mr", 1102},
    {"ms", 1086},
    {"nb", 1044},
    {"ne", 1121},
    {"neutral", 0},
    {"nl", 1043},
    {"nn", 2068},
    {"no", 1044},
    {"or", 1096},
    {"pa", 1094},
    {"pl", 1045},
    {"pt-br", 1046},
    {"pt-pt", 2070},
    {"ro", 1048},
    {"ru", 1049},
    {"sa", 1103},
    {"si", 1115},
    {"sk", 1051},
    {"sl", 1060},
    {"sr", 3098},
    {"sv", 1053},
    {"sw", 1089},
    {"ta", 1097},
    {"te", 1098},
    {"th", 1054},
    {"ti", 2163},
    {"tl", 1024},
    {"tr", 1055},
    {"uk", 1058},
    {"ur", 1056},
    {"userdefault", 1024},
    {"uz", 1091},
    {"vi", 1066},
    {"zh-cn", 2052},
    {"zh-hk", 3076},
    {"zh-tw", 1028},
    {"zu", 1077},
};

}  // namespace

// Only the three bare names fold; "no-NO" or "pt-BR" come back as they are, case included, and so
// does the empty name.
std::wstring NormalizeLanguageName(std::wstring_view name) {
  if (base::EqualsCaseInsensitiveASCII(name, L"no")) return L"nb";
  if (base::EqualsCaseInsensitiveASCII(name, L"pt")) return L"pt-PT";
  if (base::EqualsCaseInsensitiveASCII(name, L"tl")) return L"fil";
  return std::wstring(name);
}

LANGID LanguageNameToLangId(std::wstring_view name) {
  VLOG(1) << "Looking up LCID for " << name;
  // Rejects non-ASCII names before WideToASCII, which expects ASCII input; no table entry could
  // match them anyway.
  if (!base::IsStringASCII(name)) return 0;
  const std::string ascii = base::WideToASCII(name);
  // First match wins. Several names share an id ("he", "iw" and "fake-bidi" all give 1037), and
  // "neutral" gives 0, the same value as an unknown name.
  for (const LanguageId& entry : kLanguageIds) {
    if (base::EqualsCaseInsensitiveASCII(ascii, entry.name)) return entry.id;
  }
  return 0;
}

}  // namespace rc_l10n
