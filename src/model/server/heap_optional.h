#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace model::server {

// An optional value kept on the heap, with the interface of std::optional: one pointer while
// it is empty. For fields that most rows leave empty, where an inline optional of a text or a
// record would cost every row of a 100,000-row list its full size. Copies copy the value.
template <typename T>
class HeapOptional {
 public:
  using value_type = T;

  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}
  HeapOptional(const HeapOptional& other)
      : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional(const std::optional<T>& other)
      : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  HeapOptional(std::optional<T>&& other)
      : value_(other ? std::make_unique<T>(std::move(*other)) : nullptr) {}
  template <typename U = T>
  requires std::constructible_from<T, U&&> &&
      (!std::same_as<std::remove_cvref_t<U>, HeapOptional>)&&(
          !std::same_as<std::remove_cvref_t<U>,
                        std::optional<T>>)&&(!std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)
          HeapOptional(U&& value)
      : value_(std::make_unique<T>(std::forward<U>(value))) {}

  HeapOptional& operator=(const HeapOptional& other) {
    if (this != &other) *this = HeapOptional(other);
    return *this;
  }
  HeapOptional& operator=(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }

  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  void reset() { value_.reset(); }
  template <typename... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  // A copy as a std::optional, for code that keeps one.
  std::optional<T> to_optional() const {
    if (!value_) return std::nullopt;
    return *value_;
  }

  friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }
  friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const HeapOptional& a, const std::optional<T>& b) {
    if (!a.value_ || !b) return !a.value_ && !b;
    return *a.value_ == *b;
  }
  // Compared with a value, as std::optional is: equal only when present and equal.
  template <typename U>
  requires(!std::same_as<std::remove_cvref_t<U>, HeapOptional>) &&
      (!std::same_as<std::remove_cvref_t<U>, std::optional<T>>)&&(
          !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)&&requires(const T& t, const U& u) {
    { t == u } -> std::convertible_to<bool>;
  }
  friend bool operator==(const HeapOptional& a, const U& b) { return a.value_ && *a.value_ == b; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace model::server
