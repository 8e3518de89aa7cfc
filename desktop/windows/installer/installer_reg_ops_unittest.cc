// The installer's registry table against the keys the install log's reader trusts, and what the
// uninstaller plans to remove for each key of a log.

#include "desktop/windows/installer/installer_reg_ops.h"

#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/placeholder_resolver.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/reg_op_converter.h"
#include "desktop/windows/installer/service/reg_op_owned_keys.h"
#include "gtest/gtest.h"

namespace {

// The folder handed to GetRegKeyNames, so that every install-folder-derived name resolves as it
// would for an installation there.
constexpr wchar_t kInstallFolder[] = L"C:\\Program Files\\Varnu";
constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The names that the Installer fills in, for an installation in kInstallFolder.
class TestResolver : public PlaceholderResolver {
 public:
  // Answers each placeholder name from the RegKeyNames of kInstallFolder and the running version.
  // "Uninstall" gives the path without a suffix, so rows on "{Uninstall}" expand to the key an
  // installation takes in a hive that holds no other entry of this version.
  std::wstring ResolveVariable(const std::wstring& name) override {
    if (name == L"Uninstall")
      return GetUninstallKeyPath(L"");
    const RegKeyNames names = GetRegKeyNames(base::FilePath(kInstallFolder), Version());
    if (name == L"InstallFolder")
      return names.install_folder;
    if (name == L"Product")
      return names.product;
    if (name == L"Stream")
      return names.stream;
    if (name == L"Executable")
      return names.executable;
    if (name == L"CompanyRegistryKey")
      return names.company_registry_key;
    if (name == L"Version")
      return names.version;
    // An unknown name comes back as itself, so an unresolved placeholder shows up as text in the
    // expanded path rather than failing.
    return name;
  }
  // These tests only expand placeholders and never record into a log list, so there is none to
  // hand out.
  std::vector<InstallLogRegistryKey>* GetInstallLogList(HKEY) override { return nullptr; }

