#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/logging.h"

namespace base {

// A list of observers on one thread. Observers may be added or removed while the list is being
// iterated: a removed observer is not visited any more, and an added one is visited in the same
// iteration.
//   for (Observer& observer : observers_) observer.OnSomething();
template <typename ObserverType>
class ObserverList {
 public:
  class Iter {
   public:
    Iter() = default;
    explicit Iter(ObserverList* list) : list_(list) {
      ++list_->iteration_depth_;
      SkipRemoved();
    }
    Iter(const Iter& other) : list_(other.list_), index_(other.index_) {
      if (list_)
        ++list_->iteration_depth_;
    }
    Iter& operator=(const Iter&) = delete;
    ~Iter() {
      if (list_ && --list_->iteration_depth_ == 0)
        list_->Compact();
    }

    bool operator==(const Iter& other) const { return AtEnd() == other.AtEnd(); }
    ObserverType& operator*() const { return *list_->observers_[index_]; }
    ObserverType* operator->() const { return list_->observers_[index_]; }
    Iter& operator++() {
      ++index_;
      SkipRemoved();
      return *this;
    }

   private:
    bool AtEnd() const { return !list_ || index_ >= list_->observers_.size(); }
    void SkipRemoved() {
      while (!AtEnd() && !list_->observers_[index_])
        ++index_;
    }

    ObserverList* list_ = nullptr;
    size_t index_ = 0;
  };

  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  ~ObserverList() { CHECK_EQ(iteration_depth_, 0); }

  // Adding an observer twice is a mistake.
  void AddObserver(ObserverType* observer) {
    CHECK(observer);
    CHECK(!HasObserver(observer)) << "observer added twice";
    observers_.push_back(observer);
  }
  // Removing an observer that is not there does nothing.
  void RemoveObserver(const ObserverType* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end())
      return;
    if (iteration_depth_ > 0)
      *it = nullptr;
    else
      observers_.erase(it);
  }
  bool HasObserver(const ObserverType* observer) const {
    return observer &&
           std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
  }
  void Clear() {
    if (iteration_depth_ > 0)
      std::fill(observers_.begin(), observers_.end(), nullptr);
    else
      observers_.clear();
  }
  bool empty() const {
    return std::all_of(observers_.begin(), observers_.end(),
                       [](const ObserverType* o) { return o == nullptr; });
  }

  Iter begin() { return Iter(this); }
  Iter end() { return Iter(); }

 private:
  void Compact() { std::erase(observers_, nullptr); }

  std::vector<ObserverType*> observers_;
  int iteration_depth_ = 0;
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_H_
