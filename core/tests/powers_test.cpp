/*
 * Checks whole-number powers of expressions and of single variables by comparing debug text, so
 * the stored parts must match and not only the values. The tests draw their variables from the
 * environment in the fixture, build the wanted expression by hand or by repeated products, and
 * compare it with the result of `pow`. The cases cover the reduction by variable type, exponents
 * zero and one, exponents near the 64-bit limit, and coefficients that overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

namespace ex = ops::expr;
using Ids = std::vector<VarId>;
// 2^64 - 1 is odd, and `kHuge - 1` is its even neighbour; multiplying step by step would not
// finish for either.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

class Powers : public ::testing::Test {
 protected:
  VarRef add(const char* name, Vtype t) { return env_.insert(name, t, std::nullopt).value(); }
  Expression plus_one(const VarRef& v) { return ex::add(v, Expression(env_, 1.0)).value(); }

  ArcEnv env_;
};

TEST_F(Powers, SquareOfXPlusOneByType) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef s = add("s", Vtype::Spin);
  const VarRef i = add("i", Vtype::Integer);
  // x*x is x for a binary, so x^2 + 2x + 1 becomes 3x + 1.
  EXPECT_EQ(ex::pow(plus_one(x), 2).value().debug(),
            Expression(env_, 1.0, Linear::for_var(x.id(), 3.0)).debug());
  // s*s is 1 for a spin, so s^2 + 2s + 1 becomes 2s + 2.
  EXPECT_EQ(ex::pow(plus_one(s), 2).value().debug(),
            Expression(env_, 2.0, Linear::for_var(s.id(), 2.0)).debug());
  // An integer square does not reduce: it stays as the quadratic entry (i, i) beside 2i + 1.
  Quadratic ii;
  ii.add(i.id(), i.id(), 1.0);
  EXPECT_EQ(ex::pow(plus_one(i), 2).value().debug(),
            Expression(env_, 1.0, Linear::for_var(i.id(), 2.0), ii).debug());
}

TEST_F(Powers, ZeroAndOne) {
  const VarRef x = add("x", Vtype::Real);
  // Zero entries and empty present parts survive a power of one and vanish with zero.
  Linear zero;
  zero.index_mut(x.id()) = 0.0;
  const Expression e(env_, 2.0, zero, Quadratic(), HigherOrder());
  EXPECT_EQ(ex::pow(e, 1).value().debug(), e.debug());
  const Expression one = ex::pow(e, 0).value();
  EXPECT_EQ(one.debug(), Expression(env_, 1.0).debug());
  EXPECT_EQ(one.env_id(), env_.id());
}

TEST_F(Powers, VariablePowersByType) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef nx = ops::vref::invert(x).value();
  const VarRef s = add("s", Vtype::Spin);
  const VarRef z = add("z", Vtype::Integer);
  const Expression x1 = Expression::from_var(x).value();
  const Expression nx1 = Expression::from_var(nx).value();
  const Expression s1 = Expression::from_var(s).value();
  Quadratic zz;
  zz.add(z.id(), z.id(), 1.0);
  HigherOrder zzz;
  zzz.add(Ids{z.id(), z.id(), z.id()}, 1.0);
  HigherOrder z5;
  // The parentheses matter: this is five copies of the id, while braces would make a list of two
  // ids.
  z5.add(Ids(5, z.id()), 1.0);
  struct Case {
    const char* name;
    VarRef v;
    std::uint64_t n;
    Expression want;
  };
  // Binary powers give the variable back, spin powers depend only on whether n is even, and
  // integer powers repeat the id n times, so n decides which part holds them.
  const Case cases[] = {
      {"x^0", x, 0, Expression(env_, 1.0)},
      {"z^0", z, 0, Expression(env_, 1.0)},
      {"x^2", x, 2, x1},
      {"x^huge", x, kHuge, x1},
      {"~x^7", nx, 7, nx1},
      {"s^2", s, 2, Expression(env_, 1.0)},
      {"s^3", s, 3, s1},
      {"s^huge odd", s, kHuge, s1},
      {"s^huge even", s, kHuge - 1, Expression(env_, 1.0)},
      {"z^1", z, 1, Expression::from_var(z).value()},
      {"z^2", z, 2, Expression(env_, 0.0, {}, zz)},
      {"z^3", z, 3, Expression(env_, 0.0, {}, std::nullopt, zzz)},
      {"z^5", z, 5, Expression(env_, 0.0, {}, std::nullopt, z5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ops::vref::pow(c.v, c.n).value().debug(), c.want.debug());
  }
  EXPECT_EQ(ex::pow(s1, kHuge - 1).value().debug(), Expression(env_, 1.0).debug());
}

// A power skips steps once the value repeats; it must give what n - 1 products in sequence
// give, also when the value changes for a while first (overflow to inf, then NaN).
TEST_F(Powers, EqualsRepeatedProducts) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef s = add("s", Vtype::Spin);
  const VarRef r = add("r", Vtype::Real);
  // The second base overflows at its square, as 1e300 * 1e300 is inf. The third alternates, since
  // (2x - 1)^2 = 4x - 4x + 1 = 1 for a binary x.
  const std::vector<Expression> bases = {
      ex::add(ex::mul(Expression::from_var(s).value(), 0.5), 0.5),  // (1 + s) / 2: idempotent
      ex::mul(Expression::from_var(s).value(), 1e300),
      ex::add(ex::mul(Expression::from_var(x).value(), 2.0), Expression(env_, -1.0)).value(),
      ex::add(ex::mul(x, Expression::from_var(s).value()).value(), r).value(),
  };
  for (std::size_t b = 0; b < bases.size(); ++b) {
    for (std::uint64_t n = 2; n <= 12; ++n) {
      SCOPED_TRACE(std::to_string(b) + " ^ " + std::to_string(n));
      Expression want = bases[b];
      // `want` starts as the first power, so k runs from 1 and n - 1 products give the nth.
      for (std::uint64_t k = 1; k < n; ++k) ASSERT_TRUE(want.mul_assign(bases[b]));
      EXPECT_EQ(ex::pow(bases[b], n).value().debug(), want.debug());
    }
  }
}

}  // namespace
}  // namespace zelkmodel::core
