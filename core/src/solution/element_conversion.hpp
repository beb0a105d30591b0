// element_conversion.hpp: how a stored float reads as the element type of its column kind.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "zelkmodel/core/col_element.hpp"

namespace zelkmodel::core::internal {

inline constexpr double kTwo63 = 9223372036854775808.0;

/// Saturating: u8 and i8 clamp to their range before truncating toward zero; i64
/// truncates, giving its extremes at and beyond +-2^63; NaN gives 0 for every integer type.
/// For every value a column can hold this is also the exact (validating) reading.
template <ColElementType T>
T to_element(double x) noexcept {
  if constexpr (std::same_as<T, double>) {
    return x;
  } else {
    if (std::isnan(x)) return 0;
    if constexpr (std::same_as<T, std::int64_t>) {
      if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
      if (x < -kTwo63) return std::numeric_limits<std::int64_t>::min();
      return static_cast<T>(x);
    } else {
      constexpr double lo = std::numeric_limits<T>::min();
      constexpr double hi = std::numeric_limits<T>::max();
      return static_cast<T>(std::clamp(x, lo, hi));
    }
  }
}

}  // namespace zelkmodel::core::internal
