// bounds.hpp: the bounds of a variable, concrete and as a caller gave them.
#pragma once

#include <optional>
#include <string>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/vtype.hpp"

namespace zelkmodel::core {

using types::Vtype;

/// A bound value: a number, or unbounded. Equal when both are unbounded, or both bounded
/// with numbers that compare equal (so a NaN bound equals nothing, itself included).
class Bound {
 public:
  /// Unbounded.
  constexpr Bound() = default;
  /// Bounded by `value`.
  static constexpr Bound bounded(double value) { return Bound(value); }
  static constexpr Bound unbounded() { return Bound(); }

  [[nodiscard]] constexpr bool is_bounded() const { return bounded_; }
  /// The number; 0.0 for an unbounded side.
  [[nodiscard]] constexpr double value() const { return value_; }

  friend constexpr bool operator==(Bound a, Bound b) {
    return a.bounded_ == b.bounded_ && (!a.bounded_ || a.value_ == b.value_);
  }

  /// "Unbounded", or the number in the shared number text.
  [[nodiscard]] std::string text() const;

 private:
  constexpr explicit Bound(double value) : value_(value), bounded_(true) {}
  double value_ = 0.0;
  bool bounded_ = false;
};

/// The concrete bounds stored with every variable.
struct Bounds {
  Bound lower;
  Bound upper;
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
  /// `Bounds { lower: ..., upper: ... }`.
  [[nodiscard]] std::string debug() const;
  /// Whether `value` lies within: >= a bounded lower side and <= a bounded upper side (an
  /// unbounded side always passes, so NaN lies only within bounds unbounded on both sides).
  [[nodiscard]] bool contains(double value) const {
    return (!lower.is_bounded() || value >= lower.value()) &&
           (!upper.is_bounded() || value <= upper.value());
  }
};

/// Bounds as a caller gave them; a missing side takes the type's default.
struct LazyBounds {
  std::optional<Bound> lower = std::nullopt;
  std::optional<Bound> upper = std::nullopt;
};

/// Completes `lazy` for `vtype`. Absent `lazy`: the type's defaults (Binary and
/// InvertedBinary [0, 1], Spin [-1, 1], Integer and Real [0, Unbounded)). Present `lazy`:
/// refused for Binary and Spin ("cannot set bounds for vtype {}"); for the others each
/// side from `lazy` or its default; Integer sides must be whole ("Invalid {} bound for
/// integer variable."). Fails only with `InvalidBounds`.
[[nodiscard]] Result<Bounds> concretize(const std::optional<LazyBounds>& lazy, Vtype vtype);

}  // namespace zelkmodel::core
