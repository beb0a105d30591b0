// optional_box.hpp: an optional value behind one pointer, for the parts of an expression
// that most expressions lack.
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <utility>

namespace zelkmodel::core {

/// The interface of `std::optional<T>` that the expression parts use, in one word: absent is
/// a null pointer, present a heap `T`. Copies copy the value.
template <class T>
class OptionalBox {
 public:
  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  OptionalBox(T value)                     // NOLINT(google-explicit-constructor)
      : p_(std::make_unique<T>(std::move(value))) {}
  OptionalBox(std::optional<T> value) {  // NOLINT(google-explicit-constructor)
    if (value) p_ = std::make_unique<T>(std::move(*value));
  }
  OptionalBox(const OptionalBox& other) : p_(other ? std::make_unique<T>(*other) : nullptr) {}
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this != &other) *this = OptionalBox(other);
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  OptionalBox& operator=(T value) {
    if (p_) {
      *p_ = std::move(value);
    } else {
      p_ = std::make_unique<T>(std::move(value));
    }
    return *this;
  }
  OptionalBox& operator=(std::optional<T> value) {
    if (value) return *this = std::move(*value);
    return *this = std::nullopt;
  }
  /// The value moved out into a `std::optional`; this box keeps a moved-from value.
  operator std::optional<T>() && {  // NOLINT(google-explicit-constructor)
    return p_ ? std::optional<T>(std::move(*p_)) : std::nullopt;
  }

  [[nodiscard]] bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] T& operator*() noexcept {
    assert(p_);
    return *p_;
  }
  [[nodiscard]] const T& operator*() const noexcept {
    assert(p_);
    return *p_;
  }
  [[nodiscard]] T* operator->() noexcept { return &**this; }
  [[nodiscard]] const T* operator->() const noexcept { return &**this; }
  [[nodiscard]] T& value() noexcept { return **this; }
  [[nodiscard]] const T& value() const noexcept { return **this; }
  template <class... Args>
  T& emplace(Args&&... args) {
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }
  void reset() noexcept { p_.reset(); }

  /// Both absent, or both present and equal.
  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) noexcept { return !a; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace zelkmodel::core
