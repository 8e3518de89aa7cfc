#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "base/memory/ref_counted.h"

namespace base {

// A pointer that turns null once the WeakPtrFactory that handed it out is destroyed or invalidates
// its pointers. The validity flag is atomic, so a WeakPtr may be copied, checked and invalidated on
// any thread; dereferencing is only safe where the object cannot be destroyed meanwhile (normally the
// object's own thread). Tasks bound to a WeakPtr receiver are skipped once it is invalid.
namespace internal {

class WeakReferenceFlag : public RefCountedThreadSafe<WeakReferenceFlag> {
 public:
  bool IsValid() const { return valid_.load(std::memory_order_acquire); }
  void Invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  friend class RefCountedThreadSafe<WeakReferenceFlag>;
  ~WeakReferenceFlag() = default;

  std::atomic<bool> valid_{true};
};

}  // namespace internal

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  WeakPtr(const WeakPtr<U>& other) : flag_(other.flag_), ptr_(other.ptr_) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  WeakPtr(WeakPtr<U>&& other) : flag_(std::move(other.flag_)), ptr_(other.ptr_) {}

  T* get() const { return flag_ && flag_->IsValid() ? ptr_ : nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    flag_ = nullptr;
    ptr_ = nullptr;
  }
  // False once invalidated, but may be true for a pointer that has just been invalidated on another
  // thread; for deciding whether to post a task, not whether to dereference.
  bool MaybeValid() const { return flag_ && flag_->IsValid(); }
  bool WasInvalidated() const { return flag_ && !flag_->IsValid(); }

 private:
  template <typename U>
  friend class WeakPtr;
  template <typename U>
  friend class WeakPtrFactory;

  WeakPtr(scoped_refptr<internal::WeakReferenceFlag> flag, T* ptr)
      : flag_(std::move(flag)), ptr_(ptr) {}

  scoped_refptr<internal::WeakReferenceFlag> flag_;
  T* ptr_ = nullptr;
};

template <typename T>
bool operator==(const WeakPtr<T>& weak, std::nullptr_t) {
  return !weak;
}

// Hands out WeakPtrs to one object. Make it the last member so that the pointers die before the
// rest of the object.
template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  ~WeakPtrFactory() { InvalidateWeakPtrs(); }

  WeakPtr<T> GetWeakPtr() {
    if (!flag_)
      flag_ = MakeRefCounted<internal::WeakReferenceFlag>();
    return WeakPtr<T>(flag_, ptr_);
  }

  // Nulls every pointer handed out so far; later GetWeakPtr calls give valid pointers again.
  void InvalidateWeakPtrs() {
    if (flag_) {
      flag_->Invalidate();
      flag_ = nullptr;
    }
  }
  bool HasWeakPtrs() const { return flag_ && !flag_->HasOneRef(); }

 private:
  T* const ptr_;
  scoped_refptr<internal::WeakReferenceFlag> flag_;
};

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
