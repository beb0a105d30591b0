// right_side.hpp: the right side the LP and MPS writers write for a constraint.
#pragma once

#include "zelkmodel/core/constraint.hpp"

namespace zelkmodel::translate::internal {

/// The right side written for `c`: `c.rhs` less the constant of its left side, which the
/// writers leave off the left side since readers of other tools drop it there. The
/// difference is rounded to the nearest double, as `core::Constraint::create` rounds it when
/// it moves a left side's constant, so the text reads back as the constraint the library
/// makes of the same left side, comparator and right side: exact whenever the difference is
/// a double, else the double nearest to it, which no text can come closer to, or an infinity
/// past the largest double (written "inf", read back as such). Without a constant `c.rhs`
/// itself, its zero's sign kept. Precondition: the constant is finite (the writers refuse
/// another).
[[nodiscard]] inline double written_rhs(const core::Constraint& c) noexcept {
  const double constant = c.lhs.offset();
  return constant == 0.0 ? c.rhs : c.rhs - constant;
}

}  // namespace zelkmodel::translate::internal
