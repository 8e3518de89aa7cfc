/*
 * Builds callbacks that carry a functor plus leading arguments. MakeBoundCallback reads the
 * functor's full parameter list through FunctorTraits and drops one parameter per bound argument
 * to get the callback's signature. It then stores the functor and the decayed bound values in a
 * BoundCallable, which the callback type wraps through FromCallable. At run time BoundCallable
 * unwraps Unretained and Owned wrappers and appends the run-time arguments. It calls through
 * InvokeWeakMethod when a method's first bound argument is a WeakPtr, and through InvokeFunctor
 * otherwise.
 */
#ifndef BASE_FUNCTIONAL_BIND_H_
#define BASE_FUNCTIONAL_BIND_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"

// BindOnce(functor, leading_args...) / BindRepeating(...) make a callback that calls |functor| with
// the bound arguments followed by the arguments given to Run. The functor is a free function, a
// lambda (captureless or capturing, but not generic), a member function or another callback.
//
// A member function takes its receiver as the first bound argument:
//   Unretained(p)  a raw pointer the caller keeps alive;
//   weak_ptr       the call is skipped when the pointer is invalid (void methods only);
//   scoped_refptr  the callback holds a reference;
//   raw pointer    as Unretained.
// Owned(p) hands a heap object to the callback, which deletes it and passes it on as a pointer.
//
// BindOnce moves the bound arguments into the call; BindRepeating passes them as lvalues.

namespace base {

// Holds a receiver without owning it; Unwrap turns it back into the raw pointer at call time.
template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* ptr) : ptr_(ptr) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

// Owns its object through unique_ptr, so the object lives exactly as long as the bound state; the
// callee sees only the pointer from get().
template <typename T>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(std::unique_ptr<T> ptr) : ptr_(std::move(ptr)) {}
  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

template <typename T>
UnretainedWrapper<T> Unretained(T* ptr) {
  return UnretainedWrapper<T>(ptr);
}

template <typename T>
OwnedWrapper<T> Owned(T* ptr) {
  // The unique_ptr takes ownership here, so the pointer must not be deleted by anything else.
  return OwnedWrapper<T>(std::unique_ptr<T>(ptr));
}

template <typename T>
OwnedWrapper<T> Owned(std::unique_ptr<T> ptr) {
  return OwnedWrapper<T>(std::move(ptr));
}

namespace internal {

template <typename... Ts>
struct TypeList {};

// Removes the first N types from a TypeList. For example, DropTypes<1, TypeList<int, int>> gives
// TypeList<int>. Dropping more types than the list holds matches no specialization and fails to
// compile.
template <size_t N, typename List>
struct DropTypes;
template <typename List>
struct DropTypes<0, List> {
  using Type = List;
};
template <size_t N, typename T, typename... Ts>
  requires(N > 0)
struct DropTypes<N, TypeList<T, Ts...>> {
  using Type = typename DropTypes<N - 1, TypeList<Ts...>>::Type;
};

// Rebuilds a function type from a result and a TypeList, giving the callback's signature after
// bound parameters are dropped.
template <typename R, typename List>
struct MakeRunType;
template <typename R, typename... Ts>
struct MakeRunType<R, TypeList<Ts...>> {
  using Type = R(Ts...);
};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

// Only these two wrappers are unwrapped; a bound WeakPtr or scoped_refptr reaches the call as it
// is.
template <typename T>
struct IsUnwrappable : std::false_type {};
template <typename T>
struct IsUnwrappable<UnretainedWrapper<T>> : std::true_type {};
template <typename T>
struct IsUnwrappable<OwnedWrapper<T>> : std::true_type {};

template <typename T>
struct IsOnceCallback : std::false_type {};
template <typename Sig>
struct IsOnceCallback<OnceCallback<Sig>> : std::true_type {};

// Lets InvokeFunctor call a callback through Run, since callbacks have no operator().
template <typename T>
struct IsCallback : std::false_type {};
template <typename Sig>
struct IsCallback<OnceCallback<Sig>> : std::true_type {};
template <typename Sig>
struct IsCallback<RepeatingCallback<Sig>> : std::true_type {};

// RunType: the full parameter list, the receiver first for methods.
template <typename F>
struct FunctorTraits;

template <typename R, typename... A>
struct FunctorTraits<R (*)(A...)> {
  using RunType = R(A...);
  static constexpr bool kIsMethod = false;
};
template <typename R, typename... A>
struct FunctorTraits<R (*)(A...) noexcept> : FunctorTraits<R (*)(A...)> {};

// A method's run type puts the receiver pointer first, so the receiver is the first parameter that
// a bound argument removes.
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...)> {
  using RunType = R(C*, A...);
  static constexpr bool kIsMethod = true;
};
// The const and noexcept forms reuse the plain method's traits, so they bind the same way.
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) const> : FunctorTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) noexcept> : FunctorTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) const noexcept> : FunctorTraits<R (C::*)(A...)> {};

