// bound_rules.hpp: the tolerance and the bound refusals that the LP and MPS translators share.
#pragma once

#include <string_view>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::internal {

/// The tolerance of the translators' float comparisons: the double epsilon, 2^-52.
inline constexpr double kEpsilon = 2.220446049250313e-16;

/// Whether `value` lies less than `kEpsilon` from its whole part, truncated toward zero: a
/// value just short of a whole number in magnitude is not whole (1 - 2^-53 is not, though it
/// lies less than `kEpsilon` from 1). NaN and the infinities count as whole: the core judges
/// them.
[[nodiscard]] bool is_whole(double value) noexcept;

/// The `Translation` error of `pattern`, whose two places take `name` and `value`, the value
/// written by `types::append_number`.
[[nodiscard]] ZelkModelError bound_error(std::string_view pattern, std::string_view name,
                                         double value);

}  // namespace zelkmodel::translate::internal
