/*
 * Replaces a variable by an expression, term by term. Terms without the target are copied into a
 * fresh result; in the others each occurrence of the target becomes a factor equal to the
 * replacement, and the expanded product is added to the result. The source expression isn't
 * modified, and cancellation discards the partial result.
 */
#include <algorithm>

#include "ops/term/products.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

// Sums within one environment cannot fail.
void add_into(Expression& result, Expression&& part) {
  if (!result.add_assign(std::move(part)))
    error::internal_fault("sum within one environment failed");
}

}  // namespace

// Every product runs under one read lock and one table read up front, so a removed variable
// is reported before anything is built instead of faulting inside a product.
Result<Expression> Expression::substitute(const VarRef& target,
                                          const Expression& replacement) const {
  if (target.env_id() != env_id() || replacement.env_id() != env_id()) {
    return fail(ErrorKind::DifferentEnvironments);
  }
  const ArcEnv::ReadGuard env = env_.read();
  const Expression* operands[] = {this, &replacement};
  // Listed on its own so that a removed target is reported even when no term uses it.
  const VarId extra[] = {target.id()};
  Result<ops::term::VarTable> table = ops::term::VarTable::build(*env, operands, extra);
  if (!table) return std::unexpected(std::move(table.error()));
  ops::term::Multiplier m(*table);

  const VarId t = target.id();
  Expression result(env_);
  CancelPoll poll;
  for (const ExprTerm& term : items()) {
    const std::span<const VarId> ids = term.ids();
    const double c = term.bias();
    if (poll.cancelled(ids.size() + 1)) return interrupted();
    if (ids.empty()) {
      result.set_offset(result.offset() + c);
    } else if (ids.size() == 1) {
      // c times the target becomes the replacement scaled by c.
      if (ids[0] == t) {
        Expression part = replacement;
        part.mul_assign(c);
        add_into(result, std::move(part));
      } else {
        result.linear_part().add(ids[0], c);
      }
    } else if (ids.size() == 2) {
      const bool a = ids[0] == t;
      const bool b = ids[1] == t;
      if (!a && !b) {
        if (!result.quadratic_part()) result.quadratic_part().emplace();
        result.quadratic_part()->add(ids[0], ids[1], c);
        continue;
      }
      Expression part = replacement;
      // The replacement stands for one occurrence of the target, so it is multiplied by itself for
      // a squared target, otherwise by the other variable. With x replaced by 1 - y, 3xz becomes z
      // - yz, then 3z - 3yz after scaling by c.
      const bool done =
          a && b ? m.mul_expr(part, replacement) : m.mul_var(part, a ? ids[1] : ids[0]);
      if (!done) return interrupted();
      part.mul_assign(c);
      add_into(result, std::move(part));
    } else if (std::ranges::find(ids, t) == ids.end()) {
      if (!result.higher_order_part()) result.higher_order_part().emplace();
      result.higher_order_part()->add(ids, c);
    } else {
      // Starts from the coefficient and multiplies in one id at a time, so a repeated target
      // brings in the replacement once per occurrence. For 2xyz with x replaced by 1 - w: 2, then
      // 2 - 2w, then 2y - 2wy, then 2yz - 2wyz.
      Expression part(env_, c + 0.0);  // + 0.0 turns -0.0 into 0.0
      for (const VarId id : ids) {
        if (!(id == t ? m.mul_expr(part, replacement) : m.mul_var(part, id))) return interrupted();
      }
      add_into(result, std::move(part));
    }
  }
  return result;
}

}  // namespace zelkmodel::core
