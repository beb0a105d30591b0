/*
 * Checks how products of variables and expressions are formed: first the id rules of `Multiplier`
 * and the landing of single terms through `fold`, then whole products, their errors and
 * environments with very large ids. The fixture supplies one environment with a variable of each
 * type under test, and the rule tests read it through a `VarTable` built under a read guard. The
 * last test multiplies random expressions and compares them with `ReferenceProduct`, which lists
 * the terms first and folds them afterwards. Most comparisons use debug text, because zero
 * entries, empty parts and NaN have to match too.
 */
#include "ops/term/products.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

namespace ex = ops::expr;
using ops::term::Multiplier;
using ops::term::VarMulRes;
using ops::term::VarTable;
using Ids = std::vector<VarId>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One variable of every type, and the twin of x: ids x=0, nx=1, y=2, s=3, t=4, i=5, r=6.
class Products : public ::testing::Test {
 protected:
  // The order of these calls fixes the ids, since each new variable takes the next one; the twin
  // of x must come right after x to get id 1.
  void SetUp() override {
    x_ = add("x", Vtype::Binary);
    nx_ = ops::vref::invert(VarRef(env_, x_)).value().id();
    y_ = add("y", Vtype::Binary);
    s_ = add("s", Vtype::Spin);
    t_ = add("t", Vtype::Spin);
    i_ = add("i", Vtype::Integer);
    r_ = add("r", Vtype::Real);
  }
  VarId add(const char* name, Vtype t) { return env_.insert(name, t, std::nullopt)->id(); }
  // A reference is just an environment and an id, so this can also name a variable that has been
  // removed, as the failure cases need.
  VarRef var(VarId id) const { return VarRef(env_, id); }
  Ids all() const { return {x_, nx_, y_, s_, t_, i_, r_}; }

  // "x*y 2" for a product term; a constant is its number alone.
  std::string text(VarMulRes m) const {
    // The ids are joined in the order the rule returned them, so a want of "y*x 2" differs from
    // "x*y 2".
    std::string out;
    for (const VarId id : m.ids) {
      if (!out.empty()) out += '*';
      out += var(id).name().value();
    }
    return out.empty() ? types::number_text(m.c) : out + " " + types::number_text(m.c);
  }

  ArcEnv env_;
  VarId x_ = 0, nx_ = 0, y_ = 0, s_ = 0, t_ = 0, i_ = 0, r_ = 0;
};

TEST_F(Products, PairRuleByType) {
  struct Case {
    VarId v;
    VarId id;
    const char* want;
  };
  // With coefficient 2, a repeated binary stays once, a spin pair leaves the bare constant, and x
  // with its twin gives zero. The other pairs keep both ids in the order given.
  const Case cases[] = {
      {x_, x_, "x 2"},     {nx_, nx_, "~x 2"}, {s_, s_, "2"},     {i_, i_, "i*i 2"},
      {r_, r_, "r*r 2"},   {x_, nx_, "0"},     {nx_, x_, "0"},    {x_, y_, "x*y 2"},
      {y_, x_, "y*x 2"},   {s_, t_, "s*t 2"},  {x_, s_, "x*s 2"}, {i_, r_, "i*r 2"},
      {nx_, y_, "~x*y 2"},
  };
  // Only reads may happen while this guard lives: inserting a variable here would fault, so the
  // variables are all added in `SetUp`.
  const ArcEnv::ReadGuard env = env_.read();
  const Ids ids = all();
  const VarTable table = VarTable::build(*env, {}, ids).value();
  Multiplier m(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(m.pair(c.v, c.id, 2.0)), c.want);
  }
}

TEST_F(Products, ManyIdRuleByType) {
  Ids long_spin_binary;  // past the length where repeats are found through a hash index
  // Twenty s and twenty x: the even number of spins cancels and the binaries fold into one, which
  // leaves "x 3".
  for (int k = 0; k < 20; ++k) long_spin_binary.insert(long_spin_binary.end(), {s_, x_});
  Ids long_with_twin = long_spin_binary;
  // A single ~x at the far end is enough to make the whole product zero.
  long_with_twin.push_back(nx_);
  struct Case {
    Ids ids;
    const char* want;
  };
  // Spins cancel in pairs, so r*s*r*s*s has one s left and gives r*r*s. In y*x*y the second y is
  // dropped, and the id order of the first occurrences stays. A variable together with its twin
  // gives zero wherever the two stand in the list.
  const Case cases[] = {
      {{s_, t_, s_}, "t 3"},         {{s_, t_, s_, t_}, "3"},
      {{y_, x_, y_}, "y*x 3"},       {{x_, x_, x_}, "x 3"},
      {{nx_, nx_, y_}, "~x*~x*y 3"},  // the pair rule would keep ~x once
      {{i_, i_, i_}, "i*i*i 3"},     {{r_, s_, r_, s_, s_}, "r*r*s 3"},
      {{x_, y_, nx_}, "0"},          {{nx_, s_, i_, r_, y_, x_}, "0"},
      {{i_, r_, y_}, "i*r*y 3"},     {long_spin_binary, "x 3"},
      {long_with_twin, "0"},
  };
  const ArcEnv::ReadGuard env = env_.read();
  const Ids ids = all();
  const VarTable table = VarTable::build(*env, {}, ids).value();
  Multiplier m(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(m.many(c.ids, 3.0)), c.want);
  }
}

