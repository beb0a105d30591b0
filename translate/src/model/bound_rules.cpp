/*
 * Tests a bound for wholeness and builds the error that quotes its name and value.
 */
#include "model/bound_rules.hpp"

#include <cmath>
#include <string>

#include "model/refusal.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::internal {

// For an infinity the difference is NaN, which the negated >= accepts and a plain < would reject.
bool is_whole(double value) noexcept { return !(std::abs(value - std::trunc(value)) >= kEpsilon); }

ZelkModelError bound_error(std::string_view pattern, std::string_view name, double value) {
  return translation(pattern, {name, Whole{types::number_text(value)}});
}

}  // namespace zelkmodel::translate::internal
