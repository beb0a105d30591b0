#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

namespace ex = ops::expr;
using Ids = std::vector<VarId>;

// Real x, y, z, w (ids 0 to 3), binary a, b (4, 5).
class Substitution : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"x", "y", "z", "w"}) vars_.push_back(add(n, Vtype::Real));
    for (const char* n : {"a", "b"}) vars_.push_back(add(n, Vtype::Binary));
  }
  VarRef add(const char* name, Vtype t) { return env_.insert(name, t, std::nullopt).value(); }
  const VarRef& v(std::size_t k) const { return vars_[k]; }
  VarId id(std::size_t k) const { return vars_[k].id(); }
  Expression lin(double offset, std::initializer_list<std::pair<std::size_t, double>> terms) const {
    Linear l;
    for (const auto& [k, c] : terms) l.add(id(k), c);
    return Expression(env_, offset, l);
  }
  Expression var_expr(std::size_t k) const { return Expression::from_var(v(k)).value(); }

  ArcEnv env_;
  std::vector<VarRef> vars_;
};

TEST_F(Substitution, ReplacesEveryOccurrence) {
  // 3x + x z + 5 with x := 2y + 1 gives 8 + 6y + z + 2 y z.
  Quadratic xz;
  xz.add(id(0), id(2), 1.0);
  const Expression e(env_, 5.0, Linear::for_var(id(0), 3.0), xz);
  const Expression got = e.substitute(v(0), lin(1.0, {{1, 2.0}})).value();
  Quadratic yz;
  yz.add(id(1), id(2), 2.0);
  EXPECT_EQ(got.debug(),
            Expression(env_, 8.0, Linear::for_vars(id(1), 6.0, id(2), 1.0), yz).debug());

  // x x with x := y + 1: the square of the replacement.
  Quadratic xx;
  xx.add(id(0), id(0), 2.0);
  Quadratic yy;
  yy.add(id(1), id(1), 2.0);
  EXPECT_EQ(Expression(env_, 0.0, {}, xx).substitute(v(0), lin(1.0, {{1, 1.0}})).value().debug(),
            Expression(env_, 2.0, Linear::for_var(id(1), 4.0), yy).debug());
}

TEST_F(Substitution, ProductRulesApply) {
  Quadratic ab;
  ab.add(id(4), id(5), 1.0);
  const Expression e(env_, 0.0, {}, ab);
  // a := b in a b gives b b = b; a := ~b gives 0.
  EXPECT_EQ(e.substitute(v(4), var_expr(5)).value().debug(),
            Expression(env_, 0.0, Linear::for_var(id(5), 1.0)).debug());
  const VarRef nb = ops::vref::invert(v(5)).value();
  EXPECT_EQ(e.substitute(v(4), Expression::from_var(nb).value()).value().debug(),
            Expression(env_).debug());
  // The twin is a variable of its own: substituting b leaves ~b alone.
  const Expression with_twin = Expression::from_var(nb).value();
  EXPECT_EQ(with_twin.substitute(v(5), var_expr(0)).value().debug(), with_twin.debug());
}

TEST_F(Substitution, ReplacementIsInsertedOnceAndZerosAreDropped) {
  const Expression e = lin(1.0, {{0, 2.0}, {1, 0.0}});
  const Expression got = e.substitute(v(0), lin(0.0, {{0, 1.0}, {2, 1.0}})).value();
  EXPECT_EQ(got.debug(), lin(1.0, {{0, 2.0}, {2, 2.0}}).debug());  // x stays, y (0.0) goes
  Linear with_zero;
  with_zero.index_mut(id(1)) = 0.0;
  with_zero.add(id(2), 4.0);
  EXPECT_EQ(Expression(env_, 0.0, with_zero).substitute(v(3), var_expr(0)).value().debug(),
            lin(0.0, {{2, 4.0}}).debug());
}

