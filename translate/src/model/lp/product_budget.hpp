// product_budget.hpp: how much a product of LP expression terms may write, counted before it
// is made.
//
// A product of groups grows with the product of their sizes (k two-term groups expand into
// 2^k terms), and a product of many factors with the length of its terms (a group times k
// variables rewrites every term k times, each longer). Before each product the builder makes,
// the entries it can write are added up (`product_entries`), and the product that takes the
// total past the budget, which grows with the size of the input (`product_budget`), is
// refused: one huge product, or many just below the limit, never reach memory, and an input
// does work in proportion to its size. A group that nothing but its sign multiplies is no
// product and costs nothing.
#pragma once

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::lp::internal {

/// The size of a product's operand: its terms, its offset counting as one when it is not
/// 0.0, and their entries, a term of degree d counting d + 1.
struct OperandSize {
  double terms;
  double entries;
};

[[nodiscard]] OperandSize size_of(const core::Expression& e);

/// The most entries the product of operands of sizes `a` and `b` writes: each pair of terms
/// makes one term with both lists of variables and one coefficient.
[[nodiscard]] inline double product_entries(OperandSize a, OperandSize b) {
  return a.terms * b.entries + b.terms * a.entries - a.terms * b.terms;
}

/// The entries the products of one input may write, and those counted so far.
class ProductBudget {
 public:
  explicit ProductBudget(double budget) : budget_(budget) {}
  /// Counts the product of operands of sizes `a` and `b` (as they are, so that products that
  /// collapse, binary variables squared, count what they really write); the refusal once
  /// the total passes the budget.
  [[nodiscard]] Status count(OperandSize a, OperandSize b);

 private:
  double budget_;
  double expanded_ = 0.0;
};

}  // namespace zelkmodel::translate::lp::internal
