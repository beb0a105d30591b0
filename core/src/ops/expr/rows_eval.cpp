#include "ops/expr/rows_eval.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

namespace zelkmodel::core::internal {
namespace {

constexpr std::uint32_t kNoSlot = UINT32_MAX;

// One block of rows term by term. `Rows` is a compile-time constant for whole blocks, so the
// loops have fixed trip counts and the compiler turns them into vector code even at -O2;
// each row still sees exactly the operations of the dense evaluation, in the same order.
// The sums and products are kept in arrays of its own, which no column can alias (so the
// loops need no overlap tests), and copied to `out` at the end.
template <class Plan, class Rows>
void run_block(const Plan& p, std::span<const double* const> at, Rows rows, double* out) {
  const std::size_t n = rows;
  std::array<double, RowsEvaluator::kBlockRows> acc;
  std::array<double, RowsEvaluator::kBlockRows> t;
  std::fill_n(acc.begin(), n, p.offset);
  for (const auto& [s, bias] : p.linear) {
    const double* x = at[s];
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + bias * x[i];
  }
  // Four terms a pass keep the running sum in a register; it still adds them one by one.
  const auto& quadratic = p.quadratic;
  std::size_t k = 0;
  for (; k + 4 <= quadratic.size(); k += 4) {
    const auto& q0 = quadratic[k];
    const auto& q1 = quadratic[k + 1];
    const auto& q2 = quadratic[k + 2];
    const auto& q3 = quadratic[k + 3];
    const double* x0 = at[q0.row];
    const double* y0 = at[q0.column];
    const double* x1 = at[q1.row];
    const double* y1 = at[q1.column];
    const double* x2 = at[q2.row];
    const double* y2 = at[q2.column];
    const double* x3 = at[q3.row];
    const double* y3 = at[q3.column];
    for (std::size_t i = 0; i < n; ++i) {
      double a = acc[i];
      a = a + (x0[i] * y0[i]) * q0.bias;
      a = a + (x1[i] * y1[i]) * q1.bias;
      a = a + (x2[i] * y2[i]) * q2.bias;
      a = a + (x3[i] * y3[i]) * q3.bias;
      acc[i] = a;
    }
  }
  for (; k < quadratic.size(); ++k) {
    const double* x = at[quadratic[k].row];
    const double* y = at[quadratic[k].column];
    const double bias = quadratic[k].bias;
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + (x[i] * y[i]) * bias;
  }
  std::size_t from = 0;
  for (std::size_t h = 0; h < p.higher_bias.size(); ++h) {
    std::fill_n(t.begin(), n, p.higher_bias[h]);
    for (; from < p.higher_ends[h]; ++from) {
      const double* x = at[p.higher_slots[from]];
      for (std::size_t i = 0; i < n; ++i) t[i] = t[i] * x[i];
    }
    for (std::size_t i = 0; i < n; ++i) acc[i] = acc[i] + t[i];
  }
  std::copy_n(acc.begin(), n, out);
}

}  // namespace

RowsEvaluator::RowsEvaluator(std::span<const Expression* const> exprs,
                             const std::function<VarColumn(VarId)>& column_of) {
  std::vector<std::uint32_t> slot_of;  // by id
  const auto slot = [&](VarId id) {
    if (id >= slot_of.size()) slot_of.resize(std::size_t{id} + 1, kNoSlot);
    if (slot_of[id] == kNoSlot) {
      slot_of[id] = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(column_of(id));
    }
    return slot_of[id];
  };
  plans_.reserve(exprs.size());
  for (const Expression* e : exprs) {
    Plan& p = plans_.emplace_back();
    p.offset = e->offset();
    for (const OneVarTerm& t : e->linear_part()) p.linear.emplace_back(slot(t.idx), t.bias);
    if (e->quadratic_part()) {
      for (const TwoVarTerm& row : e->quadratic_part()->adj()) {
        for (const OneVarTerm& t : row.neighborhood) {
          p.quadratic.push_back({slot(row.idx), slot(t.idx), t.bias});
        }
      }
    }
    if (e->higher_order_part()) {
      for (const HigherOrder::Entry h : e->higher_order_part()->iter_contrib()) {
        for (const VarId id : h.ids) p.higher_slots.push_back(slot(id));
        p.higher_ends.push_back(p.higher_slots.size());
        p.higher_bias.push_back(h.bias);
      }
    }
  }
}

// Float columns read in place; byte columns and twins are converted into the block.
void RowsEvaluator::fill_block(std::size_t start, std::size_t n, std::vector<double>& block,
                               std::vector<const double*>& at) const {
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    const VarColumn& v = slots_[s];
    double* to = block.data() + s * kBlockRows;
    const double* direct = v.column->visit_stored([start]<class T>(std::span<const T> stored) {
      if constexpr (std::is_same_v<T, double>) {
        return stored.data() + start;
      } else {
        return static_cast<const double*>(nullptr);
      }
    });
    if (direct != nullptr && !v.inverted) {
      at[s] = direct;
      continue;
    }
    v.column->read(start, n, to);
    if (v.inverted) {
      for (std::size_t i = 0; i < n; ++i) to[i] = 1.0 - to[i];
    }
    at[s] = to;
  }
}

bool RowsEvaluator::run(std::size_t rows, const Sink& sink) const {
  std::vector<double> block(slots_.size() * kBlockRows);
  std::vector<const double*> at(slots_.size());
  std::array<double, kBlockRows> values;
  CancelPoll poll;
  for (std::size_t start = 0; start < rows; start += kBlockRows) {
    const std::size_t n = std::min(kBlockRows, rows - start);
    if (poll.cancelled(slots_.size())) return false;
    fill_block(start, n, block, at);
    for (std::size_t k = 0; k < plans_.size(); ++k) {
      const Plan& p = plans_[k];
      if (poll.cancelled(1 + p.linear.size() + p.quadratic.size() + p.higher_slots.size())) {
        return false;
      }
      if (n == kBlockRows) {
        run_block(plans_[k], at, std::integral_constant<std::size_t, kBlockRows>(), values.data());
      } else {
        run_block(plans_[k], at, n, values.data());
      }
      sink(k, start, std::span<const double>(values.data(), n));
    }
  }
  return true;
}

}  // namespace zelkmodel::core::internal
