#include "desktop/windows/installer/default_browser_cleanup.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/create_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/delete_reg_key_operation.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";
constexpr wchar_t kOpenCommand[] = L"\\shell\\open\\command";
constexpr wchar_t kClientsKey[] = L"Software\\Clients";
constexpr wchar_t kStartMenuInternetKey[] = L"Software\\Clients\\StartMenuInternet";
constexpr wchar_t kPreviousDefaultBrowserValue[] = L"Previous Default Browser";
constexpr wchar_t kLauncherName[] = L"launcher.exe";
// What making the browser the default registers (the protocols first, then the file types).
constexpr const wchar_t* kProtocols[] = {L"http", L"https", L"ftp"};
constexpr const wchar_t* kExtensions[] = {L".crx",        L".htm",   L".html", L".nex",
                                          L".vndownload", L".shtml", L".xht",  L".xhtml"};
// The protocols whose open command the previous default browser had.
constexpr const wchar_t* kBrowserProtocols[] = {L"http", L"https"};

// Whether making the browser the default takes |name| (a protocol or a file type).
bool IsRegisteredName(const std::wstring& name) {
  for (const wchar_t* protocol : kProtocols) {
    if (base::EqualsCaseInsensitiveASCII(name, protocol))
      return true;
  }
  for (const wchar_t* extension : kExtensions) {
    if (base::EqualsCaseInsensitiveASCII(name, extension))
      return true;
  }
  return false;
}

