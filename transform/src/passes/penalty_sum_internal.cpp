/*
 * Spreads an objective over arrays indexed by variable id, merges further expressions into them
 * and puts one expression back together at the end. The constructor moves the linear entries and
 * quadratic rows out of shell_, add works on the arrays, and finish writes them back by ascending
 * id. Offset and higher-order part stay in shell_ throughout. A flag per id tells a stored entry
 * from an unused slot, since a stored 0.0 or an empty row counts as an entry too.
 */
#include "passes/penalty_sum_internal.hpp"

#include <algorithm>
#include <utility>

namespace zelkmodel::transform::internal {

PenaltySum::PenaltySum(core::Expression objective) : shell_(std::move(objective)) {
  const core::Linear linear = std::move(shell_.linear_part());
  shell_.linear_part() = core::Linear();
  for (const core::OneVarTerm& t : linear) {
    grow(std::size_t{t.idx} + 1);
    linear_[t.idx] = t.bias;
    has_linear_[t.idx] = 1;
  }
  std::optional<core::Quadratic> quadratic = std::move(shell_.quadratic_part());
  // An optional stays engaged after being moved from, so only the reset leaves shell_ without a
  // quadratic part.
  shell_.quadratic_part().reset();
  if (!quadratic) return;
  has_quadratic_ = true;
  std::vector<core::VarId> ids;
  // The ids are gathered first because index_mut gives changing access to the store that adj()
  // walks.
  for (const core::TwoVarTerm& row : quadratic->adj()) ids.push_back(row.idx);
  for (const core::VarId id : ids) {
    grow(std::size_t{id} + 1);
    rows_[id] = std::move(quadratic->index_mut(id));
    has_row_[id] = 1;
  }
}

void PenaltySum::grow(std::size_t num_ids) {
  if (num_ids <= linear_.size()) return;
  // At least doubling keeps growth cheap for ascending ids: with 8 slots, a request for 9 gives 16
  // and one for 40 gives 40. The four arrays are resized together, so the size of linear_ bounds
  // them all.
  const std::size_t size = std::max(num_ids, 2 * linear_.size());
  linear_.resize(size, 0.0);
  has_linear_.resize(size, 0);
  rows_.resize(size);
  has_row_.resize(size, 0);
}

Status PenaltySum::add(core::Expression&& addend) {
  if (addend.env_id() != shell_.env_id()) return fail(ErrorKind::DifferentEnvironments);
  shell_.set_offset(addend.offset() + shell_.offset());
  // Zero entries of the addend create nothing, as in the merges of the stores.
  for (const core::OneVarTerm& t : addend.linear_part()) {
    if (t.bias == 0.0) continue;
    grow(std::size_t{t.idx} + 1);
    if (has_linear_[t.idx]) {
      linear_[t.idx] = linear_[t.idx] + t.bias;
    } else {
      linear_[t.idx] = t.bias;
      has_linear_[t.idx] = 1;
    }
  }
  if (auto& quadratic = addend.quadratic_part()) {
    std::vector<core::VarId> ids;
    for (const core::TwoVarTerm& row : quadratic->adj()) ids.push_back(row.idx);
    if (!has_quadratic_) {
      // A part the objective lacks is taken over whole, zero entries and empty rows included.
      has_quadratic_ = true;
      for (const core::VarId id : ids) {
        grow(std::size_t{id} + 1);
        rows_[id] = std::move(quadratic->index_mut(id));
        has_row_[id] = 1;
      }
    } else {
      for (const core::TwoVarTerm& row : quadratic->adj()) {
        grow(std::size_t{row.idx} + 1);
        // Without this skip, a zero row the objective lacks would be flagged and reappear in
        // finish.
        if (!has_row_[row.idx] && row.neighborhood.is_zero()) continue;
        has_row_[row.idx] = 1;
        rows_[row.idx] += row.neighborhood;
      }
    }
  }
  if (auto& higher = addend.higher_order_part()) {
    if (shell_.higher_order_part()) {
      *shell_.higher_order_part() += *higher;
    } else {
      shell_.higher_order_part() = std::move(higher);
    }
  }
  return {};
}

core::Expression PenaltySum::finish() && {
  core::Linear linear;
  for (std::size_t id = 0; id < linear_.size(); ++id) {
    // The loop runs by ascending id, so entries are appended already sorted.
    if (has_linear_[id]) linear.biases().push_back(static_cast<core::VarId>(id), linear_[id]);
  }
  shell_.linear_part() = std::move(linear);
  // The flag alone decides: a quadratic part without any rows comes back as an engaged, empty
  // part.
  if (has_quadratic_) {
    core::Quadratic quadratic;
    for (std::size_t id = 0; id < rows_.size(); ++id) {
      if (has_row_[id]) quadratic.index_mut(static_cast<core::VarId>(id)) = std::move(rows_[id]);
    }
    shell_.quadratic_part() = std::move(quadratic);
  }
  return std::move(shell_);
}

}  // namespace zelkmodel::transform::internal
