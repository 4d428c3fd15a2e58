/*
 * Hides a callable of any type behind a virtual call, held by a unique_ptr, so the wrapper can be
 * moved but not copied and accepts callables that cannot be copied either.
 */
#pragma once

#include <memory>
#include <utility>

namespace qlm_core::runtime {

// A move-only std::function: completion handlers of Asio are move-only.
template <typename Sig>
class UniqueFunction;

template <typename R, typename... A>
class UniqueFunction<R(A...)> {
 public:
  UniqueFunction() = default;
  template <typename F>
  UniqueFunction(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}

  explicit operator bool() const { return static_cast<bool>(impl_); }
  // Needs a callable inside: a default-constructed or moved-from wrapper has none, which operator
  // bool tells.
  R operator()(A... args) { return impl_->call(std::forward<A>(args)...); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... args) = 0;
  };
  template <typename F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call(A... args) override { return fn(std::forward<A>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace qlm_core::runtime
