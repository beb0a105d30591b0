/*
 * Completes optional, possibly half-given bounds for a variable type and renders bounds as text.
 * `concretize` starts from the type's defaults, lets each given side replace its default, and
 * tests wholeness for Integer alone. The two text methods print a missing limit as "Unbounded".
 */
#include "zelkmodel/core/bounds.hpp"

#include <cmath>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

Bounds defaults(Vtype vtype) {
  switch (vtype) {
    case Vtype::Binary:
    case Vtype::InvertedBinary:
      return {Bound::bounded(0.0), Bound::bounded(1.0)};
    case Vtype::Spin:
      return {Bound::bounded(-1.0), Bound::bounded(1.0)};
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return {Bound::bounded(0.0), Bound::unbounded()};
}

// NaN and the infinities are not whole; -0.0 and large whole floats are.
bool is_whole(Bound b) { return !b.is_bounded() || b.value() - std::trunc(b.value()) == 0.0; }

}  // namespace

std::string Bound::text() const {
  return bounded_ ? types::number_text(value_) : std::string("Unbounded");
}

std::string Bounds::debug() const {
  const auto side = [](Bound b) {
    return b.is_bounded() ? "Bounded(" + types::number_text(b.value()) + ")"
                          : std::string("Unbounded");
  };
  return "Bounds { lower: " + side(lower) + ", upper: " + side(upper) + " }";
}

Result<Bounds> concretize(const std::optional<LazyBounds>& lazy, Vtype vtype) {
  const Bounds d = defaults(vtype);
  if (!lazy) return d;
  // An engaged `lazy` is refused here even with neither side set; nullopt has already returned 0
  // to 1 for Binary and -1 to 1 for Spin.
  if (vtype == Vtype::Binary || vtype == Vtype::Spin) {
    return fail(ErrorKind::InvalidBounds,
                "cannot set bounds for vtype " + std::string(types::text(vtype)));
  }
  // Each side falls back on its own: for Integer, an upper of 10 without a lower gives 0 to 10.
  const Bounds b{lazy->lower.value_or(d.lower), lazy->upper.value_or(d.upper)};
  if (vtype != Vtype::Integer) return b;
  // Both sides are tested before failing, so that 0.5 and 2.5 are reported together as "lower and
  // upper".
  const bool lower_ok = is_whole(b.lower);
  const bool upper_ok = is_whole(b.upper);
  if (lower_ok && upper_ok) return b;
  const char* which = !lower_ok && !upper_ok ? "lower and upper" : !lower_ok ? "lower" : "upper";
  return fail(ErrorKind::InvalidBounds,
              std::string("Invalid ") + which + " bound for integer variable.");
}

}  // namespace zelkmodel::core
