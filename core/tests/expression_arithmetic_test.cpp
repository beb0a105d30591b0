/*
 * Checks sums, differences, negation and scaling of expressions, mostly by comparing their debug
 * texts so that stored zeros, zero signs and absent parts count too. The ex:: functions return a
 * new expression, while add_assign and sub_assign change the left operand in place and return a
 * status. The fixture puts four Real variables into one environment, and the tests write their ids
 * 0 to 3 out as literals. A seeded random test then holds every operand form to one rule: a
 * difference is the sum with a negated copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/expr.hpp"

namespace zelkmodel::core {
namespace {

namespace ex = ops::expr;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Ids = std::vector<VarId>;

// The debug text shows every stored entry, part presence and the sign of zeros, so equal
// texts mean equal expressions bit for bit (NaN aside, which it writes as "NaN").
std::string exact(const Expression& e) { return e.debug(); }

class ExpressionArithmetic : public ::testing::Test {
 protected:
  void SetUp() override {
    // Insertion order matters: x, y, z, w get ids 0, 1, 2, 3, and later tests rely on it with keys
    // such as Ids{0, 1, 2} and with id 4 for the next variable.
    for (const char* n : {"x", "y", "z", "w"})
      ids_.push_back(env_.insert(n, Vtype::Real, std::nullopt)->id());
  }
  VarRef var(std::size_t k) const { return VarRef(env_, ids_[k]); }
  // 2x + 1 over env_.
  Expression two_x_plus_one() const { return Expression(env_, 1.0, Linear::for_var(ids_[0], 2.0)); }

  // googletest builds a fresh fixture for each test, so removing a variable here does not affect
  // the other tests.
  ArcEnv env_;
  Ids ids_;
};

TEST_F(ExpressionArithmetic, NumbersOnlyTouchTheOffset) {
  const Expression e = two_x_plus_one();
  EXPECT_EQ(exact(ex::add(e, 0.0)), exact(e));
  // An unsigned zero must leave the text as unchanged as a double zero does; integers and doubles
  // are both accepted as plain numbers.
  EXPECT_EQ(exact(ex::add(e, 0u)), exact(e));
  EXPECT_EQ(ex::add(e, 2.5).offset(), 3.5);
  EXPECT_EQ(exact(ex::add(2.5, e)), exact(ex::add(e, 2.5)));
  EXPECT_EQ(ex::sub(e, 4u).offset(), -3.0);
  // 2^53 + 1 has no exact double. The conversion is a tie that rounds to the even neighbour 2^53,
  // which is the expected offset.
  EXPECT_EQ(ex::add(Expression(0.0), (std::uint64_t{1} << 53) + 1).offset(), 9007199254740992.0);

  const Expression k_minus = ex::sub(3.0, e);  // 3 - (2x + 1) = 2 - 2x
  EXPECT_EQ(k_minus.offset(), 2.0);
  EXPECT_EQ(k_minus.linear(ids_[0]), -2.0);
  // The number on the left brings no environment of its own, so the result stays in the
  // environment of e.
  EXPECT_EQ(k_minus.env_id(), env_.id());
}

TEST_F(ExpressionArithmetic, VariableOperands) {
  // x and z are stored and y is not, so adding y has to insert between two entries. The expected
  // list is appended in id order, which makes the comparison check the position as well as the
  // value.
  Expression e(env_, 0.0, Linear::for_vars(ids_[0], 1.0, ids_[2], 1.0));
  ASSERT_TRUE(e.add_assign(var(1)));
  Linear want;
  for (const VarId id : {ids_[0], ids_[1], ids_[2]}) want.biases().push_back(id, 1.0);
  EXPECT_EQ(e.linear_part(), want);
  ASSERT_TRUE(e.sub_assign(var(1)));
  // A lookup returns 0.0 for a missing entry too, so only the size shows that 1 - 1 left an entry
  // behind.
  EXPECT_EQ(e.linear_part().size(), 3u);  // (y, 0.0) stays
  EXPECT_EQ(e.linear(ids_[1]), 0.0);

  const Expression f = two_x_plus_one();
  // A variable operand can be rejected, so these calls return a Result, unlike the forms that take
  // a plain number.
  const Expression x_minus = ex::sub(var(1), f).value();  // y - (2x + 1)
  EXPECT_EQ(x_minus.offset(), -1.0);
  EXPECT_EQ(x_minus.linear(ids_[0]), -2.0);
  EXPECT_EQ(x_minus.linear(ids_[1]), 1.0);
  EXPECT_EQ(exact(ex::add(var(1), f).value()), exact(ex::add(f, var(1)).value()));
  // (2x + 1) - x leaves 1 for x: the variable is subtracted from the entry that is already there.
  EXPECT_EQ(ex::sub(f, var(0)).value().linear(ids_[0]), 1.0);
}

TEST_F(ExpressionArithmetic, ChecksComeFirstAndFailuresChangeNothing) {
  ArcEnv other;
  // This variable has the same name and the same id 0 as the fixture's x, so nothing but the
  // environment tells them apart.
  const VarRef foreign = other.insert("x", Vtype::Real, std::nullopt).value();
  // Wrong on two counts, foreign and removed. The table expects the environment error, which fixes
  // the order of the two checks.
  const VarRef foreign_removed = other.insert("gone", Vtype::Real, std::nullopt).value();
  other.remove(foreign_removed);
  // The fifth insertion gets id 4, the number that appears in the expected messages.
  const VarRef removed = env_.insert("r", Vtype::Real, std::nullopt).value();
  env_.remove(removed);
  // A deep clone has equal variables and ids but is an environment of its own, so mixing it with
  // env_ has to fail.
  const Expression copy_env(env_.deep_clone(), 1.0, Linear::for_var(ids_[0], 2.0));

  using Op = std::function<Status(Expression&)>;
  struct Case {
    const char* name;
    Op op;
    const char* error;
  };
  // The last case shows that Expression(1.0) is not the same as the number 1.0: it carries a new
  // environment and is refused, while a plain number only changes the offset.
  const Case cases[] = {
      {"add foreign", [&](Expression& e) { return e.add_assign(foreign); },
       "different environments encountered"},
      {"sub foreign removed", [&](Expression& e) { return e.sub_assign(foreign_removed); },
       "different environments encountered"},
      {"add removed", [&](Expression& e) { return e.add_assign(removed); },
       "variable does not exist: 4"},
      {"sub removed", [&](Expression& e) { return e.sub_assign(removed); },
       "variable does not exist: 4"},
      {"add deep copy", [&](Expression& e) { return e.add_assign(copy_env); },
       "different environments encountered"},
      {"sub deep copy", [&](Expression& e) { return e.sub_assign(Expression(copy_env)); },
       "different environments encountered"},
      {"add number expression", [&](Expression& e) { return e.add_assign(Expression(1.0)); },
       "different environments encountered"},
  };
  Quadratic q;
  q.add(ids_[0], ids_[1], 3.0);
  // Offset, linear and quadratic parts are all filled, so a change made to one of them before the
  // failure would show up in the text.
  const Expression base(env_, 1.0, Linear::for_var(ids_[0], 2.0), q);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expression e = base;
    const Status s = c.op(e);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().display(), c.error);
    EXPECT_EQ(exact(e), exact(base));
  }
  // The free functions must run the same checks when the variable is the left operand.
  const Result<Expression> r = ex::sub(removed, base);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::VariableNotExisting);
  EXPECT_EQ(ex::add(foreign, base).error().kind(), ErrorKind::DifferentEnvironments);
  EXPECT_EQ(ex::sub(base, copy_env).error().kind(), ErrorKind::DifferentEnvironments);
}

TEST_F(ExpressionArithmetic, StoredVariablesAreNotChecked) {
  Expression e(env_, 0.0, Linear::for_var(ids_[3], 1.0));
  // w is removed while e still stores it. Only a variable passed as an operand is checked for
  // existence, so both additions below succeed.
  env_.remove(var(3));
  ASSERT_TRUE(e.add_assign(var(0)));
  // Adding a copy of e to itself doubles the entries, 1 + 1 = 2 for w and for x, without asking
  // whether w still exists.
  ASSERT_TRUE(e.add_assign(Expression(e)));
  EXPECT_EQ(e.linear(ids_[3]), 2.0);
  EXPECT_EQ(e.linear(ids_[0]), 2.0);
}

TEST_F(ExpressionArithmetic, SumRulesForOptionalParts) {
  Quadratic zero_pair;
  // Written through index_mut because Quadratic::add ignores a zero coefficient; this way the pair
  // is really stored with 0.0.
  zero_pair.index_mut(ids_[1], ids_[2]) = 0.0;
  Quadratic other_pair;
  other_pair.add(ids_[0], ids_[3], 1.0);
  HigherOrder ho;
  ho.add(Ids{0, 1, 2}, 1.0);
  HigherOrder zero_key;
  // Unlike Quadratic::add, HigherOrder::add keeps a key whose coefficient is zero.
  zero_key.add(Ids{1, 2, 3}, 0.0);

  struct Case {
    const char* name;
    Expression self;
    Expression other;
    const char* quadratic;
    const char* higher_order;
  };
  // The quadratic part depends on the left side: if it is absent, the other part is taken whole,
  // zeros included; if it is present, zero entries of the other are skipped. Higher-order zeros
  // arrive even when the left part is present.
  const Case cases[] = {
      {"present empty arrives", Expression(env_), Expression(env_, 0.0, {}, Quadratic()),
       "Some(Quadratic { adj: [] })", "None"},
      {"absent takes a copy with zeros", Expression(env_), Expression(env_, 0.0, {}, zero_pair),
       "Some(Quadratic { adj: [TwoVarTerm { idx: 1, neighborhood: Neighborhood([OneVarTerm { "
       "idx: 2, bias: 0 }]) }] })",
       "None"},
      {"present skips zeros", Expression(env_, 0.0, {}, other_pair),
       Expression(env_, 0.0, {}, zero_pair),
       "Some(Quadratic { adj: [TwoVarTerm { idx: 0, neighborhood: Neighborhood([OneVarTerm { "
       "idx: 3, bias: 1 }]) }] })",
       "None"},
      {"higher-order zeros arrive", Expression(env_, 0.0, {}, std::nullopt, ho),
       Expression(env_, 0.0, {}, std::nullopt, zero_key), "None",
       "Some(HigherOrder { entries: {\"0-1-2\": 1, \"1-2-3\": 0} })"},
      {"absent other changes nothing", Expression(env_), two_x_plus_one(), "None", "None"},
  };
  // Cuts out the text between one field label and the next, so it depends on the debug text
  // listing quadratic, higher_order and num_vars in this order.
  const auto part_text = [](const std::string& debug, const char* field, const char* next) {
    const std::size_t from = debug.find(field) + std::string(field).size();
    return debug.substr(from, debug.find(next) - from);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs each case once with a copied and once with a moved right operand. Both operands are
    // copied afresh per pass, since the first pass changes e and the second gives up other.
    for (const bool consume : {false, true}) {
      Expression e = c.self;
      Expression other = c.other;
      ASSERT_TRUE(consume ? e.add_assign(std::move(other)) : e.add_assign(other));
      const std::string d = e.debug();
      EXPECT_EQ(part_text(d, "quadratic: ", ", higher_order"), c.quadratic);
      EXPECT_EQ(part_text(d, "higher_order: ", ", num_vars"), c.higher_order);
    }
  }
}

// Random expressions over ids 0..3 with zeros of both signs, NaN and every part shape.
Expression random_expression(std::mt19937& rng, const ArcEnv& env) {
  // The huge values make rounding depend on the order of additions: (1e100 + 1) - 1e100 is 0, but
  // (1e100 - 1e100) + 1 is 1. Two forms that add in different orders can therefore give different
  // texts.
  const double pool[] = {0.0, -0.0, 1.0, -2.0, 0.5, 1e100, -1e100, kNaN};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::uniform_int_distribution<VarId> id(0, 3);
  std::uniform_int_distribution<int> count(0, 5);
  const auto coef = [&] { return pool[pick(rng)]; };
  Linear l;
  // Adding through index_mut stores an entry even when the coefficient is zero, and repeated ids
  // accumulate in one entry.
  for (int k = count(rng); k > 0; --k) l.index_mut(id(rng)) += coef();
  std::optional<Quadratic> q;
  if (count(rng) > 1) {
    q.emplace();
    for (int k = count(rng); k > 0; --k) q->index_mut(id(rng), id(rng)) += coef();
    // An empty row at id 7 lies beyond the ids 0 to 3 used above, so appending it keeps the rows
    // in ascending order.
    if (count(rng) == 0) q->push_back_empty(7);
  }
  std::optional<HigherOrder> h;
  if (count(rng) > 2) {
    h.emplace();
    for (int k = count(rng); k > 0; --k) h->add(Ids{id(rng), id(rng), id(rng)}, coef());
  }
  return Expression(env, coef(), std::move(l), std::move(q), std::move(h));
}

TEST_F(ExpressionArithmetic, EveryFormOfASumOrDifferenceAgrees) {
  // The fixed seed makes every run draw the same expressions, so the round number in a failure is
  // enough to reproduce it.
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const Expression a = random_expression(rng, env_);
    const Expression b = random_expression(rng, env_);
    // The rule for differences: negate a copy of the right operand, then add it.
    Expression want_diff = a;
    Expression negated = b;
    negated.negate();
    ASSERT_TRUE(want_diff.add_assign(negated));
    Expression want_sum = a;
    ASSERT_TRUE(want_sum.add_assign(b));

    EXPECT_EQ(exact(ex::add(a, b).value()), exact(want_sum));
    // Temporaries can select overloads that reuse an operand, so they are held to the same text as
    // named operands.
    EXPECT_EQ(exact(ex::add(Expression(a), Expression(b)).value()), exact(want_sum));
    EXPECT_EQ(exact(ex::sub(a, b).value()), exact(want_diff));
    EXPECT_EQ(exact(ex::sub(Expression(a), Expression(b)).value()), exact(want_diff));

    Expression twice = a;
    Expression twice_want = a;
    // Here the operand is the very object being changed, so its entries are read while they are
    // written. The result must equal that of adding a separate copy.
    ASSERT_TRUE(twice.add_assign(twice));
    ASSERT_TRUE(twice_want.add_assign(Expression(a)));
    EXPECT_EQ(exact(twice), exact(twice_want));
    Expression none = a;
    Expression none_want = a;
    ASSERT_TRUE(none.sub_assign(none));
    ASSERT_TRUE(none_want.sub_assign(Expression(a)));
    EXPECT_EQ(exact(none), exact(none_want));
  }
}

TEST_F(ExpressionArithmetic, SelfDifferenceKeepsEveryEntryAtZero) {
  Quadratic q;
  q.add(ids_[0], ids_[1], 3.0);
  HigherOrder h;
  h.add(Ids{0, 1, 2}, -1.5);
  const Expression e(env_, 2.0, Linear::for_vars(ids_[0], 1.0, ids_[2], 4.0), q, h);
  const Expression zero = ex::sub(e, e).value();
  Quadratic q0;
  q0.index_mut(ids_[0], ids_[1]) = 0.0;
  HigherOrder h0;
  h0.add(Ids{0, 1, 2}, 0.0);
  // Comparing texts also pins the sign: 2 - 2 and -1.5 + 1.5 give +0.0, and a -0.0 in any entry
  // would fail.
  EXPECT_EQ(exact(zero),
            exact(Expression(env_, 0.0, Linear::for_vars(ids_[0], 0.0, ids_[2], 0.0), q0, h0)));
  EXPECT_EQ(zero.linear_part().size(), 2u);
  EXPECT_EQ(zero.quadratic_part()->num_terms(), 1u);
  EXPECT_EQ(zero.higher_order_part()->size(), 1u);
  EXPECT_EQ(zero.degree(), 2u);  // the quadratic entry counts, the zero higher-order one not
}

TEST_F(ExpressionArithmetic, NegationFlipsEverySign) {
  Expression e(env_, 0.0, Linear::for_vars(ids_[0], 0.0, ids_[1], 2.0), Quadratic());
  const Expression n = ex::neg(e);
  // signbit is needed because -0.0 == 0.0 holds, so an ordinary comparison could not tell whether
  // a zero was negated.
  EXPECT_TRUE(std::signbit(n.offset()));
  EXPECT_TRUE(std::signbit(n.linear(ids_[0])));
  EXPECT_EQ(n.linear(ids_[1]), -2.0);
  // Negation keeps the shape: an empty but present part stays present and an absent one stays
  // absent.
  EXPECT_TRUE(n.quadratic_part().has_value());
  EXPECT_FALSE(n.higher_order_part().has_value());
}

TEST_F(ExpressionArithmetic, Scaling) {
  Quadratic q;
  q.add(ids_[0], ids_[1], 3.0);
  const Expression e(env_, -1.0, Linear::for_var(ids_[0], 2.0), q, HigherOrder());
  // Scaling by zero of either sign drops all entries but keeps the parts present, in contrast to e
  // - e, which keeps each entry at 0.0.
  for (const Expression& zero : {ex::mul(e, 0.0), ex::mul(-0.0, e), ex::mul(e, 0u)}) {
    EXPECT_TRUE(zero.linear_part().empty());
    EXPECT_EQ(zero.quadratic_part()->num_rows(), 0u);
    EXPECT_EQ(zero.higher_order_part()->size(), 0u);
    EXPECT_EQ(zero.nbytes(), 0u);
    EXPECT_EQ(zero.degree(), 0u);
  }
  // The offset is really multiplied, not reset: -1 * 0.0 is -0.0, and infinity times 0.0 below is
  // NaN.
  EXPECT_TRUE(std::signbit(ex::mul(e, 0.0).offset()));
  EXPECT_FALSE(ex::mul(Expression(2.0), 0.0).quadratic_part().has_value());
  EXPECT_TRUE(std::isnan(ex::mul(Expression(kInf), 0.0).offset()));

  // NaN is not treated like zero: the entries stay and become NaN. The pair is asked for as (y, x)
  // although it was added as (x, y).
  const Expression nan = ex::mul(e, kNaN);
  EXPECT_TRUE(std::isnan(nan.offset()));
  EXPECT_TRUE(std::isnan(nan.linear(ids_[0])));
  EXPECT_TRUE(std::isnan(nan.quadratic(ids_[1], ids_[0])));

  const Expression three = ex::mul(3u, e);
  EXPECT_EQ(three.offset(), -3.0);
  EXPECT_EQ(three.linear(ids_[0]), 6.0);
  EXPECT_EQ(three.quadratic(ids_[0], ids_[1]), 9.0);
}

}  // namespace
}  // namespace zelkmodel::core
