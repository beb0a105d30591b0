#include "utilities/sum_batch.hpp"

namespace zelkmodel::python {

void SumBatch::add(double offset, std::span<const core::OneVarTerm> linear) {
  offsets_.push_back(offset);
  // The stores skip the zero linear entries, as the merges of a sum do.
  linear_.insert(linear_.end(), linear.begin(), linear.end());
}

void SumBatch::add(const core::Expression& e) {
  add(e.offset(), e.linear_part().biases().terms());
  // The quadratic store skips zero entries alike.
  if (const auto& q = e.quadratic_part()) {
    if (!first_quadratic_) {
      first_quadratic_ = *q;
    } else {
      for (const core::TwoVarTerm& row : q->adj()) {
        for (const core::OneVarTerm& t : row.neighborhood) {
          quadratic_.push_back({row.idx, t.idx, t.bias});
        }
      }
    }
  }
  if (const auto& h = e.higher_order_part()) {
    if (!first_higher_order_) {
      first_higher_order_ = *h;
    } else {
      for (const core::HigherOrder::Entry entry : h->iter_contrib()) {
        higher_ids_.insert(higher_ids_.end(), entry.ids.begin(), entry.ids.end());
        higher_ends_.emplace_back(higher_ids_.size(), entry.bias);
      }
    }
  }
}

void SumBatch::apply_to(core::Expression& sum) {
  // offset + k and k + offset are the same float, so the order of the operands is free.
  for (const double k : offsets_) sum.add_assign(k);
  sum.linear_part().add_terms(linear_);
  if (first_quadratic_) {
    auto& q = sum.quadratic_part();
    if (q) {
      *q += *first_quadratic_;
    } else {
      q = std::move(first_quadratic_);
    }
    for (const PairTerm& t : quadratic_) q->add(t.row, t.column, t.bias);
  }
  if (first_higher_order_) {
    auto& h = sum.higher_order_part();
    if (h) {
      *h += *first_higher_order_;
    } else {
      h = std::move(first_higher_order_);
    }
    std::size_t start = 0;
    for (const auto& [end, bias] : higher_ends_) {
      h->add(std::span<const core::VarId>(higher_ids_).subspan(start, end - start), bias);
      start = end;
    }
  }
  *this = SumBatch();
}

bool SumBatch::empty() const noexcept {
  return offsets_.empty() && linear_.empty() && !first_quadratic_ && !first_higher_order_;
}

}  // namespace zelkmodel::python
