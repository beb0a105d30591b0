// seconds.hpp: a run time as the seconds the texts show.
#pragma once

#include "zelkmodel/core/timing.hpp"

namespace zelkmodel::io::sol {

/// Whole seconds plus the nanoseconds divided by 1e9 (not the total nanoseconds divided by
/// 1e9 at once, which can round differently).
[[nodiscard]] inline double seconds(core::Duration d) noexcept {
  return static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9;
}

}  // namespace zelkmodel::io::sol
