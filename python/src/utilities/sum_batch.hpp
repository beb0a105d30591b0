// sum_batch.hpp: the terms of many summands gathered in order and added to an expression in
// one go, as `quicksum` adds its items.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::python {

/// Summands (numbers, variables, expressions) recorded in order; `apply_to` adds them all to
/// a sum with exactly the result of adding them one at a time with `Expression::add_assign`:
/// offsets summed in order, linear and quadratic entries handed to the stores in order (which
/// skip 0.0 and sum each coefficient in arrival order), the first quadratic and
/// higher-order parts applied whole (copied where the sum lacks the part, zeros and empty
/// rows included), later higher-order entries added zeros included. The caller makes the
/// environment and living checks before recording a summand.
class SumBatch {
 public:
  /// Records the number `k`.
  void add(double k);
  /// Records the variable `id` with coefficient 1.0.
  void add(core::VarId id) { linear_.push_back({id, 1.0}); }
  /// Records the terms of `e` (copied; `e` is not kept). O(terms of e).
  void add(const core::Expression& e) { record(e); }
  /// As above, a part recorded whole taken over instead of copied; `e` is left moved-from.
  void add(core::Expression&& e) { record(std::move(e)); }
  /// Records everything `other` recorded, after what this batch holds; `other` is left
  /// empty. O(terms of other).
  void append(SumBatch&& other);
  /// Adds everything recorded to `sum` and empties the batch. O(m + n) for m recorded terms
  /// and n terms of `sum`.
  void apply_to(core::Expression& sum);
  /// Whether nothing is recorded.
  [[nodiscard]] bool empty() const noexcept;

 private:
  struct PairTerm {
    core::VarId row;
    core::VarId column;
    double bias;
  };

  template <class E>
  void record(E&& e);

  // Offsets that cannot change the sum are left out (see `add(double)`).
  std::vector<double> offsets_;
  bool any_offset_ = false;   // an offset is recorded
  bool plus_offset_ = false;  // an offset other than -0.0 is recorded
  std::vector<core::OneVarTerm> linear_;
  core::OptionalBox<core::Quadratic> first_quadratic_;
  std::vector<PairTerm> quadratic_;
  core::OptionalBox<core::HigherOrder> first_higher_order_;
  std::vector<core::VarId> higher_ids_;                      // every later entry's ids
  std::vector<std::pair<std::size_t, double>> higher_ends_;  // where its ids end, its bias
};

}  // namespace zelkmodel::python
