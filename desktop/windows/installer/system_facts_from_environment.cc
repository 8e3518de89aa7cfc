/*
 * Turns the test edition's fact text into a SystemFacts and puts it in force for the whole process
 * from the environment variable. ParseSystemFacts checks every entry before it builds anything,
 * then sets only the members the text names, each a lambda that holds a copy of the facts in force
 * at parse time and asks them for every case the text leaves open. Denied folders share a record
 * under the user's registry hive: grant_folder_to_user writes it and has_file_access reads it, so
 * a grant made in the folder-permission process is seen by this user's later processes.
 * launch_elevated hands ElevatedSystemFacts of the same text to the child through the inherited
 * variable.
 */
#include "desktop/windows/installer/system_facts_from_environment.h"

#include <windows.h>
#include <sddl.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/security_utils.h"

namespace {

// Only the exact texts "1" and "0" count: the value is not trimmed apart from its entry, so
// "admin= 1" yields nullopt and becomes an unknown fact.
std::optional<bool> ParseFlag(std::wstring_view value) {
  if (value == L"1")
    return true;
  if (value == L"0")
    return false;
  return std::nullopt;
}

// Whether |path| is |folder| or lies below it, compared as the file system compares names.
bool IsAtOrBelow(const base::FilePath& path, const std::wstring& folder_key) {
  // |folder_key| must already be a compare key without a trailing separator. The check on the next
  // character keeps C:\T\DeniedToo from matching the key of C:\T\Denied, while C:\T\Denied\x
  // matches it.
  const std::wstring key = base::FilePathCompareKey(path.StripTrailingSeparators());
  return key == folder_key ||
         (key.size() > folder_key.size() && key.compare(0, folder_key.size(), folder_key) == 0 &&
          key[folder_key.size()] == L'\\');
}

// Whether the folder-permission process has given this process's user access to |path| or a
// folder above it: a grant to another account gives this one nothing.
bool IsGranted(const base::FilePath& path) {
  base::win::RegKey key;
  // With no key, no grant has been recorded, so nothing is granted.
  if (key.Open(HKEY_CURRENT_USER, kGrantedFoldersKey, KEY_READ) != ERROR_SUCCESS)
    return false;
  // The check for an empty SID below keeps a failed lookup from matching a grant recorded with an
  // empty SID.
  const std::wstring own_user = GetProcessUserSidString();
  std::wstring name;
  // Value names are folder compare keys and each value's data is a SID, so a grant of a folder
  // also covers everything below it.
  for (DWORD i = 0; key.GetValueNameAt(i, &name) == ERROR_SUCCESS; ++i) {
    std::wstring user;
    if (IsAtOrBelow(path, name) && key.ReadValue(name.c_str(), &user) == ERROR_SUCCESS &&
        !own_user.empty() && user == own_user) {
      return true;
    }
  }
  return false;
}

// Records the grant of |folder| to |user| (a SID), or its end.
void SetGranted(const base::FilePath& folder, const std::wstring& user, bool granted) {
  base::win::RegKey key(HKEY_CURRENT_USER, kGrantedFoldersKey, KEY_ALL_ACCESS);
  // Written in the same key form that IsGranted hands to IsAtOrBelow, so later lookups match it.
  const std::wstring name = base::FilePathCompareKey(folder.StripTrailingSeparators());
  if (granted)
    key.WriteValue(name.c_str(), user.c_str());
  else
    key.DeleteValue(name.c_str());
}

std::wstring SidString(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text))
    return std::wstring();
  // The return below copies |text| into the string before |owned| frees the buffer at scope exit.
  base::win::ScopedLocalAlloc owned(text);
  return text;
}

std::optional<std::wstring> ReadVariable() {
  // The first call gives the size including the terminator, or 0 when the variable is unset.
  const DWORD size = ::GetEnvironmentVariableW(kSystemFactsVariable, nullptr, 0);
  if (size == 0)
    return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(kSystemFactsVariable, value.data(), size);
  // A variable that is set but empty makes the second call return 0, so it counts as unset; a
  // length of at least |size| means the value grew between the two calls.
  if (length == 0 || length >= size)
    return std::nullopt;
  value.resize(length);
  return value;
}

}  // namespace