  // The version that GetUninstallKeyPath appends, taken from the same source, so the expected
  // paths match whatever the build's version is.
  static std::wstring Version() { return base::UTF8ToWide(ProductInfo::GetVersion()); }
};

TEST(InstallerRegOpsTest, TheUninstallKeyIsNamedByProductAndVersion) {
  const std::wstring base = std::wstring(kUninstall) + L"\\Varnu " + TestResolver::Version();
  EXPECT_EQ(base, GetUninstallKeyPath(L""));
  EXPECT_EQ(base + L"2", GetUninstallKeyPath(L"2"));
}

// The log's reader trusts only the keys of reg_op_owned_keys.h: each value the table records must
// be one the uninstaller may remove at its row's clean level, and each key listed there must be
// one that a row writes.
TEST(InstallerRegOpsTest, TheTableAndTheOwnedKeysAgree) {
  TestResolver resolver;
  const RegKeyNames names = GetRegKeyNames(base::FilePath(kInstallFolder), TestResolver::Version());
  std::vector<const RegOp*> rows;
  for (const RegOp& row : kInstallerRegOps)
    rows.push_back(&row);
  rows.push_back(&kSetLastInstallPathRegOp);
  rows.push_back(&kHideFromProgramsAndFeaturesRegOp);

  struct Written {
    std::wstring key;
    std::wstring value;
  };
  std::vector<Written> written;
  for (const RegOp* row : rows) {
    const RegOpConverter converter(*row, &resolver);
    const std::wstring key = converter.ExpandPlaceholders(row->key);
    const std::wstring value = converter.ExpandPlaceholders(row->value_name);
    SCOPED_TRACE(testing::Message() << key << " | " << value);
    // A delete-key row writes nothing. Its key must be owned as a whole at level 1, and it is kept
    // out of |written|, so no owned key can be matched by a key that is only deleted.
    if (row->type == kRegOpDeleteKey) {
      EXPECT_TRUE(IsOwnedRegistryEntry(key, 1, {}, names));
      continue;
    }
    const std::vector<std::wstring> values = {value};
    // Each written value must be owned at exactly the clean level its row records.
    EXPECT_TRUE(IsOwnedRegistryEntry(key, row->clean_level, values, names));
    written.push_back({key, value});
  }

  // Comparisons ignore case, as registry key and value names do.
  auto lower = [](std::wstring text) {
    for (wchar_t& c : text)
      c = static_cast<wchar_t>(towlower(c));
    return text;
  };
  for (const OwnedRegKey& owned : kOwnedRegKeys) {
    // One pass with an empty subject, unless the owned key has "{Extension}"; then one pass per
    // open-with extension.
    std::vector<std::wstring> subjects = {L""};
    if (std::wstring_view(owned.key).find(L"{Extension}") != std::wstring_view::npos)
      subjects.assign(std::begin(kOpenWithExtensions), std::end(kOpenWithExtensions));
    for (const std::wstring& subject : subjects) {
      auto fill = [&](const wchar_t* text) {
        std::wstring filled = text ? text : L"";
        const size_t at = filled.find(L"{Extension}");
        if (at != std::wstring::npos)
          filled.replace(at, 11, subject);
        // A bare RegOp carries the text, so the converter expands its remaining placeholders
        // through the same resolver as the table rows.
        return RegOpConverter(RegOp{filled.c_str(), nullptr, 0, {}, 0, 0, 0, 0, 0}, &resolver)
            .ExpandPlaceholders(filled.c_str());
      };
      std::wstring key = fill(owned.key);
      // A numbered owned key stands for every suffixed Uninstall key. It is checked through the
      // unsuffixed one, the same key the resolver gives for "{Uninstall}".
      if (owned.numbered)
        key = GetUninstallKeyPath(L"");
      const std::wstring value = fill(owned.value_name);
      SCOPED_TRACE(testing::Message() << "owned " << key << " | " << value);
      bool found = false;
      for (const Written& w : written) {
        // A tree is found when a written key equals it or lies below it. Adding the backslash
        // keeps "...\VarnuStable" from matching a sibling such as "...\VarnuStableX". Any other
        // scope needs the key and the value name to match.
        if (owned.scope == RegKeyScope::kTree) {
          found = found || lower(w.key) == lower(key) || lower(w.key).rfind(lower(key) + L"\\", 0) == 0;
        } else {
          found = found || (lower(w.key) == lower(key) && lower(w.value) == lower(value));
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

TEST(InstallerRegOpsTest, OldProductPlaceholdersOnlyInLogsOfTheEarlierGeneration) {
  const struct {
    std::wstring text;
    bool tarvex;
    int type;
    std::wstring expected;
  } kCases[] = {
      {L"Software\\Classes\\Varnu{Product}", false, 1, L"Software\\Classes\\Varnu{Product}"},
      {L"Software\\Classes\\Varnu{Product}", true, 0, L"Software\\Classes\\Varnu"},
      {L"Software\\Classes\\Varnu{Product}", true, 1, L"Software\\Classes\\VarnuNext"},
      {L"Software\\Classes\\Varnu{Product}", true, 2, L"Software\\Classes\\VarnuLabs"},
      {L"Software\\Classes\\Varnu{Product}", true, -1, L"Software\\Classes\\VarnuInvalid"},
      {L"Varnu{SPProduct} Stable", true, 1, L"Varnu Next Stable"},
      // Only the first of each is replaced.
      {L"{Product}{Product}{SPProduct}{SPProduct}", true, 2, L"Labs{Product} Labs{SPProduct}"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ExpandProductPlaceholders(c.text, c.tarvex, c.type)) << c.text;
  }
}

// What the uninstaller removes for a key of an existing installation's log, and what it refuses
// whatever the log says.
TEST(InstallerRegOpsTest, RegistryCleanUpPlansOnlyWhatTheTablesWrite) {
  const RegKeyNames names = GetRegKeyNames(base::FilePath(kInstallFolder), L"1.2.3.4");
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // Level n deletes the key n - 1 levels up. For example, level 4 on
  // "...\Applications\varnu.exe\shell\open\command" climbs three components to
  // "...\Applications\varnu.exe". The planted cases are each refused once: level 3 on
  // "...\VarnuStable\shell" climbs to "Software", which has fewer than three components; level 5
  // on a three-component key climbs past the hive, leaving an empty path; old type 0 empties
  // "{Product}" and leaves "Software\Classes\".
  const struct {
    const char* name;
    InstallLogRegistryKey key;
    bool tarvex;
    int old_type;
    bool planned;
    bool delete_key;
    std::wstring path;
    std::vector<std::wstring> values;
    REGSAM access;
    size_t refused;
  } kCases[] = {
      {"the class itself", {1, "Software\\Classes\\VarnuStable", {}}, false, -1, true, true,
       L"Software\\Classes\\VarnuStable", {}, 0, 0},
      {"a command two levels up", {2, "Software\\Classes\\VarnuStable\\shell\\open\\command", {}},
       false, -1, true, true, L"Software\\Classes\\VarnuStable\\shell\\open", {}, 0, 0},
      {"the Applications entry four levels up",
       {4, "Software\\Classes\\Applications\\varnu.exe\\shell\\open\\command", {}}, false, -1,
       true, true, L"Software\\Classes\\Applications\\varnu.exe", {}, 0, 0},
      {"the Uninstall entry in the 32-bit view", {1, uninstall + "\\Varnu 1.2.3.41", {}}, false,
       -1, true, true, base::UTF8ToWide(uninstall) + L"\\Varnu 1.2.3.41", {}, KEY_WOW64_32KEY, 0},
      {"an open-with value",
       {0, "Software\\Classes\\.htm\\OpenWithProgIDs", {{"REG_NONE", "VarnuStable", ""}}}, false,
       -1, true, false, L"Software\\Classes\\.htm\\OpenWithProgIDs", {L"VarnuStable"}, 0, 0},
      {"an open-with value among another browser's",
       {0,
        "Software\\Classes\\.htm\\OpenWithProgIDs",
        {{"REG_NONE", "OtherBrowser", ""}, {"REG_NONE", "VarnuStable", ""}}},
       false, -1, true, false, L"Software\\Classes\\.htm\\OpenWithProgIDs", {L"VarnuStable"}, 0,
       1},
      {"a class of the earlier generation",
       {1, "Software\\Clients\\StartMenuInternet\\Varnu{Product}Stable", {}}, true, 0, true, true,
       L"Software\\Clients\\StartMenuInternet\\VarnuStable", {}, 0, 0},
      // Planted entries.
      {"the classes root", {1, "Software\\Classes", {}}, false, -1, false, true,
       L"Software\\Classes", {}, 0, 1},
      {"a level that climbs to the classes root",
       {3, "Software\\Classes\\VarnuStable\\shell", {}}, false, -1, false, true,
       L"Software", {}, 0, 1},
      {"a level above the hive", {5, "Software\\Classes\\VarnuStable", {}}, false, -1, false,
       false, L"", {}, 0, 1},
      {"another program's key", {1, "Software\\Classes\\OtherBrowser", {}}, false, -1, false,
       true, L"Software\\Classes\\OtherBrowser", {}, 0, 1},
      {"a run value", {0, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", {{"REG_SZ", "x", "y"}}},
       false, -1, false, false, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", {}, 0, 1},
      {"an old product type that empties a name",
       {1, "Software\\Classes\\{Product}", {}}, true, 0, false, true, L"Software\\Classes\\", {}, 0,
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RegistryCleanUp plan;
    std::vector<std::string> refused;
    // The result and the refused count are checked on every case. The plan's fields are compared
    // only when something was planned.
    EXPECT_EQ(c.planned, PlanRegistryCleanUp(c.key, names, c.tarvex, c.old_type, &plan, &refused));
    EXPECT_EQ(c.refused, refused.size()) << testing::PrintToString(refused);
    if (!c.planned)
      continue;
    EXPECT_EQ(c.delete_key, plan.delete_key);
    EXPECT_EQ(c.path, plan.key_path);
    EXPECT_EQ(c.values, plan.value_names);
    EXPECT_EQ(c.access, plan.access);
  }
}

}  // namespace
