// term_walk.hpp: the walk over the terms of an expression, in the order every reader relies on.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <span>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

class Expression;

/// One term of an expression: the ids of its variables (none for the offset) and its
/// coefficient. Self-contained for linear, quadratic and constant terms; a higher-order
/// term's ids point into the expression's store, valid while the expression is unchanged.
class ExprTerm {
 public:
  /// The ids: one for a linear term, the row then the column id for a quadratic term (the
  /// same id twice for a square), the key's ids (ascending, repeats kept) for a higher-order
  /// term, none for the offset. `VarRef(expression.env(), id)` names each variable.
  [[nodiscard]] std::span<const VarId> ids() const noexcept {
    return {data_ != nullptr ? data_ : pair_.data(), size_};
  }
  /// The coefficient, never 0.0 (NaN is yielded).
  [[nodiscard]] double bias() const noexcept { return bias_; }

 private:
  friend class TermWalk;
  std::array<VarId, 2> pair_{};
  const VarId* data_ = nullptr;
  std::size_t size_ = 0;
  double bias_ = 0.0;
};

/// The terms of an expression whose coefficient is not 0.0 (either sign), in this order:
/// linear terms by ascending id; quadratic terms row by row in ascending row id, within a row
/// by ascending column id; higher-order terms in the store's (insertion) order; the offset
/// last. Lazy and single-pass; does not read the environment. The expression must not
/// change while a walk is in use.
class TermWalk {
 public:
  class iterator {
   public:
    using value_type = ExprTerm;
    using difference_type = std::ptrdiff_t;
    const ExprTerm& operator*() const noexcept { return term_; }
    const ExprTerm* operator->() const noexcept { return &term_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept {
      return it.phase_ == Phase::Done;
    }

   private:
    friend class TermWalk;
    enum class Phase : unsigned char { Linear, Quadratic, HigherOrder, Offset, AfterOffset, Done };
    explicit iterator(const Expression& expr) : expr_(&expr) { advance(); }
    void advance();
    // The next term of one part from the current position, stored in `term_`; false at the
    // part's end.
    [[nodiscard]] bool next_linear(const Expression& e);
    [[nodiscard]] bool next_quadratic(const Expression& e);
    [[nodiscard]] bool next_higher_order(const Expression& e);
    const Expression* expr_;
    Phase phase_ = Phase::Linear;
    std::size_t outer_ = 0;
    std::size_t inner_ = 0;
    ExprTerm term_;
  };

  explicit TermWalk(const Expression& expr) noexcept : expr_(&expr) {}
  [[nodiscard]] iterator begin() const { return iterator(*expr_); }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }

 private:
  const Expression* expr_;
};

}  // namespace zelkmodel::core
