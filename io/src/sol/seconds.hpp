// seconds.hpp: a run time as the seconds the texts show.
#pragma once

#include <chrono>

namespace zelkmodel::io::sol {

/// Whole seconds plus the remaining nanoseconds divided by 1e9 (not the nanoseconds divided
/// by 1e9 at once, which can round differently). `d` is not negative.
[[nodiscard]] inline double seconds(std::chrono::nanoseconds d) noexcept {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}

}  // namespace zelkmodel::io::sol
