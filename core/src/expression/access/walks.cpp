/*
 * Walks an expression lazily, part by part: linear, quadratic, higher-order. The term walk yields
 * nonzero terms and ends with the offset. The variable walk is a chain: StoredIds lists each
 * stored id with repeats, FirstIds drops the repeats, and VarWalk keeps the ids of living
 * variables that are not inverted twins. The iterators hold a phase and cursors into the
 * expression, so it must outlive them and stay unchanged meanwhile.
 */
#include <algorithm>
#include <ranges>

#include "zelkmodel/core/expression.hpp"

namespace zelkmodel::core {

static_assert(std::ranges::input_range<TermWalk>);
static_assert(std::ranges::input_range<VarWalk>);
static_assert(std::forward_iterator<HigherOrder::const_iterator>);

bool TermWalk::iterator::next_linear(const Expression& e) {
  const std::span<const OneVarTerm> terms = e.linear_part().biases().terms();
  while (outer_ < terms.size()) {
    // The cursor steps past the term before it is returned, so the next call resumes behind it.
    const OneVarTerm& t = terms[outer_++];
    if (t.bias == 0.0) continue;
    term_ = ExprTerm();
    term_.pair_[0] = t.idx;
    term_.size_ = 1;
    term_.bias_ = t.bias;
    return true;
  }
  return false;
}

bool TermWalk::iterator::next_quadratic(const Expression& e) {
  const std::span<const TwoVarTerm> rows =
      e.quadratic_part() ? e.quadratic_part()->adj() : std::span<const TwoVarTerm>();
  // outer_ stays on the row while its columns last; inner_ restarts at 0 for each new row.
  for (; outer_ < rows.size(); ++outer_, inner_ = 0) {
    const std::span<const OneVarTerm> cols = rows[outer_].neighborhood.terms();
    while (inner_ < cols.size()) {
      const OneVarTerm& t = cols[inner_++];
      if (t.bias == 0.0) continue;
      term_ = ExprTerm();
      term_.pair_ = {rows[outer_].idx, t.idx};
      term_.size_ = 2;
      term_.bias_ = t.bias;
      return true;
    }
  }
  return false;
}

bool TermWalk::iterator::next_higher_order(const Expression& e) {
  const std::size_t n = e.higher_order_part() ? e.higher_order_part()->size() : 0;
  while (outer_ < n) {
    const HigherOrder::Entry entry = e.higher_order_part()->entry(outer_++);
    if (entry.bias == 0.0) continue;
    term_ = ExprTerm();
    // The term keeps a pointer to the entry's ids and not a copy, so it is valid only while the
    // expression's storage is.
    term_.data_ = entry.ids.data();
    term_.size_ = entry.ids.size();
    term_.bias_ = entry.bias;
    return true;
  }
  return false;
}

// Tries the current phase and falls through to the next once it has nothing left, so one call may
// cross several empty parts.
void TermWalk::iterator::advance() {
  const Expression& e = *expr_;
  for (;;) {
    switch (phase_) {
      case Phase::Linear:
        if (next_linear(e)) return;
        phase_ = Phase::Quadratic;
        // The phases share outer_, so it must restart at 0 or the next part would lose its first
        // rows.
        outer_ = 0;
        break;
      case Phase::Quadratic:
        if (next_quadratic(e)) return;
        phase_ = Phase::HigherOrder;
        outer_ = 0;
        break;
      case Phase::HigherOrder:
        if (next_higher_order(e)) return;
        phase_ = Phase::Offset;
        break;
      case Phase::Offset:
        // Set before the return, so the call after the offset term ends the walk. AfterOffset
        // stands for an iterator still on that term, which Done would make look like the end.
        phase_ = Phase::AfterOffset;
        if (e.offset() != 0.0) {
          // The offset is a term of size 0, without ids.
          term_ = ExprTerm();
          term_.bias_ = e.offset();
          return;
        }
        break;
      case Phase::AfterOffset:
        phase_ = Phase::Done;
        return;
      case Phase::Done:
        return;
    }
  }
}

namespace internal {

// Zero biases are not skipped here, unlike in the term walk. A row 1 with columns 2 and 3 yields
// 1, 2, 3; a following row 2 with column 3 yields 2 and 3 again.
std::optional<VarId> StoredIds::next() {
  const Expression& e = *expr_;
  for (;;) {
    switch (phase_) {
      case Phase::Linear: {
        const std::span<const OneVarTerm> terms = e.linear_part().biases().terms();
        if (outer_ < terms.size()) return terms[outer_++].idx;
        phase_ = Phase::Quadratic;
        outer_ = 0;
        break;
      }
      case Phase::Quadratic: {
        const std::span<const TwoVarTerm> rows =
            e.quadratic_part() ? e.quadratic_part()->adj() : std::span<const TwoVarTerm>();
        for (; outer_ < rows.size(); ++outer_, inner_ = 0, row_passed_ = false) {
          const std::span<const OneVarTerm> cols = rows[outer_].neighborhood.terms();
          if (inner_ >= cols.size()) continue;
          // A row with entries yields its id, then its column ids.
          if (!row_passed_) {
            row_passed_ = true;
            return rows[outer_].idx;
          }
          return cols[inner_++].idx;
        }
        phase_ = Phase::HigherOrder;
        outer_ = 0;
        inner_ = 0;
        break;
      }
      case Phase::HigherOrder: {
        const std::size_t n = e.higher_order_part() ? e.higher_order_part()->size() : 0;
        for (; outer_ < n; ++outer_, inner_ = 0) {
          // outer_ moves on only when the entry's ids are used up, since each call returns just
          // one of them.
          const std::span<const VarId> ids = e.higher_order_part()->entry(outer_).ids;
          if (inner_ < ids.size()) return ids[inner_++];
        }
        phase_ = Phase::Done;
        break;
      }
      case Phase::Done:
        return std::nullopt;
    }
  }
}

std::optional<VarId> FirstIds::next() {
  while (const std::optional<VarId> id = ids_.next()) {
    // Linear ids are unique; later ones pass unless the linear store or an earlier entry
    // already had them.
    if (ids_.in_linear()) return id;
    // Linear ids are never put into seen_; this lookup in the linear store covers them and keeps
    // the set small.
    if (expr_->linear_part().biases().find(*id).found) continue;
    if (seen_.insert(*id).second) return id;
  }
  return std::nullopt;
}

}  // namespace internal

VarWalk::iterator::iterator(const Expression& expr) : expr_(&expr), ids_(expr) { advance(); }

// An empty current_ after the loop means the walk is over. The read lock is taken anew for each id
// and released before the variable is handed out, so the caller does not hold it between steps.
void VarWalk::iterator::advance() {
  current_.reset();
  while (const std::optional<VarId> id = ids_.next()) {
    bool yield = false;
    {
      const ArcEnv::ReadGuard env = expr_->env().read();
      const Variable* v = env->find(*id);
      yield = v != nullptr && v->vtype != Vtype::InvertedBinary;
    }
    if (yield) {
      current_.emplace(expr_->env(), *id);
      return;
    }
  }
}

// Returns init when the walk yields nothing, and never less than init.
VarId VarWalk::fold_max_id(VarId init) const {
  VarId out = init;
  for (const VarRef& v : *this) out = std::max(out, v.id());
  return out;
}

}  // namespace zelkmodel::core