// A callback used as a functor contributes its own signature, so binding into it drops its leading
// parameters.
template <typename Sig>
struct FunctorTraits<OnceCallback<Sig>> {
  using RunType = Sig;
  static constexpr bool kIsMethod = false;
};
template <typename Sig>
struct FunctorTraits<RepeatingCallback<Sig>> {
  using RunType = Sig;
  static constexpr bool kIsMethod = false;
};

// Strips the receiver from a method run type: R(C*, A...) becomes R(A...).
template <typename MethodRunType>
struct DropReceiver;
template <typename R, typename C, typename... A>
struct DropReceiver<R(C*, A...)> {
  using Type = R(A...);
};

// Lambdas and other function objects with one operator().
template <typename F>
  requires requires { &F::operator(); }
// Reads operator() as a method and then drops its receiver, so a lambda taking (int, int) gives
// int(int, int). For a generic or overloaded operator(), &F::operator() is ill-formed, so this
// specialization does not match and the bind fails to compile.
struct FunctorTraits<F> {
  using RunType =
      typename DropReceiver<typename FunctorTraits<decltype(&F::operator())>::RunType>::Type;
  static constexpr bool kIsMethod = false;
};

// Wrappers become their raw pointer; every other value is forwarded unchanged, so a moved-out
// bound value stays an rvalue for once callbacks.
template <typename T>
decltype(auto) Unwrap(T&& value) {
  if constexpr (IsUnwrappable<std::decay_t<T>>::value)
    return value.get();
  else
    return std::forward<T>(value);
}

template <typename F, typename... A>
decltype(auto) InvokeFunctor(F&& functor, A&&... args) {
  if constexpr (IsCallback<std::decay_t<F>>::value)
    return std::forward<F>(functor).Run(std::forward<A>(args)...);
  else
    return std::invoke(std::forward<F>(functor), std::forward<A>(args)...);
}

// Checks the WeakPtr through its bool conversion and returns without calling when it is invalid;
// this skip is why such methods must return void.
template <typename F, typename Receiver, typename... A>
void InvokeWeakMethod(F&& method, Receiver&& weak_receiver, A&&... args) {
  if (!weak_receiver)
    return;
  std::invoke(method, weak_receiver.get(), std::forward<A>(args)...);
}

// kOnce and kWeakMethod select one of four call forms at compile time.
template <bool kOnce, bool kWeakMethod, typename Functor, typename... Bound>
class BoundCallable {
 public:
  template <typename F, typename... B>
  explicit BoundCallable(F&& functor, B&&... bound)
      : functor_(std::forward<F>(functor)), bound_(std::forward<B>(bound)...) {}

  template <typename... Unbound>
  decltype(auto) operator()(Unbound&&... unbound) {
    // One index per bound value lets Call expand the tuple in order, ahead of the run-time
    // arguments.
    return Call(std::index_sequence_for<Bound...>(), std::forward<Unbound>(unbound)...);
  }

