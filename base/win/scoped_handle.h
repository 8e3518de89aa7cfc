/*
 * ScopedHandle owns one kernel handle and closes it at most once. Set closes the previous handle
 * before storing the new one and stores INVALID_HANDLE_VALUE as null, so is_valid and Close only
 * need to test for null. Moves go through Take, which leaves the source empty.
 */
#ifndef BASE_WIN_SCOPED_HANDLE_H_
#define BASE_WIN_SCOPED_HANDLE_H_

#include <windows.h>

#include <utility>

namespace base {
namespace win {

// Owns a kernel object handle and closes it. Both null and INVALID_HANDLE_VALUE count as "none".
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) { Set(handle); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Take()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    // Taking from other first keeps self-assignment intact: Take empties this, Set's Close then
    // finds null, and the handle is stored back.
    Set(other.Take());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Close(); }

  bool is_valid() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  void Set(HANDLE handle) {
    Close();
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  // The result must be used, because the caller now owns the handle and must close it.
  [[nodiscard]] HANDLE Take() { return std::exchange(handle_, nullptr); }
  void Close() {
    if (handle_)
      ::CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace win
}  // namespace base

#endif  // BASE_WIN_SCOPED_HANDLE_H_
