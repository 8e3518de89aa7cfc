/*
 * Supplies the system queries and actions the installer relies on through a SystemFacts set of
 * callables. These cover the admin check, file access checks and grants, elevated launch, and
 * folder grants with undo. GetSystemFacts returns the real set from SystemAnswers unless a
 * ScopedSystemFacts is alive, in which case that scope's set wins. A scope fills any callable it
 * leaves empty from the set in force at its creation. Scopes must end in reverse order of
 * creation, because each destructor restores the pointer it replaced.
 */
#include "desktop/windows/installer/system_facts.h"

#include <shellapi.h>

#include <memory>
#include <utility>

#include "base/logging.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/folder_access.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

// Set only by ScopedSystemFacts; null means the real answers are used.
const SystemFacts* g_facts = nullptr;

bool LaunchElevated(const base::FilePath& program, const std::wstring& parameters,
                    base::Process* process) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // Asks for the process handle back; the "runas" verb makes the shell start the program elevated.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program.value().c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  if (!::ShellExecuteExW(&info))
    return false;
  // Success without a process handle becomes a failure with a last-error code, so callers never
  // receive an empty Process.
  if (!info.hProcess) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *process = base::Process(info.hProcess);
  return true;
}

bool GrantFolderToUser(HANDLE folder, const base::FilePath& path, PSID user,
                       std::function<bool()>* undo) {
  base::win::ScopedLocalAlloc previous;
  if (!GrantFullAccessToUser(folder, SE_FILE_OBJECT, user, &previous)) {
    LOG(ERROR) << "Could not give access to " << path.value();
    return false;
  }
  if (undo) {
    // Moved into a shared pointer because the undo callable must be copyable, so the saved list
    // lives as long as any copy of undo. Without undo, it is freed on return. The captured folder
    // handle must still be open when undo runs.
    auto shared = std::make_shared<base::win::ScopedLocalAlloc>(std::move(previous));
    *undo = [folder, shared] { return RestoreAccessList(folder, SE_FILE_OBJECT, shared->get()); };
  }
  return true;
}

const SystemFacts& SystemAnswers() {
  // Built once on first use and never freed, so returned references stay valid until the process
  // exits.
  static const SystemFacts* const kSystem = [] {
    auto* facts = new SystemFacts;
    facts->is_user_admin = &IsUserAdmin;
    facts->has_file_access = [](const base::FilePath& path, ACCESS_MASK rights) {
      return HasAccess(path.value(), SE_FILE_OBJECT, rights);
    };
    facts->grant_file_access = [](const base::FilePath& path, ACCESS_MASK rights) {
      // The saved security information is dropped when the lambda returns, so this grant cannot be
      // undone.
      std::unique_ptr<SavedSecurityInfo> nothing_saved;
      return GrantAccess(path.value(), SE_FILE_OBJECT, rights, true, &nothing_saved);
    };
    facts->launch_elevated = &LaunchElevated;
    // The real system never reports a broken step; only a replaced set can return true here.
    facts->step_breaks = [](size_t) { return false; };
    facts->grant_folder_to_user = &GrantFolderToUser;
    facts->folder_changeable_by_non_administrators = &IsFolderChangeableByNonAdministrators;
    return facts;
  }();
  return *kSystem;
}

}  // namespace

SystemFacts::SystemFacts() = default;
SystemFacts::SystemFacts(const SystemFacts&) = default;
SystemFacts& SystemFacts::operator=(const SystemFacts&) = default;
SystemFacts::~SystemFacts() = default;

bool NeedsElevation(bool all_users, bool folder_writable) {
  return internal::NeedsElevationFor(GetSystemFacts().is_user_admin(false), all_users,
                                     folder_writable);
}

const SystemFacts& GetSystemFacts() {
  return g_facts ? *g_facts : SystemAnswers();
}

ScopedSystemFacts::ScopedSystemFacts(SystemFacts facts)
    : previous_(g_facts), facts_(std::move(facts)) {
  // Read before g_facts changes, so empty members inherit from the outer scope or from the real
  // answers.
  const SystemFacts& current = GetSystemFacts();
  if (!facts_.is_user_admin)
    facts_.is_user_admin = current.is_user_admin;
  if (!facts_.has_file_access)
    facts_.has_file_access = current.has_file_access;
  if (!facts_.grant_file_access)
    facts_.grant_file_access = current.grant_file_access;
  if (!facts_.launch_elevated)
    facts_.launch_elevated = current.launch_elevated;
  if (!facts_.step_breaks)
    facts_.step_breaks = current.step_breaks;
  if (!facts_.grant_folder_to_user)
    facts_.grant_folder_to_user = current.grant_folder_to_user;
  if (!facts_.folder_changeable_by_non_administrators) {
    facts_.folder_changeable_by_non_administrators =
        current.folder_changeable_by_non_administrators;
  }
  g_facts = &facts_;
}

ScopedSystemFacts::~ScopedSystemFacts() {
  g_facts = previous_;
}
