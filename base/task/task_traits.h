#ifndef BASE_TASK_TASK_TRAITS_H_
#define BASE_TASK_TASK_TRAITS_H_

#include <type_traits>

namespace base {

// Accepted for compatibility; the pool runs every priority alike.
enum class TaskPriority { BEST_EFFORT, USER_VISIBLE, USER_BLOCKING };

// What ThreadPoolInstance::Shutdown does with a task.
enum class TaskShutdownBehavior {
  // Dropped if not started; a running one is not waited for (it must not touch what shutdown
  // destroys).
  CONTINUE_ON_SHUTDOWN,
  // Dropped if not started; a running one is waited for.
  SKIP_ON_SHUTDOWN,
  // Posted before shutdown: always runs, and shutdown waits for it. Delayed tasks behave as
  // SKIP_ON_SHUTDOWN.
  BLOCK_SHUTDOWN,
};

// The task may block (file I/O, waits). Accepted for compatibility: every pool thread may block.
struct MayBlock {};

// Traits of a posted task, written as a braced list in any order:
//   {MayBlock(), TaskShutdownBehavior::BLOCK_SHUTDOWN}
class TaskTraits {
 public:
  constexpr TaskTraits() = default;
  template <typename... Args>
    requires(sizeof...(Args) > 0 &&
             ((std::is_same_v<Args, MayBlock> || std::is_same_v<Args, TaskPriority> ||
               std::is_same_v<Args, TaskShutdownBehavior>) &&
              ...))
  constexpr TaskTraits(Args... args) {
    (Apply(args), ...);
  }

  constexpr bool may_block() const { return may_block_; }
  constexpr TaskPriority priority() const { return priority_; }
  constexpr TaskShutdownBehavior shutdown_behavior() const { return shutdown_behavior_; }

 private:
  constexpr void Apply(MayBlock) { may_block_ = true; }
  constexpr void Apply(TaskPriority priority) { priority_ = priority; }
  constexpr void Apply(TaskShutdownBehavior behavior) { shutdown_behavior_ = behavior; }

  bool may_block_ = false;
  TaskPriority priority_ = TaskPriority::USER_VISIBLE;
  TaskShutdownBehavior shutdown_behavior_ = TaskShutdownBehavior::SKIP_ON_SHUTDOWN;
};

}  // namespace base

#endif  // BASE_TASK_TASK_TRAITS_H_
