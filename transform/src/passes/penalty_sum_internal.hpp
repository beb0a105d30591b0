// penalty_sum_internal.hpp: adding many expressions into an objective, touching per
// addition only the entries and quadratic rows the addend holds.
#pragma once

#include <optional>
#include <vector>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::transform::internal {

/// The objective taken apart into stores indexed by variable id, so that each `add` costs
/// the size of the addend and of the quadratic rows it meets, not of the whole objective.
/// A series of `add` calls followed by `finish` leaves exactly the expression that
/// `core::Expression::add_assign` of each addend in turn would: the same entries (zero
/// entries, empty rows and part presence included) and, per coefficient, the same floats
/// summed in the same order.
class PenaltySum {
 public:
  /// Takes `objective` over. O(its entries + largest id held).
  explicit PenaltySum(core::Expression objective);

  /// Adds `addend` as `core::Expression::add_assign` would. Fails, changing nothing, with
  /// `DifferentEnvironments` when `addend` belongs to another environment.
  [[nodiscard]] Status add(core::Expression&& addend);

  /// The objective with every addition in it.
  [[nodiscard]] core::Expression finish() &&;

 private:
  void grow(std::size_t num_ids);

  core::Expression shell_;  // environment, offset and higher-order part
  std::vector<double> linear_;
  std::vector<char> has_linear_;
  std::vector<core::Neighborhood> rows_;
  std::vector<char> has_row_;
  bool has_quadratic_ = false;
};

}  // namespace zelkmodel::transform::internal