// A higher-order term with the target is rebuilt from its coefficient, multiplying in each
// variable (or the replacement) in ascending id order.
TEST_F(Substitution, HigherOrderTermsMultiplyInIdOrder) {
  HigherOrder xyz;
  xyz.add(Ids{id(0), id(1), id(2)}, 4.0);
  const Expression e(env_, 0.0, {}, std::nullopt, xyz);
  Quadratic xw;
  xw.add(id(0), id(3), 1.0);
  const Expression replacement(env_, 2.0, {}, xw);
  Expression want(env_, 4.0);
  ASSERT_TRUE(want.mul_assign(v(0)));
  ASSERT_TRUE(want.mul_assign(replacement));
  ASSERT_TRUE(want.mul_assign(v(2)));
  EXPECT_EQ(e.substitute(v(1), replacement).value().debug(), want.debug());
  // Without the target the term is copied under its key.
  EXPECT_EQ(e.substitute(v(3), replacement).value().debug(), e.debug());
}

TEST_F(Substitution, Errors) {
  ArcEnv other;
  const VarRef foreign = other.insert("q", Vtype::Real, std::nullopt).value();
  const VarRef gone = add("gone", Vtype::Real);
  const Expression e = lin(0.0, {{0, 1.0}});
  Expression stale = e;
  stale.linear_part().add(gone.id(), 1.0);
  env_.remove(gone);
  const std::string missing = "variable does not exist: " + std::to_string(gone.id());
  struct Case {
    const char* name;
    Result<Expression> got;
    std::string error;
  };
  const Case cases[] = {
      {"foreign target", e.substitute(foreign, var_expr(1)), "different environments encountered"},
      {"foreign replacement", e.substitute(v(0), Expression(1.0)),
       "different environments encountered"},
      {"removed target", e.substitute(gone, var_expr(1)), missing},
      {"removed variable stored", stale.substitute(v(1), var_expr(2)), missing},
      {"removed variable in replacement", e.substitute(v(0), stale), missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error().display(), c.error);
  }
}

TEST_F(Substitution, Separate) {
  // 2x + 3y + x y + 4 y z w + 7 by [x] gives (2x + x y, 3y + 4 y z w + 7).
  Quadratic xy;
  xy.add(id(0), id(1), 1.0);
  HigherOrder yzw;
  yzw.add(Ids{id(1), id(2), id(3)}, 4.0);
  yzw.add(Ids{id(0), id(2), id(3)}, 0.0);  // dropped from both sides
  const Expression e(env_, 7.0, Linear::for_vars(id(0), 2.0, id(1), 3.0), xy, yzw);
  const std::vector<VarRef> by_x = {v(0)};
  const auto [with, without] = e.separate(by_x).value();
  EXPECT_EQ(with.debug(), Expression(env_, 0.0, Linear::for_var(id(0), 2.0), xy).debug());
  HigherOrder only_yzw;
  only_yzw.add(Ids{id(1), id(2), id(3)}, 4.0);
  EXPECT_EQ(without.debug(),
            Expression(env_, 7.0, Linear::for_var(id(1), 3.0), std::nullopt, only_yzw).debug());

  const auto [none, all] = e.separate({}).value();
  EXPECT_EQ(none.debug(), Expression(env_).debug());
  EXPECT_EQ(all.debug(), Expression(env_, 7.0, e.linear_part(), xy, only_yzw).debug());

  ArcEnv other;
  const VarRef foreign = other.insert("q", Vtype::Real, std::nullopt).value();
  const VarRef gone = add("gone", Vtype::Real);
  env_.remove(gone);
  // Every environment is checked before any variable is.
  const std::vector<VarRef> mixed = {gone, foreign};
  EXPECT_EQ(e.separate(mixed).error().kind(), ErrorKind::DifferentEnvironments);
  const std::vector<VarRef> removed = {v(0), gone};
  EXPECT_EQ(e.separate(removed).error().kind(), ErrorKind::VariableNotExisting);
}

}  // namespace
}  // namespace zelkmodel::core