bool ReadString(HKEY hive, const std::wstring& key_path, const wchar_t* name, std::wstring* value) {
  base::win::RegKey key;
  return key.Open(hive, key_path.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
         key.ReadValue(name, value) == ERROR_SUCCESS;
}

bool KeyExists(HKEY hive, const std::wstring& key_path) {
  base::win::RegKey key;
  return key.Open(hive, key_path.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS;
}

// The values of a key by name, as text (DWORDs in decimal, REG_NONE empty, "<type N>" for other
// types and for values that cannot be read as their type), and the names of its subkeys; false
// when it cannot be read.
struct KeyContents {
  std::vector<std::pair<std::wstring, std::wstring>> values;
  // The type of each value, in the same order.
  std::vector<DWORD> types;
  std::vector<std::wstring> subkeys;
};
bool ReadKey(HKEY hive, const std::wstring& key_path, KeyContents* contents) {
  base::win::RegKey key;
  if (key.Open(hive, key_path.c_str(), KEY_READ) != ERROR_SUCCESS)
    return false;
  for (DWORD i = 0;; ++i) {
    std::vector<wchar_t> name(16384);
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD type = REG_NONE;
    const LONG result =
        ::RegEnumValueW(key.Handle(), i, name.data(), &name_size, nullptr, &type, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS)
      return false;
    const std::wstring value_name(name.data(), name_size);
    std::wstring text;
    DWORD number = 0;
    if (type == REG_SZ) {
      if (key.ReadValue(value_name.c_str(), &text) != ERROR_SUCCESS)
        return false;
    } else if (type == REG_DWORD &&
               key.ReadValueDW(value_name.c_str(), &number) == ERROR_SUCCESS) {
      text = std::to_wstring(number);
    } else if (type != REG_NONE) {
      // Also a number that is not four bytes: one value that names nothing, not a key that cannot
      // be read (which would lose every other kept record with it).
      text = L"<type " + std::to_wstring(type) + L">";
    }
    contents->values.emplace_back(value_name, text);
    contents->types.push_back(type);
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_size = static_cast<DWORD>(std::size(name));
    const LONG result =
        ::RegEnumKeyExW(key.Handle(), i, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS)
      return false;
    contents->subkeys.emplace_back(name, name_size);
  }
  return true;
}

class Cleanup {
 public:
  Cleanup(HKEY hive, const base::FilePath& install_folder, Transaction* transaction)
      : hive_(hive),
        launcher_(base::ToLowerASCII(install_folder.Append(kLauncherName).value())),
        own_class_(base::UTF8ToWide(BrandingConfig::GetProductName()) +
                   base::UTF8ToWide(ProductInfo::GetStreamName())),
        transaction_(transaction) {}

  void Run() {
    ReadSaved(GetPreviousAssociationsKeyPath(), &saved_);
    std::wstring previous_browser;
    ReadString(hive_, GetCompanyRegistryKey(), kPreviousDefaultBrowserValue, &previous_browser);
    // The class may belong to another installation of the same edition, which the file types
    // and the Start menu then still open.
    std::wstring class_command;
    const bool class_is_ours =
        !ReadString(hive_, kClasses + own_class_ + kOpenCommand, nullptr, &class_command) ||
        NamesLauncher(class_command);

    // What the hive keeps to give back belongs to the installation that is the default; another
    // one (of the same edition, in another folder) leaves it alone.
    bool registered = NamesLauncher(class_command);
    for (const wchar_t* protocol : kProtocols) {
      std::wstring command;
      registered = registered || (ReadString(hive_, kClasses + std::wstring(protocol) + kOpenCommand,
                                             nullptr, &command) &&
                                  NamesLauncher(command));
    }
    if (!registered)
      return;

    if (hive_ == HKEY_CURRENT_USER) {
      KeyContents user_choices;
      ReadSaved(GetPreviousUserChoicesKeyPath(), &user_choices);
      RestoreUserChoices(user_choices);
    }
    for (const wchar_t* protocol : kProtocols) {
      if (!RestoreProtocol(protocol) || Has(saved_, protocol) || previous_browser.empty() ||
          NamesLauncher(previous_browser)) {
        continue;
      }
      // An installation that kept nothing more precise: the browser that was the default before
      // opens web addresses again where it no longer would (a choice of the user's that nothing
      // kept).
      for (const wchar_t* browser_protocol : kBrowserProtocols) {
        if (protocol == std::wstring(browser_protocol) &&
            !base::EqualsCaseInsensitiveASCII(EffectiveCommand(protocol), previous_browser)) {
          WriteString(kClasses + std::wstring(protocol) + kOpenCommand, std::wstring(),
                      previous_browser);
        }
      }
    }
    if (class_is_ours) {
      for (const wchar_t* extension : kExtensions)
        RestoreClassChoice(kClasses + std::wstring(extension), extension);
      const bool had_start_menu_key = KeyExists(hive_, kStartMenuInternetKey);
      RestoreClassChoice(kStartMenuInternetKey, kStartMenuInternetAssociation);
      // Made with the Start-menu key, when there was none.
      if (had_start_menu_key && !KeyExists(hive_, kStartMenuInternetKey))
        PruneEmptyKey(kClientsKey);
    }
    if (!class_command.empty() && NamesLauncher(class_command)) {
      LOG(INFO) << "Removing the browser's class " << own_class_;
      transaction_->Execute(std::make_unique<RegKeyDeletion>(hive_, kClasses + own_class_, 0));
    }

    if (KeyExists(hive_, GetPreviousAssociationsKeyPath())) {
      transaction_->Execute(
          std::make_unique<RegKeyDeletion>(hive_, GetPreviousAssociationsKeyPath(), 0));
    }
    if (!previous_browser.empty())
      DeleteValue(GetCompanyRegistryKey(), kPreviousDefaultBrowserValue);
    // Made only to keep what the registration replaced.
    PruneEmptyKey(GetCompanyRegistryKey());
  }

 private:
  bool NamesLauncher(const std::wstring& text) const {
    return !text.empty() && base::ToLowerASCII(text).find(launcher_) != std::wstring::npos;
  }

  void ReadSaved(const std::wstring& key_path, KeyContents* saved) const {
    if (!ReadKey(hive_, key_path, saved))
      *saved = KeyContents();
  }

  static bool Has(const KeyContents& saved, const std::wstring& name) {
    for (const auto& entry : saved.values) {
      if (base::EqualsCaseInsensitiveASCII(entry.first, name))
        return true;
    }
    return false;
  }

  // Makes |to| a copy of the kept key |from|, values as they are, in the transaction.
  void CopyBack(const std::wstring& from, const std::wstring& to) {
    base::win::RegKey source;
    if (source.Open(hive_, from.c_str(), KEY_READ) != ERROR_SUCCESS)
      return;
    transaction_->Execute(MakeRegKeyCreation(hive_, to, 0));
    DWORD max_name = 0;
    DWORD max_data = 0;
    if (::RegQueryInfoKeyW(source.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &max_name, &max_data, nullptr, nullptr) != ERROR_SUCCESS) {
      return;
    }
    for (DWORD i = 0;; ++i) {
      std::vector<wchar_t> name(max_name + 1);
      std::vector<BYTE> data(max_data + 1);
      DWORD name_size = static_cast<DWORD>(name.size());
      DWORD data_size = static_cast<DWORD>(data.size());
      DWORD type = REG_NONE;
      if (::RegEnumValueW(source.Handle(), i, name.data(), &name_size, nullptr, &type, data.data(),
                          &data_size) != ERROR_SUCCESS) {
        break;
      }
      transaction_->Execute(std::make_unique<RegValueChange>(
          hive_, to, std::wstring(name.data(), name_size), data.data(),
          static_cast<int32_t>(type), data_size, 0));
    }
    KeyContents contents;
    if (!ReadKey(hive_, from, &contents))
      return;
    for (const std::wstring& subkey : contents.subkeys)
      CopyBack(from + L"\\" + subkey, to + L"\\" + subkey);
  }

  // The kept text of |name|; empty when none was kept, or what is kept is not text (then it names
  // no class or choice to give back).
  static std::wstring Saved(const KeyContents& saved, const std::wstring& name) {
    for (size_t i = 0; i < saved.values.size(); ++i) {
      if (base::EqualsCaseInsensitiveASCII(saved.values[i].first, name))
        return saved.types[i] == REG_SZ ? saved.values[i].second : std::wstring();
    }
    return std::wstring();
  }

  void DeleteValue(const std::wstring& key_path, const std::wstring& name) {
    transaction_->Execute(std::make_unique<RegValueChange>(
        hive_, key_path, name, nullptr, RegValueChange::kDeleteValue, 0, 0));
  }

  void WriteString(const std::wstring& key_path, const std::wstring& name,
                   const std::wstring& text) {
    transaction_->Execute(std::make_unique<RegValueChange>(
        hive_, key_path, name, text.c_str(), REG_SZ,
        static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)), 0));
  }

  // Deletes |key_path| when it holds neither values nor subkeys.
  void PruneEmptyKey(const std::wstring& key_path) {
    KeyContents contents;
    if (ReadKey(hive_, key_path, &contents) && contents.values.empty() &&
        contents.subkeys.empty()) {
      transaction_->Execute(std::make_unique<RegKeyDeletion>(hive_, key_path, 0));
    }
  }

  // Whether |key_path| holds only empty default values, down to its subkeys |children| (the DDE
  // keys that the registration writes empty).
  bool HoldsOnlyEmptyDefaults(const std::wstring& key_path,
                              const std::vector<std::wstring>& children) const {
    KeyContents contents;
    if (!ReadKey(hive_, key_path, &contents))
      return false;
    for (const auto& [name, value] : contents.values) {
      if (!name.empty() || !value.empty())
        return false;
    }
    for (const std::wstring& subkey : contents.subkeys) {
      bool known = false;
      for (const std::wstring& child : children)
        known = known || base::EqualsCaseInsensitiveASCII(subkey, child);
      if (!known || !HoldsOnlyEmptyDefaults(key_path + L"\\" + subkey, {}))
        return false;
    }
    return true;
  }

  // The class key of |protocol| goes back to what it was when its open command still starts this
  // installation's launcher: the key kept whole at the registration, or none when there was none.
  // An installation that kept nothing loses the registration's own values and keys. False when
  // the command was not this installation's.
  bool RestoreProtocol(const std::wstring& protocol) {
    const std::wstring key = kClasses + protocol;
    std::wstring command;
    if (!ReadString(hive_, key + kOpenCommand, nullptr, &command) || !NamesLauncher(command))
      return false;
    LOG(INFO) << "Giving the protocol " << protocol << " back";
    if (Has(saved_, protocol)) {
      transaction_->Execute(std::make_unique<RegKeyDeletion>(hive_, key, 0));
      const std::wstring kept = GetPreviousAssociationsKeyPath() + L"\\" + protocol;
      if (KeyExists(hive_, kept))
        CopyBack(kept, key);
      return true;
    }
    std::wstring icon;
    if (ReadString(hive_, key + L"\\DefaultIcon", nullptr, &icon) && NamesLauncher(icon))
      DeleteValue(key + L"\\DefaultIcon", std::wstring());
    PruneEmptyKey(key + L"\\DefaultIcon");
    DeleteValue(key + kOpenCommand, std::wstring());
    const std::wstring dde = key + L"\\shell\\open\\ddeexec";
    if (KeyExists(hive_, dde) && HoldsOnlyEmptyDefaults(dde, {L"Application", L"Topic"}))
      transaction_->Execute(std::make_unique<RegKeyDeletion>(hive_, dde, 0));
    for (const wchar_t* part : {kOpenCommand, L"\\shell\\open", L"\\shell"})
      PruneEmptyKey(key + part);
    // What is left of a key that only the registration filled: its two protocol flags.
    KeyContents contents;
    if (!ReadKey(hive_, key, &contents) || !contents.subkeys.empty())
      return true;
    for (const auto& [name, value] : contents.values) {
      if (!(base::EqualsCaseInsensitiveASCII(name, L"EditFlags") && value == L"2") &&
          !(base::EqualsCaseInsensitiveASCII(name, L"URL Protocol") && value.empty())) {
        return true;
      }
    }
    transaction_->Execute(std::make_unique<RegKeyDeletion>(hive_, key, 0));
    return true;
  }

  // The command that opens |protocol| for the user of this hive now: through the user's own
  // choice, else the user's class, else the machine's (for the machine's hive, its own class).
  std::wstring EffectiveCommand(const std::wstring& protocol) const {
    std::wstring prog_id = protocol;
    std::wstring choice;
    if (hive_ == HKEY_CURRENT_USER &&
        ReadString(hive_, GetUserChoiceKeyPath(protocol), L"ProgId", &choice) && !choice.empty()) {
      prog_id = choice;
    }
    std::wstring command;
    if (hive_ == HKEY_CURRENT_USER &&
        ReadString(HKEY_CURRENT_USER, kClasses + prog_id + kOpenCommand, nullptr, &command)) {
      return command;
    }
    ReadString(HKEY_LOCAL_MACHINE, kClasses + prog_id + kOpenCommand, nullptr, &command);
    return command;
  }

  // The default value of |key_path| (a file type's class or the Start-menu browser, |name| among
  // the kept values) goes back to what it was when it still names the browser's class; a key that
  // the registration made goes when nothing else was put in it.
  void RestoreClassChoice(const std::wstring& key_path, const std::wstring& name) {
    std::wstring choice;
    if (!ReadString(hive_, key_path, nullptr, &choice) ||
        !base::EqualsCaseInsensitiveASCII(choice, own_class_)) {
      return;
    }
    const std::wstring previous = Saved(saved_, name);
    if (!previous.empty()) {
      WriteString(key_path, std::wstring(), previous);
      return;
    }
    DeleteValue(key_path, std::wstring());
    for (size_t i = 0; i < saved_.values.size(); ++i) {
      if (base::EqualsCaseInsensitiveASCII(saved_.values[i].first, name) &&
          saved_.types[i] == REG_NONE) {
        PruneEmptyKey(key_path);
      }
    }
  }

  // The user's choices that the registration deleted come back where the user has not chosen
  // anew (or chose the browser's class, which is going). Only the protocols and file types that the
  // registration takes: any program of the user's can write a record of another name there.
  void RestoreUserChoices(const KeyContents& saved) {
    for (const auto& [name, unused] : saved.values) {
      const std::wstring prog_id = Saved(saved, name);
      if (prog_id.empty() || !IsRegisteredName(name))
        continue;
      const std::wstring key = GetUserChoiceKeyPath(name);
      std::wstring current;
      if (ReadString(hive_, key, L"ProgId", &current) && !current.empty() &&
          !base::EqualsCaseInsensitiveASCII(current, own_class_)) {
        continue;
      }
      LOG(INFO) << "Giving the user's choice for " << name << " back";
      WriteString(key, L"ProgId", prog_id);
    }
    if (KeyExists(hive_, GetPreviousUserChoicesKeyPath())) {
      transaction_->Execute(
          std::make_unique<RegKeyDeletion>(hive_, GetPreviousUserChoicesKeyPath(), 0));
    }
  }

  const HKEY hive_;
  const std::wstring launcher_;
  const std::wstring own_class_;
  Transaction* const transaction_;
  KeyContents saved_;
};

}  // namespace

void RemoveDefaultBrowserRegistration(HKEY hive, const base::FilePath& install_folder,
                                      Transaction* transaction) {
  Cleanup(hive, install_folder, transaction).Run();
}
