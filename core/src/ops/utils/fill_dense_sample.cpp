#include "ops/utils/twin_link.hpp"
#include "zelkmodel/core/ops/utils.hpp"

namespace zelkmodel::core::ops::utils {

// Sized by the largest stored id, not by the next id: a restored environment may carry any
// next id, and positions past the last variable are never read.
Status fill_dense_sample(const Environment& env, const TryIndex& sample,
                         std::vector<double>& dense) {
  const std::span<const VarId> ids = env.ids();
  const std::span<const Variable> records = env.records();
  if (!ids.empty() && dense.size() <= ids.back()) dense.resize(std::size_t{ids.back()} + 1, 0.0);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const Variable& v = records[k];
    if (v.vtype != Vtype::InvertedBinary) {
      const Result<double> value = sample.try_index(v.name.view());
      if (!value) return std::unexpected(value.error());
      dense[ids[k]] = *value;
      continue;
    }
    const Result<const Variable*> binary = linked_variable(env, v);
    if (!binary) return std::unexpected(binary.error());
    const Result<double> value = sample.try_index((*binary)->name.view());
    if (!value) return std::unexpected(value.error());
    dense[ids[k]] = 1.0 - *value;
  }
  return {};
}

}  // namespace zelkmodel::core::ops::utils
