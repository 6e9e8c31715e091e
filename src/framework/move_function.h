// A move-only callable wrapper (the standard one arrives with C++23; we build as C++20).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Left undefined, so a signature that is not a function type fails to compile.
template <class Signature>
class MoveFunction;

template <class R, class... Args>
class MoveFunction<R(Args...)> {
 public:
  MoveFunction() = default;
  MoveFunction(std::nullptr_t) {}
  // Excluding MoveFunction itself keeps moves on the move constructor instead of wrapping one
  // wrapper in another. Invocability is tested on an lvalue because Call invokes the stored
  // object.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MoveFunction> &&
                                              std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  MoveFunction(F&& f) : callable_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f))) {}

  MoveFunction(MoveFunction&&) noexcept = default;
  MoveFunction& operator=(MoveFunction&&) noexcept = default;
  MoveFunction(const MoveFunction&) = delete;
  MoveFunction& operator=(const MoveFunction&) = delete;

  // Needs a non-empty wrapper, as nothing is checked here; a default-constructed or moved-from one
  // is empty.
  R operator()(Args... args) { return callable_->Call(std::forward<Args>(args)...); }
  explicit operator bool() const { return callable_ != nullptr; }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual R Call(Args... args) = 0;
  };
  template <class F>
  struct Holder final : Callable {
    explicit Holder(F&& f) : f(std::move(f)) {}
    // Instantiated only when an lvalue is wrapped, so move-only callables still compile through
    // the constructor above.
    explicit Holder(const F& f) : f(f) {}
    R Call(Args... args) override { return std::invoke(f, std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<Callable> callable_;
};
