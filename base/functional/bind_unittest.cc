/*
 * Exercises BindOnce and BindRepeating through the callback types. It covers partial binding of
 * free functions and lambdas, move-only bound and run-time arguments, when bound state is
 * released, each kind of method receiver, binding callbacks into callbacks, and the NullCallback
 * and DoNothing helpers. DeleteFlag and RefCountedCounter make lifetimes visible by recording
 * their destruction through a pointer to a test local.
 */
#include "base/functional/bind.h"

#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/functional/callback_helpers.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "gtest/gtest.h"

namespace base {
namespace {

int Add(int a, int b) {
  return a + b;
}

// Mixes reference and value parameters: BindRepeating(&Join, "a").Run("b", 2) appends "a" + "b"
// twice, giving "abab".
std::string Join(const std::string& a, std::string b, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += a + b;
  return out;
}

class Counter {
 public:
  void Increment() { ++count_; }
  void AddTo(int amount) { count_ += amount; }
  int Get() const { return count_; }
  WeakPtr<Counter> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

 private:
  int count_ = 0;
  WeakPtrFactory<Counter> weak_factory_{this};
};

class RefCountedCounter : public RefCounted<RefCountedCounter> {
 public:
  explicit RefCountedCounter(int* destroyed) : destroyed_(destroyed) {}
  void Increment() { ++count; }
  int count = 0;

