/*
 * Checks arithmetic on variable handles, the order in which operands are validated, bounds tests
 * and inversion. The fixture's one environment supplies the variables, except where a test needs a
 * foreign one. The result table holds finished values, while the error table holds callables that
 * run inside its loop. Removal leaves a handle usable as an operand, which is how the failing
 * cases are built.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

namespace vr = ops::vref;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class VrefArithmetic : public ::testing::Test {
 protected:
  VarRef add(const char* name, Vtype t, std::optional<LazyBounds> b = std::nullopt) {
    return env_.insert(name, t, b).value();
  }
  Expression linear(double offset, Linear l) const {
    return Expression(env_, offset, std::move(l));
  }

  ArcEnv env_;
};

TEST_F(VrefArithmetic, ResultsAreExact) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef y = add("y", Vtype::Binary);
  const VarRef nx = vr::invert(x).value();
  const VarRef s = add("s", Vtype::Spin);
  const VarRef r = add("r", Vtype::Real);
  Quadratic xy;
  // The ids go in higher first. The store orders each pair by id, so this is the same entry that x
  // * y produces.
  xy.add(y.id(), x.id(), 1.0);
  Quadratic sr;
  sr.add(s.id(), r.id(), 1.0);
  Linear zero;
  // x - x keeps its entry with coefficient 0.0. Write access creates such an entry, whereas add
  // skips a zero coefficient.
  zero.index_mut(x.id()) = 0.0;
  struct Case {
    const char* name;
    Result<Expression> got;
    Expression want;
  };
  // Multiplying by a number also multiplies the 0.0 offset: -2 turns it into -0.0, and inf makes
  // it NaN, since 0 * inf is NaN. Negation is expected to leave 0.0, so it is not interchangeable
  // with x * -1. Products depend on type: a binary squared is itself, a binary times its twin is
  // 0, and a spin squared is the constant 1.
  const Case cases[] = {
      {"x + 2.5", vr::add(x, 2.5), linear(2.5, Linear::for_var(x.id(), 1.0))},
      {"x + 3 (integer)", vr::add(x, 3u), linear(3.0, Linear::for_var(x.id(), 1.0))},
      {"x + -0.0", vr::add(x, -0.0), linear(0.0, Linear::for_var(x.id(), 1.0))},
      {"x - 2", vr::sub(x, 2.0), linear(-2.0, Linear::for_var(x.id(), 1.0))},
      {"x + x", vr::add(x, x), linear(0.0, Linear::for_var(x.id(), 2.0))},
      {"x - x", vr::sub(x, x), linear(0.0, zero)},
      {"x + y", vr::add(x, y), linear(0.0, Linear::for_vars(x.id(), 1.0, y.id(), 1.0))},
      {"x - y", vr::sub(x, y), linear(0.0, Linear::for_vars(x.id(), 1.0, y.id(), -1.0))},
      {"x * 0", vr::mul(x, 0.0), linear(0.0, {})},
      {"x * -2", vr::mul(x, -2.0), linear(-0.0, Linear::for_var(x.id(), -2.0))},
      {"x * 4 (integer)", vr::mul(x, 4u), linear(0.0, Linear::for_var(x.id(), 4.0))},
      {"x * inf", vr::mul(x, kInf), linear(kNaN, Linear::for_var(x.id(), kInf))},
      {"-x", vr::neg(x), linear(0.0, Linear::for_var(x.id(), -1.0))},
      {"x * x", vr::mul(x, x), linear(0.0, Linear::for_var(x.id(), 1.0))},
      {"x * ~x", vr::mul(x, nx), Expression(env_)},
      {"~x * ~x", vr::mul(nx, nx), linear(0.0, Linear::for_var(nx.id(), 1.0))},
      {"x * y", vr::mul(x, y), Expression(env_, 0.0, {}, xy)},
      {"s * s", vr::mul(s, s), Expression(env_, 1.0)},
      {"s * r", vr::mul(s, r), Expression(env_, 0.0, {}, sr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.got.has_value());
    // Comparing text lets the NaN offset of x * inf match, which comparing the doubles with ==
    // could not do.
    EXPECT_EQ(c.got->debug(), c.want.debug());
    EXPECT_EQ(c.got->env_id(), env_.id());
  }
}

TEST_F(VrefArithmetic, CheckOrderAndErrors) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef gone = add("gone", Vtype::Real);
  const VarRef gone2 = add("gone2", Vtype::Real);
  // The ids are x 0, gone 1 and gone2 2, so the number in a message tells which operand was
  // reported.
  env_.remove(gone);
  env_.remove(gone2);
  ArcEnv other;
  const VarRef foreign = other.insert("f", Vtype::Real, std::nullopt).value();
  using Op = std::function<Result<Expression>()>;
  struct Case {
    const char* name;
    Op op;
    const char* error;
  };
  // Environments are compared before existence, so gone + foreign reports the environments
  // although gone is removed as well. Exponent 0 gives no shortcut to a constant: the variable
  // must still exist.
  const Case cases[] = {
      {"foreign wins over removed", [&] { return vr::add(gone, foreign); },
       "different environments encountered"},
      {"sub foreign", [&] { return vr::sub(x, foreign); }, "different environments encountered"},
      {"mul foreign", [&] { return vr::mul(foreign, x); }, "different environments encountered"},
      {"left removed first", [&] { return vr::mul(gone, gone2); }, "variable does not exist: 1"},
      {"right removed", [&] { return vr::add(x, gone2); }, "variable does not exist: 2"},
      {"number", [&] { return vr::mul(gone, 2.0); }, "variable does not exist: 1"},
      {"neg", [&] { return vr::neg(gone); }, "variable does not exist: 1"},
      {"pow 0", [&] { return vr::pow(gone, 0); }, "variable does not exist: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Expression> r = c.op();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), c.error);
  }
  // evaluate yields a bool rather than an Expression, so it cannot join the table above.
  EXPECT_EQ(vr::evaluate(gone, 0.0).error().kind(), ErrorKind::VariableNotExisting);
}

TEST_F(VrefArithmetic, BoundsTest) {
  const VarRef ten = add("ten", Vtype::Real, LazyBounds{Bound::bounded(0.0), Bound::bounded(10.0)});
  const VarRef free = add("free", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()});
  struct Case {
    const VarRef* v;
    double value;
    bool within;
  };
  // Both limits are inclusive. NaN fails every comparison with a finite limit, so ten rejects it,
  // while free has no limit to test and accepts even NaN.
  const Case cases[] = {{&ten, 10.0, true},  {&ten, 0.0, true},   {&ten, 10.5, false},
                        {&ten, -0.5, false}, {&ten, kNaN, false}, {&free, kNaN, true},
                        {&free, -kInf, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(vr::evaluate(*c.v, c.value).value(), c.within);
  }
}

TEST_F(VrefArithmetic, InversionLinksSurviveRemovalAndNeverCrash) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef nx = vr::invert(x).value();
  env_.remove(nx);
  // The link still names the removed twin: no second twin is made.
  const VarRef again = vr::invert(x).value();
  EXPECT_EQ(again.id(), nx.id());
  EXPECT_EQ(again.name().error().kind(), ErrorKind::VariableNotExisting);
  // Only x is counted: the twin's removal took it out, and the second inversion inserted nothing.
  EXPECT_EQ(env_.len(), 1u);

  const VarRef y = add("y", Vtype::Binary);
  const VarRef ny = vr::invert(y).value();
  env_.remove(y);
  // The link also holds in the other direction: the twin still leads to the removed original's id.
  EXPECT_EQ(vr::invert(ny).value().id(), y.id());

  // A twin inserted as a plain variable carries no link.
  const VarRef lone = add("lone", Vtype::InvertedBinary);
  // Inversion needs the link, not just the type, so it returns an error here instead of creating a
  // partner.
  EXPECT_EQ(vr::invert(lone).error().display(),
            "invalid inversion: 'lone' is linked to no variable");
}

}  // namespace
}  // namespace zelkmodel::core
