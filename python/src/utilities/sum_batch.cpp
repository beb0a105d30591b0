#include "utilities/sum_batch.hpp"

#include <cmath>
#include <type_traits>

namespace zelkmodel::python {
namespace {

// A part of a recorded expression: moved out of an rvalue, else copied.
template <class E, class Part>
std::remove_const_t<Part> take_or_copy(Part& part) {
  if constexpr (std::is_lvalue_reference_v<E>) {
    return part;
  } else {
    return std::move(part);
  }
}

}  // namespace

void SumBatch::add(double k) {
  // Once an offset is recorded the running sum is the result of an addition: never a
  // signalling NaN, and -0.0 only while every addition was -0.0. So a later -0.0 leaves it as
  // it is, and so does a later +0.0 once an offset other than -0.0 went in (no addition
  // gives -0.0 from anything but -0.0 and -0.0). Sums of many zero offsets (10^6 products
  // `c * x * y`) then keep one.
  if (k == 0.0 && (std::signbit(k) ? any_offset_ : plus_offset_)) return;
  offsets_.push_back(k);
  any_offset_ = true;
  plus_offset_ = plus_offset_ || !(k == 0.0 && std::signbit(k));
}

template <class E>
void SumBatch::record(E&& e) {
  add(e.offset());
  // The stores skip the zero linear entries, as the merges of a sum do.
  const std::span<const core::OneVarTerm> linear = e.linear_part().biases().terms();
  if (linear.size() == 1) {
    linear_.push_back(linear.front());  // the common temporary `c * x`, at less than a range's cost
  } else {
    linear_.insert(linear_.end(), linear.begin(), linear.end());
  }
  // The quadratic store skips zero entries alike.
  if (auto& q = e.quadratic_part()) {
    if (!first_quadratic_) {
      first_quadratic_ = take_or_copy<E>(q);
    } else {
      for (const core::TwoVarTerm& row : q->adj()) {
        for (const core::OneVarTerm& t : row.neighborhood) {
          quadratic_.push_back({row.idx, t.idx, t.bias});
        }
      }
    }
  }
  if (auto& h = e.higher_order_part()) {
    if (!first_higher_order_) {
      first_higher_order_ = take_or_copy<E>(h);
    } else {
      for (const core::HigherOrder::Entry entry : h->iter_contrib()) {
        higher_ids_.insert(higher_ids_.end(), entry.ids.begin(), entry.ids.end());
        higher_ends_.emplace_back(higher_ids_.size(), entry.bias);
      }
    }
  }
}

template void SumBatch::record(const core::Expression&);
template void SumBatch::record(core::Expression&&);

void SumBatch::append(SumBatch&& other) {
  if (empty()) {
    *this = std::move(other);
    other = SumBatch();
    return;
  }
  for (const double k : other.offsets_) add(k);
  linear_.insert(linear_.end(), other.linear_.begin(), other.linear_.end());
  // Where this batch holds a first part, the other's first part is added entry by entry, as
  // its addition to an existing part would be.
  if (other.first_quadratic_) {
    if (!first_quadratic_) {
      first_quadratic_ = std::move(other.first_quadratic_);
    } else {
      for (const core::TwoVarTerm& row : other.first_quadratic_->adj()) {
        for (const core::OneVarTerm& t : row.neighborhood) {
          quadratic_.push_back({row.idx, t.idx, t.bias});
        }
      }
    }
    quadratic_.insert(quadratic_.end(), other.quadratic_.begin(), other.quadratic_.end());
  }
  if (other.first_higher_order_) {
    if (!first_higher_order_) {
      first_higher_order_ = std::move(other.first_higher_order_);
    } else {
      for (const core::HigherOrder::Entry entry : other.first_higher_order_->iter_contrib()) {
        higher_ids_.insert(higher_ids_.end(), entry.ids.begin(), entry.ids.end());
        higher_ends_.emplace_back(higher_ids_.size(), entry.bias);
      }
    }
    const std::size_t base = higher_ids_.size();
    higher_ids_.insert(higher_ids_.end(), other.higher_ids_.begin(), other.higher_ids_.end());
    for (const auto& [end, bias] : other.higher_ends_) higher_ends_.emplace_back(base + end, bias);
  }
  other = SumBatch();
}

void SumBatch::apply_to(core::Expression& sum) {
  // offset + k and k + offset are the same float, so the order of the operands is free.
  for (const double k : offsets_) sum.add_assign(k);
  sum.linear_part().add_terms(std::move(linear_));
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