TEST_F(Products, FoldLandsByIdCountAndZeroRules) {
  const VarId pair[] = {x_, y_};
  const VarId triple[] = {i_, i_, r_};
  Expression e(env_);
  // One zero term for each landing place: the offset, the linear part, the quadratic part and the
  // higher-order part. The last one is -0.0, which counts as zero as well.
  ops::term::fold(e, {{}, 0.0});
  ops::term::fold(e, {std::span(pair).first(1), 0.0});
  ops::term::fold(e, {pair, 0.0});
  ops::term::fold(e, {triple, -0.0});
  EXPECT_EQ(e.debug(), Expression(env_).debug());  // zeros create nothing

  ops::term::fold(e, {{}, 1.5});
  // NaN is not equal to zero, so it is not skipped and creates the quadratic part.
  ops::term::fold(e, {pair, kNaN});
  ops::term::fold(e, {triple, 2.0});
  ops::term::fold(e, {std::span(triple).first(2), 0.0});  // a square of i: skipped
  const VarId other[] = {x_, y_, r_};
  ops::term::fold(e, {other, 0.0});  // the part exists now: the zero entry stays
  EXPECT_EQ(e.offset(), 1.5);
  // NaN never equals itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(e.quadratic(x_, y_)));
  // The two entries are i*i*r at 2.0 and x*y*r at 0.0.
  EXPECT_EQ(e.higher_order_part()->size(), 2u);
  EXPECT_EQ(e.higher_order(other), 0.0);
}

