/*
 * Owns one reference to an intrusively counted object. Building from a non-null raw pointer, or
 * copying, calls AddRef, and destruction or reset calls Release. Moves pass the reference along
 * without touching the count. MakeRefCounted pairs new with that first AddRef, so an object whose
 * count starts at zero ends at one.
 */
#ifndef BASE_MEMORY_SCOPED_REFPTR_H_
#define BASE_MEMORY_SCOPED_REFPTR_H_

#include <cstddef>
#include <type_traits>
#include <utility>

// Declared ahead of the class so that MakeRefCounted in namespace base can name it before the
// definition.
template <typename T>
class scoped_refptr;

namespace base {

// Creates a reference-counted object and takes its first reference.
template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace base

// Holds one reference to an object with AddRef()/Release() (see base/memory/ref_counted.h).
template <typename T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_)
      ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}
  // The source is left null, so its destructor releases nothing and the count is unchanged.
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(std::exchange(r.ptr_, nullptr)) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.release()) {}
  ~scoped_refptr() {
    if (ptr_)
      ptr_->Release();
  }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }
  // The argument is taken by value and swapped in, so the old pointee is released when the
  // parameter dies. Self-assignment is harmless: with a count of 1, the copy raises it to 2, and
  // the parameter's release brings it back to 1.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    std::swap(ptr_, r.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Swaps with an empty holder whose destructor then releases the old object, so ptr_ is already
  // null while Release runs.
  void reset() { scoped_refptr().swap(*this); }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }
  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  template <typename U>
  bool operator==(const scoped_refptr<U>& r) const {
    return ptr_ == r.get();
  }
  template <typename U>
  bool operator==(const U* p) const {
    return ptr_ == p;
  }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }

 private:
  T* ptr_ = nullptr;
};

#endif  // BASE_MEMORY_SCOPED_REFPTR_H_
