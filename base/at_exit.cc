/*
 * Keeps a process-wide chain of managers, newest on top through g_top_manager and linked by
 * next_manager_, all guarded by g_lock. Registration always appends to the top manager's stack_.
 * Destroying a manager runs its stack newest first and pops it from the chain.
 */
#include "base/at_exit.h"

#include <mutex>
#include <utility>

#include "base/logging.h"

namespace base {
namespace {

// Guards the chain of managers and their stacks.
std::mutex g_lock;
AtExitManager* g_top_manager = nullptr;

}  // namespace

AtExitManager::AtExitManager() : AtExitManager(false) {}

AtExitManager::AtExitManager(bool shadow) {
  std::lock_guard<std::mutex> lock(g_lock);
  DCHECK(shadow || !g_top_manager) << "a second AtExitManager needs to be a shadowing one";
  next_manager_ = g_top_manager;
  g_top_manager = this;
}

AtExitManager::~AtExitManager() {
  bool in_order;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    in_order = g_top_manager == this;
  }
  if (in_order) {
    // This manager is still on top while its tasks run, so work they register lands here and the
    // loop in ProcessCallbacksNow runs it before the pop.
    ProcessCallbacksNow();
    std::lock_guard<std::mutex> lock(g_lock);
    g_top_manager = next_manager_;
    return;
  }
  LOG(ERROR) << "AtExitManagers destroyed out of order";
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Walks pointer-to-link so a manager can be unlinked from the middle of the chain as well as
    // from the top.
    for (AtExitManager** link = &g_top_manager; *link; link = &(*link)->next_manager_) {
      if (*link == this) {
        *link = next_manager_;
        break;
      }
    }
    tasks.swap(stack_);
  }
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    (*it)();
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  RegisterTask([func, param] { func(param); });
}

void AtExitManager::RegisterTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_top_manager) {
      g_top_manager->stack_.push_back(std::move(task));
      return;
    }
  }
  LOG(ERROR) << "at-exit work registered without an AtExitManager; it will not run";
}

void AtExitManager::ProcessCallbacksNow() {
  // Each round swaps the stack out and runs it; rounds repeat until a swap finds the stack empty.
  for (;;) {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      if (!g_top_manager) {
        LOG(ERROR) << "ProcessCallbacksNow without an AtExitManager";
        return;
      }
      tasks.swap(g_top_manager->stack_);
    }
    if (tasks.empty())
      return;
    // Run outside the lock: a task may register more work.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
      (*it)();
  }
}

}  // namespace base
