/*
 * Sizes each operand by its terms and entries, then adds what a product could write to a running
 * total and refuses once that total exceeds the budget.
 */
#include "model/lp/product_budget.hpp"

#include "model/lp/lp_internal.hpp"
#include "model/refusal.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::lp::internal {

using translate::internal::translation;
using translate::internal::Whole;

// For x*y + 3x + 1 this gives 3 terms and 3 + 2 + 1 = 6 entries.
OperandSize size_of(const core::Expression& e) {
  const double offset = e.offset() != 0.0 ? 1.0 : 0.0;
  const auto linear = static_cast<double>(e.linear_part().size());
  double quadratic = 0.0;
  if (e.quadratic_part()) quadratic = static_cast<double>(e.quadratic_part()->num_terms());
  OperandSize out{offset + linear + quadratic, offset + 2.0 * linear + 3.0 * quadratic};
  if (e.higher_order_part()) {
    for (const core::HigherOrder::Entry h : e.higher_order_part()->iter_contrib()) {
      out.terms += 1.0;
      out.entries += 1.0 + static_cast<double>(h.ids.size());
    }
  }
  return out;
}

Status ProductBudget::count(OperandSize a, OperandSize b) {
  // Added before the check, so a refused product stays counted; a total equal to the budget
  // passes. Two operands x + y, of 2 terms and 4 entries each, add 8 + 8 - 4 = 12.
  expanded_ += product_entries(a, b);
  if (expanded_ <= budget_) return {};
  return std::unexpected(translation(
      "LP text too large: its products expand into more than {} term entries, the budget of "
      "its size ({} entries per byte, at least {})",
      {Whole{types::number_text(budget_)}, Whole{types::number_text(kProductWorkPerByte)},
       Whole{types::number_text(kMinProductWork)}}));
}

}  // namespace zelkmodel::translate::lp::internal