 private:
  // The destructor is private, so only RefCounted can delete the object, when the last reference
  // goes.
  friend class RefCounted<RefCountedCounter>;
  ~RefCountedCounter() { ++*destroyed_; }
  int* destroyed_;
};

// Sets a flag when destroyed: shows when a callback releases its bound state.
struct DeleteFlag {
  explicit DeleteFlag(bool* deleted) : deleted(deleted) {}
  ~DeleteFlag() { *deleted = true; }
  bool* deleted;
};

TEST(BindTest, FreeFunctionsWithPartialBinding) {
  EXPECT_EQ(5, BindOnce(&Add, 2, 3).Run());
  EXPECT_EQ(5, BindOnce(&Add, 2).Run(3));
  EXPECT_EQ(5, BindOnce(&Add).Run(2, 3));
  RepeatingCallback<int(int)> add_ten = BindRepeating(&Add, 10);
  EXPECT_EQ(11, add_ten.Run(1));
  EXPECT_EQ(12, add_ten.Run(2));
  EXPECT_EQ("abab", BindRepeating(&Join, "a").Run("b", 2));
}

TEST(BindTest, Lambdas) {
  // 7 is bound as a, and Run supplies b = 1, so the product is 7.
  EXPECT_EQ(7, BindOnce([](int a, int b) { return a * b; }, 7).Run(1));
  int calls = 0;
  RepeatingClosure capturing = BindRepeating([&calls] { ++calls; });
  capturing.Run();
  // The copy shares the bound lambda, so both runs increment the same captured calls, giving 2.
  RepeatingClosure copy = capturing;
  copy.Run();
  EXPECT_EQ(2, calls);
}

TEST(BindTest, OnceCallbackTakesMoveOnlyArgumentsAndEmptiesWhenRun) {
  auto take = [](std::unique_ptr<int> bound, std::unique_ptr<int> unbound) {
    return *bound + *unbound;
  };
  // The bound pointer fills the first parameter, leaving int(std::unique_ptr<int>); running with 2
  // gives 40 + 2 = 42.
  OnceCallback<int(std::unique_ptr<int>)> cb = BindOnce(take, std::make_unique<int>(40));
  ASSERT_TRUE(cb);
  EXPECT_EQ(42, std::move(cb).Run(std::make_unique<int>(2)));
  EXPECT_TRUE(cb.is_null());
}

TEST(BindTest, BoundStateIsReleasedAfterOnceRunAndOnReset) {
  bool deleted = false;
  OnceClosure once = BindOnce([](std::unique_ptr<DeleteFlag>) {},
                              std::make_unique<DeleteFlag>(&deleted));
  // Running takes the holder out of the callback, so the bound DeleteFlag is destroyed as soon as
  // the call ends.
  std::move(once).Run();
  EXPECT_TRUE(deleted);

  deleted = false;
  RepeatingClosure repeating = BindRepeating([](DeleteFlag*) {}, Owned(new DeleteFlag(&deleted)));
  repeating.Run();
  // Repeating state survives a run; the Owned object is deleted only when the last copy sharing
  // the holder lets go.
  EXPECT_FALSE(deleted);
  RepeatingClosure copy = repeating;
  repeating.Reset();
  EXPECT_FALSE(deleted) << "a copy still holds the state";
  copy.Reset();
  EXPECT_TRUE(deleted);
}

TEST(BindTest, MethodsWithUnretainedAndRawReceivers) {
  Counter counter;
  BindOnce(&Counter::Increment, Unretained(&counter)).Run();
  // A raw pointer receiver acts as Unretained; Increment then AddTo(5) leave 6 for Get.
  BindRepeating(&Counter::AddTo, &counter).Run(5);
  EXPECT_EQ(6, BindOnce(&Counter::Get, Unretained(&counter)).Run());
}

TEST(BindTest, WeakReceiverSkipsTheCallOnceInvalid) {
  auto counter = std::make_unique<Counter>();
  RepeatingClosure increment = BindRepeating(&Counter::Increment, counter->GetWeakPtr());
  OnceCallback<void(int)> add = BindOnce(&Counter::AddTo, counter->GetWeakPtr());
  increment.Run();
  EXPECT_EQ(1, counter->Get());
  counter.reset();
  // After the counter is destroyed, both weak calls return before reaching the method.
  increment.Run();
  std::move(add).Run(3);  // Neither may touch the destroyed counter.
}

TEST(BindTest, RefCountedReceiverIsKeptAlive) {
  int destroyed = 0;
  RepeatingClosure cb;
  {
    scoped_refptr<RefCountedCounter> counter = MakeRefCounted<RefCountedCounter>(&destroyed);
    // The callback keeps its own scoped_refptr, so the counter outlives the local; Reset drops the
    // last reference, and destroyed becomes 1.
    cb = BindRepeating(&RefCountedCounter::Increment, counter);
  }
  EXPECT_EQ(0, destroyed);
  cb.Run();
  cb.Reset();
  EXPECT_EQ(1, destroyed);
}

TEST(BindTest, CallbacksBindOtherCallbacks) {
  RepeatingCallback<int(int, int)> add = BindRepeating(&Add);
  // Binding 4 into add leaves int(int), and 4 + 5 = 9.
  EXPECT_EQ(9, BindOnce(add, 4).Run(5));
  OnceCallback<int(int)> once = BindOnce(&Add, 1);
  // The once callback is moved into the new one, which runs it with 1 and 2, giving 3.
  EXPECT_EQ(3, BindOnce(std::move(once), 2).Run());
  // The conversion wraps a copy of add, so add itself stays usable.
  OnceCallback<int(int, int)> converted = add;
  EXPECT_EQ(4, std::move(converted).Run(2, 2));
}

TEST(BindTest, NullAndDoNothing) {
  OnceClosure null_once;
  RepeatingCallback<void(int)> null_repeating = NullCallback();
  EXPECT_TRUE(null_once.is_null());
  EXPECT_FALSE(null_repeating);

  OnceCallback<void(int, const std::string&)> nothing = DoNothing();
  ASSERT_TRUE(nothing);
  std::move(nothing).Run(1, "x");
  // DoNothing's lambda takes its parameters by value, so even a move-only argument can be passed
  // to a repeating callback.
  RepeatingCallback<void(std::unique_ptr<int>)> nothing_repeatedly = DoNothing();
  nothing_repeatedly.Run(std::make_unique<int>(1));
}

}  // namespace
}  // namespace base
