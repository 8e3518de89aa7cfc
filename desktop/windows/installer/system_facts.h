#ifndef DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_H_
#define DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_H_

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

#include "base/files/file_path.h"
#include "base/process/process.h"

// What the user and the machine allow an installation: whether the user is an administrator,
// whether a file or folder may be written and its access list widened, and whether a process may
// be started elevated. The engine asks these here and nowhere else. The product has the system's
// answers; a test edition of the engine replaces some of them for its whole process as it starts
// (system_facts_from_environment.h), from where every installer process of a run, each started
// the same way, takes the same ones.
struct SystemFacts {
  SystemFacts();
  SystemFacts(const SystemFacts&);
  SystemFacts& operator=(const SystemFacts&);
  ~SystemFacts();

  // IsUserAdmin.
  std::function<bool(bool use_linked_token)> is_user_admin;
  // HasAccess of a file or folder for |rights|.
  std::function<bool(const base::FilePath& path, ACCESS_MASK rights)> has_file_access;
  // GrantAccess of |rights| on a file or folder to the user, for good.
  std::function<bool(const base::FilePath& path, ACCESS_MASK rights)> grant_file_access;
  // Starts |program| with |parameters| through the elevation prompt ("runas"). False, with the
  // Windows error left in GetLastError (ERROR_CANCELLED when the user refused), when it did not
  // start.
  std::function<bool(const base::FilePath& program, const std::wstring& parameters,
                     base::Process* process)>
      launch_elevated;
  // Whether the step at |position| (counted from 0) of the operation's step list breaks at once
  // instead of doing its work. The system's answer is never; the test edition breaks one on
  // request, to show that a failure at any point takes everything back.
  std::function<bool(size_t position)> step_breaks;
  // In the folder-permission process: gives |user| full control of the folder at |path|, open as
  // |folder| (READ_CONTROL | WRITE_DAC), and of everything below it. Unless |undo| is null it
  // receives what puts the previous access list back through the same handle, which must stay open
  // until then.
  std::function<bool(HANDLE folder, const base::FilePath& path, PSID user,
                     std::function<bool()>* undo)>
      grant_folder_to_user;
  // Whether anybody who need not be an administrator could change the folder at |path| or put
  // another in its place (through a folder above it): then what lies in it may not be run
  // elevated.
  std::function<bool(const base::FilePath& path)> folder_changeable_by_non_administrators;
};

// The facts of this process: the replaced ones where a ScopedSystemFacts lives, else the system's.
const SystemFacts& GetSystemFacts();

// Whether an installation for all users (|all_users|) or into a folder that the user may or may not
// write (|folder_writable|) must run elevated: never when the user is an administrator (the
// fact, without the linked token), otherwise when it is for all users or the folder is not
// writable.
bool NeedsElevation(bool all_users, bool folder_writable);

// Replaces the members of |facts| that are set, process-wide, while it lives; nests. Made on the
// main thread before other threads ask (not thread-safe against them).
class ScopedSystemFacts {
 public:
  explicit ScopedSystemFacts(SystemFacts facts);
  ScopedSystemFacts(const ScopedSystemFacts&) = delete;
  ScopedSystemFacts& operator=(const ScopedSystemFacts&) = delete;
  ~ScopedSystemFacts();

 private:
  const SystemFacts* previous_;
  SystemFacts facts_;
};

#endif  // DESKTOP_WINDOWS_INSTALLER_SYSTEM_FACTS_H_