TEST_F(Products, ExpressionTimesVariable) {
  const Expression x = Expression::from_var(var(x_)).value();
  const Expression s = Expression::from_var(var(s_)).value();
  struct Case {
    const char* name;
    Expression e;
    VarId by;
    Expression want;
  };
  // (x + 1)x is x + x = 2x because x*x is x, while (s + 1)s is 1 + s because s*s moves into the
  // offset. The product of x and ~x leaves no entry behind.
  const Case cases[] = {
      {"empty", Expression(env_), x_, Expression(env_)},
      {"constant 2", Expression(env_, 2.0), x_, Expression(env_, 0.0, Linear::for_var(x_, 2.0))},
      {"(x + 1) x", ex::add(x, 1.0), x_, Expression(env_, 0.0, Linear::for_var(x_, 2.0))},
      {"(s + 1) s", ex::add(s, 1.0), s_, Expression(env_, 1.0, Linear::for_var(s_, 1.0))},
      {"x ~x", x, nx_, Expression(env_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable may stand on either side, and both orders must give the same text.
    EXPECT_EQ(ex::mul(c.e, var(c.by)).value().debug(), ex::mul(var(c.by), c.e).value().debug());
    EXPECT_EQ(ex::mul(c.e, var(c.by)).value().debug(), c.want.debug());
  }
}

TEST_F(Products, ExpressionTimesExpressionEdgeCases) {
  const Expression x = Expression::from_var(var(x_)).value();
  const Expression y = Expression::from_var(var(y_)).value();
  // (x + y)(x - y) = x - y, with the pair (x, y) stored at 0.0.
  const Expression d = ex::mul(ex::add(x, y).value(), ex::sub(x, y).value()).value();
  // The cross terms are -1 and +1 at (x, y). The first is nonzero and creates the entry, and the
  // second brings it to 0.0 without removing it.
  EXPECT_EQ(d.linear(x_), 1.0);
  EXPECT_EQ(d.linear(y_), -1.0);
  ASSERT_TRUE(d.quadratic_part().has_value());
  EXPECT_EQ(d.quadratic_part()->num_terms(), 1u);
  EXPECT_EQ(d.quadratic(x_, y_), 0.0);

  // Times a constant: e * k keeps zero entries and empty parts, e * Expression(k) does not.
  Linear with_zero = Linear::for_vars(x_, 0.0, y_, 2.0);
  const Expression e(env_, 1.0, with_zero, Quadratic(), HigherOrder());
  // Here the terms are folded into a new expression, where 0.0 * 3 at x creates nothing, so only y
  // and the offset remain.
  const Expression by_expr = ex::mul(e, Expression(env_, 3.0)).value();
  EXPECT_EQ(by_expr.debug(), Expression(env_, 3.0, Linear::for_var(y_, 6.0)).debug());
  // Scaling by a plain number changes values alone: x stays stored at 0.0 and both empty parts
  // stay present.
  EXPECT_EQ(ex::mul(e, 3.0).debug(),
            Expression(env_, 3.0, Linear::for_vars(x_, 0.0, y_, 6.0), Quadratic(), HigherOrder())
                .debug());

  // The sums run in block order: other's offset, then its linear part. For x binary,
  // (1 - 1e16 x)(-1 + x) adds 1e16, then 1 (lost to rounding), then -1e16 at x.
  const Expression a(env_, 1.0, Linear::for_var(x_, -1e16));
  const Expression b(env_, -1.0, Linear::for_var(x_, 1.0));
  const Expression ab = ex::mul(a, b).value();
  // The offset is 1 * -1, and no other term lands there, as x*x stays linear.
  EXPECT_EQ(ab.offset(), -1.0);
  EXPECT_EQ(ab.linear_part().size(), 1u);
  // Exact arithmetic would give 1. Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16
  // and subtracting 1e16 leaves 0. Adding the 1 last would give 1, so this value pins the order of
  // the sums.
  EXPECT_EQ(ab.linear(x_), 0.0);
}

TEST_F(Products, ChecksComeFirstAndFailuresChangeNothing) {
  ArcEnv other;
  const VarRef foreign = other.insert("z", Vtype::Real, std::nullopt).value();
  const VarId gone = add("gone", Vtype::Real);
  // Built before the removal below, so that it goes on holding an id whose variable is gone.
  const Expression holds_gone(env_, 0.0, Linear::for_var(gone, 1.0));
  env_.remove(var(gone));
  Quadratic q;
  q.add(x_, y_, 3.0);
  // Offset, linear and quadratic parts are all filled, so a product that stopped halfway would
  // show in the text.
  const Expression base(env_, 1.0, Linear::for_var(i_, 2.0), q);
  const std::string missing = "variable does not exist: " + std::to_string(gone);

  struct Case {
    const char* name;
    Expression self;
    std::function<Status(Expression&)> op;
    std::string error;
  };
  // An expression made from a number alone does not belong to `env_`, so it counts as foreign
  // although it holds no variable. A removed variable is found whether it is the factor itself or
  // stored on either side.
  const Case cases[] = {
      {"foreign variable", base, [&](Expression& e) { return e.mul_assign(foreign); },
       "different environments encountered"},
      {"foreign expression", base, [&](Expression& e) { return e.mul_assign(Expression(2.0)); },
       "different environments encountered"},
      {"removed variable", base, [&](Expression& e) { return e.mul_assign(var(gone)); }, missing},
      {"removed variable stored in self", holds_gone,
       [&](Expression& e) { return e.mul_assign(var(x_)); }, missing},
      {"removed variable stored in other", base,
       [&](Expression& e) { return e.mul_assign(holds_gone); }, missing},
      {"power of an expression holding it", holds_gone,
       [&](Expression& e) { return e.pow_assign(2); }, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The operation works on a copy, which leaves `c.self` as the untouched value to compare with
    // after the failure.
    Expression e = c.self;
    const Status s = c.op(e);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().display(), c.error);
    EXPECT_EQ(e.debug(), c.self.debug());
  }
}

// Ids far apart, as decoded data may hold them: the rules read the environment's own index
// instead of a table as long as the largest id.
TEST(ProductsSparseIds, LargeIdsNeedNoLargeTable) {
  // A table with one slot for each id up to this one would need four billion slots.
  const VarId big = 4'000'000'000u;
  // Restoring from records lets the test choose the ids itself; `insert` would hand them out in
  // sequence.
  std::vector<std::pair<VarId, Variable>> records;
  records.emplace_back(0, Variable::create("s", Vtype::Spin, std::nullopt).value());
  records.emplace_back(big, Variable::create("r", Vtype::Real, std::nullopt).value());
  const ArcEnv env(Environment::restore(std::move(records), std::nullopt).value());
  const VarRef s(env, 0);
  const VarRef r(env, big);
  Expression e = ex::add(ops::vref::mul(s, 2.0).value(), r).value();  // 2s + r
  // (2s + r)^2 = 4 s*s + 4 s*r + r*r, and s*s is 1, so the first term becomes the offset 4.
  ASSERT_TRUE(e.pow_assign(2));
  EXPECT_EQ(e.offset(), 4.0);
  EXPECT_EQ(e.quadratic(0, big), 4.0);
  EXPECT_EQ(e.quadratic(big, big), 1.0);
}

// The product lists written out as the rules tabulate them, block by block, and folded only
// at the end: the production code folds each term as it is formed, which must give the same
// bits, zero entries, part presence and higher-order order.
class ReferenceProduct {
 public:
  // The id rules still come from `Multiplier`, so this class checks the order and folding of the
  // terms; the rules themselves are covered by the table tests above.
  explicit ReferenceProduct(const VarTable& table) : m_(table) {}

  // Lists the offset, linear, quadratic and higher-order terms of `e` times x, in that order.
  // Clearing the list first lets one object serve several products.
  Expression times_var(const Expression& e, VarId x) {
    terms_.clear();
    // The offset turns into a linear term of x. A NaN offset passes this test and is kept.
    if (e.offset() != 0.0) keep_term({{x}, e.offset()});
    for (const Term& a : entries(e.linear_part())) keep(m_.pair(x, a.ids[0], a.c));
    for (const Term& a : entries(e.quadratic_part())) keep(m_.many(cat(a.ids, {x}), a.c));
    for (const Term& a : entries(e.higher_order_part())) keep(m_.many(cat(a.ids, {x}), a.c));
    return folded(e);
  }

  // Goes through `o` block by block: its offset times all of `e`, then its linear, quadratic and
  // higher-order parts, each first against the offset of `e` and then against its stores. Rounded
  // sums depend on this order, so moving a line can change the last bits of the result.
  Expression times_expr(const Expression& e, const Expression& o) {
    terms_.clear();
    const double k = o.offset();
    keep_term({{}, e.offset() * k});
    for (const Term& a : all_entries(e)) keep_term({a.ids, a.c * k});
    const std::vector<Term> lin = entries(e.linear_part());
    const std::vector<Term> quad = entries(e.quadratic_part());
    const std::vector<Term> ho = entries(e.higher_order_part());
    const std::vector<Term> l = entries(o.linear_part());
    for (const Term& b : l) keep_term({b.ids, b.c * e.offset()});
    times(lin, l);
    // The linear entries of `o` now drive the outer loop, unlike in the line above. `times`
    // expects the store with fewer ids per term on the outside.
    times(l, quad);
    times(l, ho);
    if (o.quadratic_part()) {
      const std::vector<Term> q = entries(o.quadratic_part());
      for (const Term& b : q) keep_term({b.ids, e.offset() * b.c});
      times(lin, q);
      times(quad, q);
      times(q, ho);
    }
    if (o.higher_order_part()) {
      const std::vector<Term> h = entries(o.higher_order_part());
      for (const Term& b : h) keep_term({b.ids, b.c * e.offset()});
      times(lin, h);
      times(quad, h);
      times(ho, h);
    }
    return folded(e);
  }

 private:
  // Owns its ids, while a `VarMulRes` only views ids kept elsewhere; the terms have to last until
  // they are folded at the end.
  struct Term {
    Ids ids;
    double c;
  };
  // Takes `a` by value, so the ids of the stored term are not changed by the append.
  static Ids cat(Ids a, const Ids& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static std::vector<Term> entries(const Linear& l) {
    std::vector<Term> out;
    for (const OneVarTerm& t : l) out.push_back({{t.idx}, t.bias});
    return out;
  }
  // An absent part gives an empty list, the same as a present part without entries. Rows and
  // columns come in stored order.
  static std::vector<Term> entries(const OptionalBox<Quadratic>& q) {
    std::vector<Term> out;
    if (!q) return out;
    for (const TwoVarTerm& row : q->adj()) {
      for (const OneVarTerm& t : row.neighborhood) out.push_back({{row.idx, t.idx}, t.bias});
    }
    return out;
  }
  static std::vector<Term> entries(const OptionalBox<HigherOrder>& h) {
    std::vector<Term> out;
    if (!h) return out;
    for (const HigherOrder::Entry t : h->iter_contrib())
      out.push_back({{t.ids.begin(), t.ids.end()}, t.bias});
    return out;
  }
  static std::vector<Term> all_entries(const Expression& e) {
    std::vector<Term> out = entries(e.linear_part());
    // `entries` returns a new vector, so its terms can be moved out without touching the
    // expression.
    for (Term& t : entries(e.quadratic_part())) out.push_back(std::move(t));
    for (Term& t : entries(e.higher_order_part())) out.push_back(std::move(t));
    return out;
  }
  void keep(VarMulRes m) { terms_.push_back({{m.ids.begin(), m.ids.end()}, m.c}); }
  void keep_term(Term t) { terms_.push_back(std::move(t)); }
  // Outer store times inner store, one row of the rule table per pairing of kinds.
  void times(const std::vector<Term>& outer, const std::vector<Term>& inner) {
    for (const Term& a : outer) {
      for (const Term& b : inner) {
        if (a.ids.size() == 1) {
          // The outer coefficient is multiplied in after the rule has run. So x times ~x, which is
          // 0 by the rule, still becomes a NaN constant when the outer coefficient is NaN.
          VarMulRes m = b.ids.size() == 1 ? m_.pair(a.ids[0], b.ids[0], b.c)
                                          : m_.many(cat(b.ids, a.ids), b.c);
          m.c *= a.c;
          keep(m);
        } else if (a.ids.size() == 2 && b.ids.size() == 2) {
          // Outer (i, j) with inner (k, l) is handed over as j, k, l, i.
          keep(m_.many(Ids{a.ids[1], b.ids[0], b.ids[1], a.ids[0]}, b.c * a.c));
        } else if (a.ids.size() == 2) {
          // The outer pair follows the inner ids in reverse: (i, j) with (k, l, m) becomes k, l,
          // m, j, i.
          keep(m_.many(cat(b.ids, {a.ids[1], a.ids[0]}), b.c * a.c));
        } else {
          keep(m_.many(cat(b.ids, a.ids), b.c * a.c));
        }
      }
    }
  }
  // Starts from an empty expression in the same environment, so a part exists in the result only
  // if some term created it.
  Expression folded(const Expression& e) const {
    Expression r(e.env());
    for (const Term& t : terms_) ops::term::fold(r, {t.ids, t.c});
    return r;
  }

  Multiplier m_;
  std::vector<Term> terms_;
};

TEST_F(Products, FoldedAsFormedEqualsTheRuleTables) {
  std::mt19937 rng(11);
  // 1e16 beside 1.0 makes sums depend on their order, the two zeros exercise the skipping of
  // terms, and NaN shows where a coefficient is carried along or dropped.
  const double pool[] = {1.0, -1.0, 0.5, 3.0, 1e16, -1e16, 0.0, -0.0, kNaN};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  const Ids ids = all();
  std::uniform_int_distribution<std::size_t> which(0, ids.size() - 1);
  std::uniform_int_distribution<int> count(0, 4);
  const auto random_expression = [&] {
    Expression e(env_, pool[pick(rng)]);
    // Adding through `index_mut` lets a repeated id sum up and keeps an entry whose value is zero.
    for (int k = count(rng); k > 0; --k)
      e.linear_part().index_mut(ids[which(rng)]) += pool[pick(rng)];
    if (count(rng) > 1) {
      // The part is created before the count is drawn, so it may be present and empty.
      e.quadratic_part().emplace();
      for (int k = count(rng); k > 0; --k) {
        e.quadratic_part()->index_mut(ids[which(rng)], ids[which(rng)]) += pool[pick(rng)];
      }
    }
    if (count(rng) > 2) {
      e.higher_order_part().emplace();
      for (int k = count(rng); k > 0; --k) {
        const Ids key = {ids[which(rng)], ids[which(rng)], ids[which(rng)]};
        e.higher_order_part()->add(key, pool[pick(rng)]);
      }
    }
    return e;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const Expression e = random_expression();
    const Expression o = random_expression();
    const VarId v = ids[which(rng)];
    // Declared outside the block so that they outlive the read guard, which is released before the
    // products under test run.
    Expression want_expr(env_);
    Expression want_var(env_);
    {
      const ArcEnv::ReadGuard env = env_.read();
      const VarTable table = VarTable::build(*env, {}, ids).value();
      ReferenceProduct ref(table);
      want_expr = ref.times_expr(e, o);
      want_var = ref.times_var(e, v);
    }
    // Text treats NaN as equal to NaN and shows zero entries and empty parts, which a comparison
    // of values would not.
    EXPECT_EQ(ex::mul(e, o).value().debug(), want_expr.debug());
    EXPECT_EQ(ex::mul(e, var(v)).value().debug(), want_var.debug());
  }
}

}  // namespace
}  // namespace zelkmodel::core
