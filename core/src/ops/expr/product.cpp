#include "ops/expr/operand_checks.hpp"
#include "ops/term/products.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {

Status Expression::mul_assign(const VarRef& var) {
  if (Status same = internal::check_same_env(*this, var); !same) return same;
  const ArcEnv::ReadGuard env = env_.read();
  const Expression* operands[] = {this};
  const VarId extra[] = {var.id()};  // read first: its living check comes before the terms
  Result<ops::term::VarTable> table = ops::term::VarTable::build(*env, operands, extra);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!ops::term::Multiplier(*table).mul_var(*this, var.id())) return interrupted();
  return {};
}

Status Expression::mul_assign(const Expression& other) {
  if (Status same = internal::check_same_env(*this, other); !same) return same;
  const ArcEnv::ReadGuard env = env_.read();
  const Expression* operands[] = {this, &other};
  Result<ops::term::VarTable> table = ops::term::VarTable::build(*env, operands);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!ops::term::Multiplier(*table).mul_expr(*this, other)) return interrupted();
  return {};
}

Status Expression::pow_assign(std::uint64_t n) {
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
  const auto step = [&](Expression& e) { return m.mul_expr(e, *this); };
  if (!ops::term::repeat_steps(power, n - 1, step)) return interrupted();
  *this = std::move(power);
  return {};
}

namespace ops::expr {

Result<Expression> mul(Expression e, const VarRef& x) {
  if (Status ok = e.mul_assign(x); !ok) return std::unexpected(std::move(ok.error()));
  return e;
}

Result<Expression> mul(const VarRef& x, Expression e) { return mul(std::move(e), x); }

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
