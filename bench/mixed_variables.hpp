// mixed_variables.hpp: the variables of the benchmark models.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::bench {

/// Adds variables "v0" to "v{n - 1}" to `m`: binary, integer in [0, 10] and real in
/// [-1, 1], in turn.
inline void add_mixed_variables(core::Model& m, std::size_t n) {
  using core::Bound;
  using core::LazyBounds;
  using core::Vtype;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = "v" + std::to_string(k);
    if (k % 3 == 0) (void)m.add_var(name, Vtype::Binary, std::nullopt);
    if (k % 3 == 1) {
      (void)m.add_var(name, Vtype::Integer, LazyBounds{Bound::bounded(0), Bound::bounded(10)});
    }
    if (k % 3 == 2) {
      (void)m.add_var(name, Vtype::Real, LazyBounds{Bound::bounded(-1), Bound::bounded(1)});
    }
  }
}

}  // namespace zelkmodel::bench
