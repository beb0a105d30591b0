#include <type_traits>
#include <utility>

#include "ops/term/products.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core::ops::vref {
namespace {

// x with coefficient 1.0, then `then` applied to it.
template <class Then>
Result<Expression> from_var_then(const VarRef& x, Then then) {
  Result<Expression> e = Expression::from_var(x);
  if (!e) return e;
  if constexpr (std::is_void_v<decltype(then(*e))>) {
    then(*e);
  } else if (Status ok = then(*e); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return e;
}

Status same_env(const VarRef& x, const VarRef& y) {
  if (x.env_id() != y.env_id()) return fail(ErrorKind::DifferentEnvironments);
  return {};
}

}  // namespace

Result<Expression> add(const VarRef& x, double c) {
  return from_var_then(x, [c](Expression& e) { e.add_assign(c); });
}

Result<Expression> add(const VarRef& x, const VarRef& y) {
  if (Status same = same_env(x, y); !same) return std::unexpected(std::move(same.error()));
  return from_var_then(x, [&y](Expression& e) { return e.add_assign(y); });
}

Result<Expression> sub(const VarRef& x, double c) {
  return from_var_then(x, [c](Expression& e) { e.sub_assign(c); });
}

Result<Expression> sub(const VarRef& x, const VarRef& y) {
  if (Status same = same_env(x, y); !same) return std::unexpected(std::move(same.error()));
  return from_var_then(x, [&y](Expression& e) { return e.sub_assign(y); });
}

Result<Expression> mul(const VarRef& x, double c) {
  if (Status living = x.check_living(); !living) return std::unexpected(std::move(living.error()));
  return scaled(x, c);
}

Expression scaled(const VarRef& x, double c) {
  // Built directly as x scaled by c would be: the offset 0.0 * c (-0.0 for a negative c), no
  // entry for a c equal to 0.0. Returned as made, so a caller can build it in place: a
  // product with a number is made by the million.
  return Expression(x.env(), 0.0 * c, Linear::for_var(x.id(), 1.0 * c));
}

Result<Expression> mul(const VarRef& x, const VarRef& y) {
  if (Status same = same_env(x, y); !same) return std::unexpected(std::move(same.error()));
  // Built directly as x times y would be, x's living check first.
  const ArcEnv::ReadGuard env = x.env().read();
  const VarId ids[] = {x.id(), y.id()};
  Result<term::VarTable> table = term::VarTable::build(*env, {}, ids);
  if (!table) return std::unexpected(std::move(table.error()));
  Expression r(x.env());
  term::fold(r, term::Multiplier(*table).pair(y.id(), x.id(), 1.0));
  return r;
}

Result<Expression> neg(const VarRef& x) {
  if (Status living = x.check_living(); !living) return std::unexpected(std::move(living.error()));
  // Built directly: negating x + 0.0 would leave the offset -0.0.
  return Result<Expression>(std::in_place, x.env(), 0.0, Linear::for_var(x.id(), -1.0));
}

Result<Expression> pow(const VarRef& x, std::uint64_t n) {
  const ArcEnv::ReadGuard env = x.env().read();
  const VarId ids[] = {x.id()};
  Result<term::VarTable> table = term::VarTable::build(*env, {}, ids);
  if (!table) return std::unexpected(std::move(table.error()));
  if (n == 0) return Expression(x.env(), 1.0);
  Expression e(x.env(), 0.0, Linear::for_var(x.id(), 1.0));
  term::Multiplier m(*table);
  if (!term::repeat_steps(e, n - 1, [&](Expression& v) { return m.mul_var(v, x.id()); })) {
    return interrupted();
  }
  return e;
}

Result<bool> evaluate(const VarRef& x, double value) {
  const Result<Bounds> bounds = x.bounds();
  if (!bounds) return std::unexpected(bounds.error());
  return bounds->contains(value);
}

}  // namespace zelkmodel::core::ops::vref
