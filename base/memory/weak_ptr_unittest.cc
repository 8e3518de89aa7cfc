/*
 * Checks four behaviours of WeakPtr and WeakPtrFactory. Pointers go null when the factory is
 * destroyed or invalidates them, and the factory hands out valid pointers again afterwards.
 * WeakPtr<Derived> converts to WeakPtr<Base>. Tasks bound to a weak receiver are skipped once it
 * is invalid, but run while the object lives.
 */
#include "base/memory/weak_ptr.h"

#include <memory>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

struct Target {
  void Touch() { ++touched; }
  int touched = 0;
  // Declared after touched, so it is destroyed, and its pointers invalidated, before the other
  // member.
  WeakPtrFactory<Target> weak_factory{this};
};

struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {
  WeakPtrFactory<Derived> weak_factory{this};
};

TEST(WeakPtrTest, NullsWhenTheFactoryGoes) {
  WeakPtr<Target> weak;
  EXPECT_FALSE(weak);
  {
    Target target;
    weak = target.weak_factory.GetWeakPtr();
    WeakPtr<Target> copy = weak;
    EXPECT_EQ(&target, weak.get());
    EXPECT_EQ(&target, copy.get());
    // The factory and both pointers share one flag whose count is 3, not 1.
    EXPECT_TRUE(target.weak_factory.HasWeakPtrs());
  }
  EXPECT_EQ(nullptr, weak.get());
  // The factory's destructor invalidated the flag that weak still holds, so this is true; a null
  // WeakPtr would give false.
  EXPECT_TRUE(weak.WasInvalidated());
}

TEST(WeakPtrTest, InvalidateWeakPtrsKeepsTheFactoryUsable) {
  Target target;
  WeakPtr<Target> old_weak = target.weak_factory.GetWeakPtr();
  target.weak_factory.InvalidateWeakPtrs();
  EXPECT_FALSE(old_weak);
  // The factory dropped its flag, so this is false even though old_weak still references the old
  // flag.
  EXPECT_FALSE(target.weak_factory.HasWeakPtrs());
  WeakPtr<Target> new_weak = target.weak_factory.GetWeakPtr();
  EXPECT_EQ(&target, new_weak.get());
  // The new pointer uses a fresh flag, and the old flag stays invalid.
  EXPECT_FALSE(old_weak);
}

TEST(WeakPtrTest, ConvertsToBase) {
  Derived derived;
  WeakPtr<Base> weak = derived.weak_factory.GetWeakPtr();
  EXPECT_EQ(static_cast<Base*>(&derived), weak.get());
}

// The object lives on this thread; a task bound to it waits on another thread until the object is
// gone, and must then be skipped.
TEST(WeakPtrTest, TaskOnAnotherThreadIsSkippedAfterInvalidation) {
  Thread thread("WeakPtrTest");
  ASSERT_TRUE(thread.Start());
  WaitableEvent blocker;
  WaitableEvent done;
  auto target = std::make_unique<Target>();
  Target* const raw_target = target.get();

  // The blocker keeps the thread busy, so neither Touch task can run until the object is gone.
  thread.task_runner()->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Wait, Unretained(&blocker)));
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce(&Target::Touch, target->weak_factory.GetWeakPtr()));
  // A valid pointer invalidated by the factory itself, object still alive.
  thread.task_runner()->PostTask(FROM_HERE,
                                 BindOnce(&Target::Touch, target->weak_factory.GetWeakPtr()));
  target->weak_factory.InvalidateWeakPtrs();
  EXPECT_EQ(0, raw_target->touched);
  // The object is deleted while both Touch tasks are still queued; they must not call into it.
  target.reset();
  blocker.Signal();
  thread.task_runner()->PostTask(FROM_HERE, BindOnce(&WaitableEvent::Signal, Unretained(&done)));
  // done is signalled by a task queued after both Touch tasks, so a signal means they have been
  // processed; the 60-second limit keeps a hang from stalling the test.
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(60)));
  thread.Stop();
}

TEST(WeakPtrTest, TaskRunsWhileTheObjectLives) {
  SingleThreadTaskExecutor executor;
  Thread thread("WeakPtrTest");
  ASSERT_TRUE(thread.Start());
  Target target;
  RunLoop run_loop;
  // The weak pointer is copied through another thread and dereferenced back here.
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](scoped_refptr<SingleThreadTaskRunner> home, WeakPtr<Target> weak,
                        OnceClosure quit) {
                       // The weak pointer crossed to the other thread, but Touch runs back on the
                       // home thread where target lives.
                       home->PostTask(FROM_HERE, BindOnce(&Target::Touch, weak));
                       // Queued after Touch on the same runner, so the loop quits only after
                       // touched has become 1.
                       home->PostTask(FROM_HERE, std::move(quit));
                     },
                     executor.task_runner(), target.weak_factory.GetWeakPtr(),
                     run_loop.QuitClosure()));
  run_loop.Run();
  EXPECT_EQ(1, target.touched);
}

}  // namespace
}  // namespace base