 private:
  template <size_t... I, typename... Unbound>
  decltype(auto) Call(std::index_sequence<I...>, Unbound&&... unbound) {
    // The once forms move the functor and each bound value out, consuming the state; OnceCallback
    // nulls itself before the call, so this happens at most once.
    if constexpr (kOnce && kWeakMethod) {
      return InvokeWeakMethod(std::move(functor_), Unwrap(std::move(std::get<I>(bound_)))...,
                              std::forward<Unbound>(unbound)...);
    } else if constexpr (kOnce) {
      return InvokeFunctor(std::move(functor_), Unwrap(std::move(std::get<I>(bound_)))...,
                           std::forward<Unbound>(unbound)...);
    } else if constexpr (kWeakMethod) {
      // The repeating forms pass stored values as lvalues, so a parameter taken by value needs a
      // copyable bound type.
      return InvokeWeakMethod(functor_, Unwrap(std::get<I>(bound_))...,
                              std::forward<Unbound>(unbound)...);
    } else {
      return InvokeFunctor(functor_, Unwrap(std::get<I>(bound_))...,
                           std::forward<Unbound>(unbound)...);
    }
  }

  // The decayed functor; for a callback this is the callback object, which the once forms move
  // into its own Run.
  Functor functor_;
  // Bound values in binding order, stored decayed: a string literal is kept as const char*, and a
  // reference argument is kept as a copy.
  std::tuple<Bound...> bound_;
};

// Splits a run type into its result and parameter list so parameters can be dropped.
template <typename RunType>
struct RunTypeParts;
template <typename R, typename... A>
struct RunTypeParts<R(A...)> {
  using Result = R;
  using Params = TypeList<A...>;
};

// Example: BindRepeating(&Add, 10) with Add as int(int, int) gives Params TypeList<int, int>. One
// bound argument drops the first parameter, so the result is RepeatingCallback<int(int)>.
template <template <typename> class CallbackType, bool kOnce, typename F, typename... Args>
auto MakeBoundCallback(F&& functor, Args&&... args) {
  using Functor = std::decay_t<F>;
  using Traits = FunctorTraits<Functor>;
  using Parts = RunTypeParts<typename Traits::RunType>;
  using UnboundList = typename DropTypes<sizeof...(Args), typename Parts::Params>::Type;
  using UnboundRunType = typename MakeRunType<typename Parts::Result, UnboundList>::Type;

  // True only for a method whose first bound argument decays to a WeakPtr; the if constexpr keeps
  // tuple_element from being formed when nothing is bound.
  constexpr bool kWeakMethod = [] {
    if constexpr (Traits::kIsMethod && sizeof...(Args) > 0)
      return IsWeakPtr<std::decay_t<std::tuple_element_t<0, std::tuple<Args...>>>>::value;
    else
      return false;
  }();
  static_assert(!kWeakMethod || std::is_void_v<typename Parts::Result>,
                "a method bound to a WeakPtr must return void: its call may be skipped");
  // The receiver fills the method's first parameter, so binding a method with no arguments is
  // rejected here.
  static_assert(!(Traits::kIsMethod && sizeof...(Args) == 0), "a method needs a receiver");

  using Callable = BoundCallable<kOnce, kWeakMethod, Functor, std::decay_t<Args>...>;
  return CallbackType<UnboundRunType>::FromCallable(
      Callable(std::forward<F>(functor), std::forward<Args>(args)...));
}

}  // namespace internal

template <typename F, typename... Args>
auto BindOnce(F&& functor, Args&&... args) {
  return internal::MakeBoundCallback<OnceCallback, true>(std::forward<F>(functor),
                                                         std::forward<Args>(args)...);
}

template <typename F, typename... Args>
auto BindRepeating(F&& functor, Args&&... args) {
  static_assert(!internal::IsOnceCallback<std::decay_t<F>>::value,
                "a OnceCallback cannot be bound into a RepeatingCallback");
  return internal::MakeBoundCallback<RepeatingCallback, false>(std::forward<F>(functor),
                                                               std::forward<Args>(args)...);
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_BIND_H_
