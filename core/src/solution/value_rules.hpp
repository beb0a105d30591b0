// value_rules.hpp: which floats a column of each kind accepts, and what it stores for them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solution/element_conversion.hpp"
#include "zelkmodel/core/assignment.hpp"

namespace zelkmodel::core::internal {

/// The rule of one kind: its column's `Element` and `Stored` types, `fits(x)` when x truncated
/// toward zero is a value of the kind (Binary 0 or 1: -1 < x < 2; Spin -1 or 1: -2 < x <= -1 or 1
/// <= x < 2; Integer: x in
/// [-2^63, 2^63); Real: anything), and `store(x)`, the stored truncated value, for an x that
/// fits. NaN fits only Real. Both are branch-free so that whole columns are tested and
/// converted at memory speed; truncation never yields -0 (rows are compared by bit pattern).
template <ColKind Kind>
struct KindRule;

template <>
struct KindRule<ColKind::Binary> {
  using Element = std::uint8_t;
  using Stored = std::uint8_t;
  static bool fits(double x) noexcept { return (x > -1.0) & (x < 2.0); }
  static Stored store(double x) noexcept { return x >= 1.0 ? 1 : 0; }
};

template <>
struct KindRule<ColKind::Spin> {
  using Element = std::int8_t;
  using Stored = std::int8_t;
  static bool fits(double x) noexcept {
    return ((x > -2.0) & (x <= -1.0)) | ((x >= 1.0) & (x < 2.0));
  }
  static Stored store(double x) noexcept { return x < 0.0 ? -1 : 1; }
};

template <>
struct KindRule<ColKind::Integer> {
  using Element = std::int64_t;
  using Stored = double;
  static bool fits(double x) noexcept { return (x >= -kTwo63) & (x < kTwo63); }
  static Stored store(double x) noexcept {
    return fits(x) ? static_cast<double>(static_cast<std::int64_t>(x)) : 0.0;
  }
};

template <>
struct KindRule<ColKind::Real> {
  using Element = double;
  using Stored = double;
  static bool fits(double) noexcept { return true; }
  static Stored store(double x) noexcept { return x; }
};

/// Calls `f(KindRule<kind>{})`.
template <class F>
decltype(auto) with_rule(ColKind kind, F&& f) {
  switch (kind) {
    case ColKind::Binary:
      return f(KindRule<ColKind::Binary>{});
    case ColKind::Spin:
      return f(KindRule<ColKind::Spin>{});
    case ColKind::Integer:
      return f(KindRule<ColKind::Integer>{});
    case ColKind::Real:
      break;
  }
  return f(KindRule<ColKind::Real>{});
}

/// Whether every value fits the rule. One pass, no early exit, so the loop vectorises.
template <class Rule>
bool all_fit(std::span<const double> values) noexcept {
  bool ok = true;
  for (const double x : values) ok &= Rule::fits(x);
  return ok;
}

/// The stored values of `values`, or nullopt when one does not fit.
template <class Rule>
std::optional<std::vector<typename Rule::Stored>> stored_values(std::span<const double> values) {
  if (!all_fit<Rule>(values)) return std::nullopt;
  std::vector<typename Rule::Stored> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = Rule::store(values[i]);
  return out;
}

}  // namespace zelkmodel::core::internal
