/*
 * Multiplies expressions by variables or expressions and raises them to powers. Each product first
 * reads the variables involved into a table under the environment's read lock, which reports a
 * removed variable before any multiplying starts; a Multiplier then works from that table. A
 * product stopped by cancellation comes back as the interrupted error, with the target unchanged.
 */
#include "ops/expr/operand_checks.hpp"
#include "ops/term/products.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

Status Expression::mul_assign(const VarRef& var) {
  // Built as a separate result and moved in only on success, so an error leaves *this intact.
  Result<Expression> product = ops::expr::mul(*this, var);
  if (!product) return std::unexpected(std::move(product.error()));
  *this = std::move(*product);
  return {};
}

Status Expression::mul_assign(const Expression& other) {
  if (Status same = internal::check_same_env(*this, other); !same) return same;
  // Held until the product is done, because the table may still look ids up in the environment
  // while multiplying.
  const ArcEnv::ReadGuard env = env_.read();
  const Expression* operands[] = {this, &other};
  Result<ops::term::VarTable> table = ops::term::VarTable::build(*env, operands);
  if (!table) return std::unexpected(std::move(table.error()));
  // `other` may be *this: the product is collected in a fresh expression and replaces *this only
  // after both operands have been read.
  if (!ops::term::Multiplier(*table).mul_expr(*this, other)) return interrupted();
  return {};
}

Status Expression::pow_assign(std::uint64_t n) {
  // The zeroth power is the constant 1 whatever the expression holds, even zero, and its variables
  // aren't checked.
  if (n == 0) {
    *this = Expression(env_, 1.0);
    return {};
  }
  if (n == 1) return {};
  const ArcEnv::ReadGuard env = env_.read();
  const Expression* operands[] = {this};
  Result<ops::term::VarTable> table = ops::term::VarTable::build(*env, operands);
  if (!table) return std::unexpected(std::move(table.error()));
  // Built aside and committed at the end, so that a stopped power leaves *this as it was.
  Expression power = *this;
  ops::term::Multiplier m(*table);
  // *this stays the unchanged base through all the steps; only `power` grows.
  const auto step = [&](Expression& e) { return m.mul_expr(e, *this); };
  // `power` already holds one factor, so the cube, n = 3, asks for 2 steps.
  if (!ops::term::repeat_steps(power, n - 1, step)) return interrupted();
  *this = std::move(power);
  return {};
}

namespace ops::expr {

Result<Expression> mul(const Expression& e, const VarRef& x) {
  if (Status same = internal::check_same_env(e, x); !same) return std::unexpected(same.error());
  const ArcEnv::ReadGuard env = e.env().read();
  const Expression* operands[] = {&e};
  const VarId extra[] = {x.id()};  // read first: its living check comes before the terms
  Result<term::VarTable> table = term::VarTable::build(*env, operands, extra);
  if (!table) return std::unexpected(std::move(table.error()));
  Expression r(e.env());
  if (!term::Multiplier(*table).product_var(e, x.id(), r)) return interrupted();
  return r;
}

Result<Expression> mul(const VarRef& x, const Expression& e) { return mul(e, x); }

Result<Expression> mul(Expression a, const Expression& b) {
  if (Status ok = a.mul_assign(b); !ok) return std::unexpected(std::move(ok.error()));
  return a;
}

Result<Expression> pow(Expression e, std::uint64_t n) {
  if (Status ok = e.pow_assign(n); !ok) return std::unexpected(std::move(ok.error()));
  return e;
}

}  // namespace ops::expr
}  // namespace zelkmodel::core
