#ifndef BASE_FUNCTIONAL_CALLBACK_H_
#define BASE_FUNCTIONAL_CALLBACK_H_

#include <cstddef>
#include <memory>
#include <utility>

#include "base/functional/callback_forward.h"
#include "base/logging.h"

// Callbacks made by BindOnce/BindRepeating (base/functional/bind.h).
//   OnceCallback<R(Args...)>: move-only, run at most once with std::move(cb).Run(args...), which
//     leaves it null.
//   RepeatingCallback<R(Args...)>: copyable (copies share the bound state), run with cb.Run(args...);
//     converts to a OnceCallback.
// A default-constructed callback is null; running a null callback is fatal.

namespace base {
namespace internal {

template <typename R, typename... Args>
class CallbackHolder {
 public:
  virtual ~CallbackHolder() = default;
  virtual R Run(Args&&... args) = 0;
};

// Holds any callable: the bound state of a callback.
template <typename F, typename R, typename... Args>
class CallableHolder final : public CallbackHolder<R, Args...> {
 public:
  explicit CallableHolder(F&& f) : f_(std::move(f)) {}
  R Run(Args&&... args) override { return f_(std::forward<Args>(args)...); }

 private:
  F f_;
};

}  // namespace internal

template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
 public:
  using RunType = R(Args...);
  using ResultType = R;

  OnceCallback() = default;
  OnceCallback(std::nullptr_t) {}
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  OnceCallback(RepeatingCallback<R(Args...)> other);

  // Wraps any callable taking Args...; BindOnce is the usual way in.
  template <typename F>
  static OnceCallback FromCallable(F f) {
    OnceCallback cb;
    cb.holder_ = std::make_unique<internal::CallableHolder<F, R, Args...>>(std::move(f));
    return cb;
  }

  bool is_null() const { return !holder_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { holder_.reset(); }

  R Run(Args... args) && {
    CHECK(holder_) << "running a null OnceCallback";
    // Taken out first so the callback is null (and its state released) whatever the callee does.
    std::unique_ptr<internal::CallbackHolder<R, Args...>> holder = std::move(holder_);
    return holder->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) & = delete;

 private:
  std::unique_ptr<internal::CallbackHolder<R, Args...>> holder_;
};

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> {
 public:
  using RunType = R(Args...);
  using ResultType = R;

  RepeatingCallback() = default;
  RepeatingCallback(std::nullptr_t) {}

  template <typename F>
  static RepeatingCallback FromCallable(F f) {
    RepeatingCallback cb;
    cb.holder_ = std::make_shared<internal::CallableHolder<F, R, Args...>>(std::move(f));
    return cb;
  }

  bool is_null() const { return !holder_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { holder_.reset(); }

  R Run(Args... args) const& {
    CHECK(holder_) << "running a null RepeatingCallback";
    // Held for the call: the callee may reset or reassign this callback.
    std::shared_ptr<internal::CallbackHolder<R, Args...>> holder = holder_;
    return holder->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) && {
    CHECK(holder_) << "running a null RepeatingCallback";
    std::shared_ptr<internal::CallbackHolder<R, Args...>> holder = std::move(holder_);
    return holder->Run(std::forward<Args>(args)...);
  }

  // Same bound state (copies of one callback), not equal behaviour.
  bool operator==(const RepeatingCallback& other) const { return holder_ == other.holder_; }

 private:
  std::shared_ptr<internal::CallbackHolder<R, Args...>> holder_;
};

template <typename R, typename... Args>
OnceCallback<R(Args...)>::OnceCallback(RepeatingCallback<R(Args...)> other) {
  if (!other.is_null()) {
    *this = FromCallable([cb = std::move(other)](Args&&... args) -> R {
      return cb.Run(std::forward<Args>(args)...);
    });
  }
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_CALLBACK_H_