// *facts is assigned only at the end, so a text that fails leaves it untouched and sets only
// |problem|.
bool ParseSystemFacts(std::wstring_view text, SystemFacts* facts, std::string* problem) {
  std::optional<bool> admin;
  std::optional<bool> linked_admin;
  std::vector<std::wstring> denied;
  std::vector<std::wstring> admin_only;
  bool refuse_elevation = false;
  std::optional<size_t> broken_step;
  // Whitespace around entries is trimmed and empty entries are dropped, so "admin=0;
  // linked_admin=1;" parses.
  for (const std::wstring& entry :
       base::SplitString(text, L";", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // An entry without '=' is all name with an empty value, e.g. "admin", which then matches no
    // case below.
    const size_t equals = entry.find(L'=');
    const std::wstring name = entry.substr(0, equals);
    const std::wstring value = equals == std::wstring::npos ? L"" : entry.substr(equals + 1);
    // An optional<bool> tests true when it holds a value, so "admin=0" passes here too; a repeated
    // name keeps its last value.
    if (name == L"admin" && ParseFlag(value)) {
      admin = ParseFlag(value);
    } else if (name == L"linked_admin" && ParseFlag(value)) {
      linked_admin = ParseFlag(value);
    } else if ((name == L"denied" || name == L"admin_only") && !value.empty()) {
      for (const std::wstring& folder :
           base::SplitString(value, L"|", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
        const base::FilePath path(folder);
        if (!path.IsAbsolute()) {
          *problem = "A folder of " + base::WideToUTF8(name) +
                     " is not absolute: " + base::WideToUTF8(folder);
          return false;
        }
        (name == L"denied" ? denied : admin_only)
            .push_back(base::FilePathCompareKey(path.StripTrailingSeparators()));
      }
    } else if (name == L"elevation" && value == L"refused") {
      // Only "refused" is accepted, so "elevation=granted" is unknown.
      refuse_elevation = true;
    } else if (unsigned position = 0;
               name == L"break_step" && !value.empty() &&
               value.find_first_not_of(L"0123456789") == std::wstring::npos &&
               base::StringToUint(value, &position)) {
      // The digit check rejects signs and blanks before the conversion, and the conversion fails
      // on a value past the range of unsigned, such as 99999999999.
      broken_step = position;
    } else {
      *problem = "Unknown system fact: " + base::WideToUTF8(entry);
      return false;
    }
  }

  SystemFacts result;
  if (admin || linked_admin) {
    const SystemFacts& system = GetSystemFacts();
    // For "admin=0; linked_admin=1" the answer is false without the linked token and true with it;
    // "linked_admin=1" alone leaves the unlinked question to the copied facts.
    result.is_user_admin = [admin, linked_admin, system](bool use_linked_token) {
      if (use_linked_token && linked_admin)
        return *linked_admin;
      return admin ? *admin : system.is_user_admin(use_linked_token);
    };
  }
  if (!denied.empty()) {
    // |system| is copied into each lambda, so once |result| is in force they still ask the earlier
    // facts and never call themselves.
    const SystemFacts& system = GetSystemFacts();
    auto is_denied = [denied](const base::FilePath& path) {
      for (const std::wstring& folder : denied) {
        if (IsAtOrBelow(path, folder))
          return true;
      }
      return false;
    };
    result.has_file_access = [is_denied, system](const base::FilePath& path, ACCESS_MASK rights) {
      // A denied path is refused unless it was granted; even then the copied facts decide, so a
      // recorded grant never adds access those facts refuse.
      return (!is_denied(path) || IsGranted(path)) && system.has_file_access(path, rights);
    };
    result.grant_folder_to_user = [is_denied, system](HANDLE folder, const base::FilePath& path,
                                                      PSID user, std::function<bool()>* undo) {
      // The record is written only after the copied facts' grant succeeds.
      if (!system.grant_folder_to_user(folder, path, user, undo))
        return false;
      if (is_denied(path)) {
        SetGranted(path, SidString(user), true);
        if (undo) {
          *undo = [path, restore = *undo] {
            SetGranted(path, std::wstring(), false);
            return restore();
          };
        }
      }
      return true;
    };
    result.grant_file_access = [is_denied, system](const base::FilePath& path,
                                                   ACCESS_MASK rights) {
      // Denied paths fail at once, without asking the copied facts and whatever grants are
      // recorded.
      if (is_denied(path)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      return system.grant_file_access(path, rights);
    };
  }
  if (!admin_only.empty()) {
    const SystemFacts& system = GetSystemFacts();
    result.folder_changeable_by_non_administrators = [admin_only, system](
                                                         const base::FilePath& path) {
      // Inside an admin_only folder the answer is false, so what lies there may be run elevated;
      // elsewhere the copied facts answer.
      for (const std::wstring& folder : admin_only) {
        if (IsAtOrBelow(path, folder))
          return false;
      }
      return system.folder_changeable_by_non_administrators(path);
    };
  }
  if (refuse_elevation) {
    // Never asks the copied facts, so |process| is left as it was.
    result.launch_elevated = [](const base::FilePath&, const std::wstring&, base::Process*) {
      ::SetLastError(ERROR_CANCELLED);
      return false;
    };
  } else {
    const SystemFacts& system = GetSystemFacts();
    // The child's text is computed once, at parse time, from the whole of |text|.
    result.launch_elevated = [system, elevated = ElevatedSystemFacts(text)](
                                 const base::FilePath& program, const std::wstring& parameters,
                                 base::Process* process) {
      // The child takes its facts from the environment it inherits.
      const std::optional<std::wstring> own = ReadVariable();
      ::SetEnvironmentVariableW(kSystemFactsVariable, elevated.c_str());
      const bool started = system.launch_elevated(program, parameters, process);
      // Saved before the variable is restored, since that call can change the last error. Passing
      // null removes the variable when it was unset before.
      const DWORD error = ::GetLastError();
      ::SetEnvironmentVariableW(kSystemFactsVariable, own ? own->c_str() : nullptr);
      ::SetLastError(error);
      return started;
    };
  }
  if (broken_step) {
    // Exactly one position breaks.
    result.step_breaks = [broken = *broken_step](size_t position) { return position == broken; };
  }
  *facts = std::move(result);
  return true;
}

std::wstring ElevatedSystemFacts(std::wstring_view text) {
  // Both admin entries are dropped, so the unset linked_admin leaves both questions to admin=1.
  // "admin_only=" entries do not begin with "admin=" and stay. Kept entries are rejoined trimmed,
  // e.g. "admin=0; x" gives "admin=1;x".
  std::wstring elevated = L"admin=1";
  for (const std::wstring& entry :
       base::SplitString(text, L";", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (entry.rfind(L"admin=", 0) != 0 && entry.rfind(L"linked_admin=", 0) != 0)
      elevated += L";" + entry;
  }
  return elevated;
}

std::unique_ptr<ScopedSystemFacts> ApplySystemFactsFromEnvironment(std::string* problem) {
  SystemFacts facts;
  const std::optional<std::wstring> text = ReadVariable();
  // An unset or empty variable leaves |facts| empty, so the result replaces nothing; a text that
  // fails installs nothing.
  if (text && !ParseSystemFacts(*text, &facts, problem))
    return nullptr;
  return std::make_unique<ScopedSystemFacts>(std::move(facts));
}
