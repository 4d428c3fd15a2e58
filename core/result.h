/*
 * Holds either a value or an error in a variant, where index 0 is success and index 1 failure,
 * both in the general form and in the one for void. Functions return a plain value or error, which
 * converts implicitly, and callers test ok() before reading the side that is present.
 */
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.h"

namespace qlm_core {

// A value or an error of type E. Errors are values: nothing here throws.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  // An error by default (the default E): results must be default-constructible for Asio.
  Result() : data_(std::in_place_index<1>) {}
  // The side is chosen by index, so it does not depend on conversions between T and E.
  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(const E& error) : data_(std::in_place_index<1>, error) {}
  Result(E&& error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires ok(): the assert stops a debug build, and with asserts compiled out std::get throws
  // on the wrong side.
  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  // Lets a caller pass a failure on as another Result type without copying the error, as in
  // std::move(r).error().
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> data_;
};

// Success without a value.
struct Ok {
  bool operator==(const Ok&) const = default;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  // Means success, unlike the general form's default, because Ok is the variant's first
  // alternative.
  Result() = default;
  Result(Ok) {}
  Result(const E& error) : data_(std::in_place_index<1>, error) {}
  Result(E&& error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<Ok, E> data_;
};

}  // namespace qlm_core
