// max_bias.hpp: the cache element of the maximum-bias analysis.
#pragma once

namespace zelkmodel::transform {

/// The largest absolute coefficient of an objective's terms (0.0 without terms).
struct MaxBias {
  double val = 0.0;
};

}  // namespace zelkmodel::transform
