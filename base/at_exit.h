#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <functional>
#include <vector>

namespace base {

// Runs registered clean-up work when it goes out of scope, newest first. main() (or the DLL's entry
// point) keeps one on its stack so that clean-up happens at a known moment rather than in the C
// runtime's atexit order.
class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  ~AtExitManager();

  // Registers with the innermost manager. Without a manager the work is dropped with an error log.
  // Safe to call from any thread.
  static void RegisterCallback(AtExitCallbackType func, void* param);
  static void RegisterTask(std::function<void()> task);

  // Runs everything registered so far (newest first) without waiting for the destructor. Work
  // registered while this runs is run too.
  static void ProcessCallbacksNow();

 protected:
  // A manager that hides the current one until it is destroyed (tests: a clean slate whose work runs
  // at the end of the test while the outer manager keeps its own).
  explicit AtExitManager(bool shadow);

 private:
  std::vector<std::function<void()>> stack_;
  AtExitManager* next_manager_;
};

class ShadowingAtExitManager : public AtExitManager {
 public:
  ShadowingAtExitManager() : AtExitManager(true) {}
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
