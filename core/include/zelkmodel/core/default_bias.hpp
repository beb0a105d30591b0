// default_bias.hpp: the coefficient of a term that is not stored.
#pragma once

namespace zelkmodel::core {

/// What every lookup of the term stores and expressions returns for an absent term, so
/// absent and 0.0 read the same.
inline constexpr double kDefaultBias = 0.0;

}  // namespace zelkmodel::core
