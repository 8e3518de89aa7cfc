// A child process for the preference-store service tests: with the wait at shutdown set, opens the
// store of --prefs-file through the service, sets --key to the string --value and returns from main
// so that its at-exit manager shuts the service down. With --release-late a second thread keeps the
// store until that shutdown has begun. With --late-key a second store of the file, opened at the
// same time, sets --late-key to --late-value after the first store was released, and is the one kept
// until the shutdown has begun. With --keep-writing it sets --key to ever new large texts and
// commits each one at once, without end, so that a test can kill it in the middle of a write.

#include <windows.h>

#include <string>
#include <thread>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/values.h"
#include "desktop/windows/installer/service/pref_store_service.h"

int main() {
  base::AtExitManager at_exit;
  base::CommandLine::Init(0, nullptr);
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  const base::FilePath path = command_line.GetSwitchValuePath("prefs-file");
  if (path.empty())
    return 2;

  PrefStoreService* service = PrefStoreService::GetInstance();
  service->SetWaitAtShutdown(true);
  scoped_refptr<JsonPrefStore> store = service->OpenPrefStore(path);
  scoped_refptr<JsonPrefStore> late_store;
  if (command_line.HasSwitch("late-key"))
    late_store = service->OpenPrefStore(path);
  if (store->ReadOnly())
    return 3;
  if (command_line.HasSwitch("keep-writing")) {
    for (char fill = 'a';; fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1)) {
      store->SetValue(command_line.GetSwitchValueASCII("key"),
                      base::Value(std::string(8 << 20, fill)));
      store->CommitPendingWrite();
    }
  }
  if (!store->SetValue(command_line.GetSwitchValueASCII("key"),
                       base::Value(command_line.GetSwitchValueASCII("value")))) {
    return 4;
  }
  if (late_store) {
    // The first store's write goes to the pool while the second store still holds its change.
    store = nullptr;
    if (!late_store->SetValue(command_line.GetSwitchValueASCII("late-key"),
                              base::Value(command_line.GetSwitchValueASCII("late-value")))) {
      return 4;
    }
    store = std::move(late_store);
  }

  if (command_line.HasSwitch("release-late") || command_line.HasSwitch("late-key")) {
    // The store holds the pool, so the pointer stays valid while the thread waits.
    base::SequencedWorkerPool* pool = service->pool_for_testing();
    std::thread([store = std::move(store), pool]() mutable {
      while (!pool->IsShutdownInProgress())
        ::Sleep(1);
      store = nullptr;
    }).detach();
  }
  return 0;
}
