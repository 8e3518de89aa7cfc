/*
 * Checks that ObserverList keeps a notification pass consistent when an observer changes the list
 * from inside its own callback, and when iterations nest. Each Notify is one range-for over the
 * list, which holds an iteration open, so removals only null out slots until the last iterator
 * ends and the list is compacted.
 */
#include "base/observer_list.h"

#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnEvent(ObserverList<Observer>* list) = 0;
};

class Recorder : public Observer {
 public:
  Recorder(std::vector<int>* log, int id) : log_(log), id_(id) {}
  void OnEvent(ObserverList<Observer>*) override { log_->push_back(id_); }

 private:
  std::vector<int>* log_;
  int id_;
};

// Does something to the list the first time it is notified.
class Mutator : public Recorder {
 public:
  enum class Action { kRemoveSelf, kRemoveOther, kAddOther };
  Mutator(std::vector<int>* log, int id, Action action, Observer* other)
      : Recorder(log, id), action_(action), other_(other) {}
  void OnEvent(ObserverList<Observer>* list) override {
    Recorder::OnEvent(list);
    // done_ limits the change to the first round; otherwise kAddOther would add |other| a second
    // time and trip the duplicate check in AddObserver.
    if (done_)
      return;
    done_ = true;
    if (action_ == Action::kRemoveSelf)
      list->RemoveObserver(this);
    else if (action_ == Action::kRemoveOther)
      list->RemoveObserver(other_);
    else
      list->AddObserver(other_);
  }

 private:
  Action action_;
  Observer* other_;
  bool done_ = false;
};

void Notify(ObserverList<Observer>* list) {
  for (Observer& observer : *list)
    observer.OnEvent(list);
}

TEST(ObserverListTest, ChangesDuringNotification) {
  struct Case {
    Mutator::Action action;
    bool other_starts_in_list;
    std::vector<int> first_round;
    std::vector<int> second_round;
  };
  // With the list [1, 2, 3]: removing itself still lets 3 run in the same round, removing 3 skips
  // it at once, and an added 3 is visited in the round that added it.
  const Case kCases[] = {
      {Mutator::Action::kRemoveSelf, true, {1, 2, 3}, {1, 3}},
      {Mutator::Action::kRemoveOther, true, {1, 2}, {1, 2}},
      {Mutator::Action::kAddOther, false, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : kCases) {
    std::vector<int> log;
    Recorder first(&log, 1);
    Recorder other(&log, 3);
    Mutator mutator(&log, 2, c.action, &other);
    ObserverList<Observer> list;
    list.AddObserver(&first);
    list.AddObserver(&mutator);
    if (c.other_starts_in_list)
      list.AddObserver(&other);

    Notify(&list);
    EXPECT_EQ(c.first_round, log) << static_cast<int>(c.action);
    log.clear();
    Notify(&list);
    EXPECT_EQ(c.second_round, log) << static_cast<int>(c.action);
  }
}

TEST(ObserverListTest, NestedIterationAndEmptiness) {
  std::vector<int> log;
  Recorder a(&log, 1);
  Recorder b(&log, 2);
  ObserverList<Observer> list;
  EXPECT_TRUE(list.empty());
  list.AddObserver(&a);
  list.AddObserver(&b);
  // Outer at 1: the inner pass logs 1, 2, then 1 is removed. Outer at 2: the inner pass skips the
  // removed 1 and logs 2. That gives {1, 2, 2}.
  for (Observer& outer : list) {
    for (Observer& inner : list)
      inner.OnEvent(&list);
    list.RemoveObserver(&outer);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 2}), log);
  // Both slots are only nulled during the loops; empty() treats an all-null list as empty even
  // before compaction.
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.HasObserver(&a));
}

}  // namespace
}  // namespace base
