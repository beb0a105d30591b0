/*
 * Checks how an expression is built and what its queries report: the term walk, the variable walk,
 * degree, part tests and coefficient lookups. Two views run through the tests. Terms and lookups
 * use only the stored coefficients, and the term walk skips zeros; variable queries count stored
 * zeros but ask the environment, so they leave out removed variables and inverted twins. Degree
 * and the part tests use the stored entries, with rules of their own for zeros.
 */
#include "zelkmodel/core/expression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Ids = std::vector<VarId>;

// The term walk as (ids, coefficient) pairs.
std::vector<std::pair<Ids, double>> terms(const Expression& e) {
  // Copies the walk into plain pairs so that a test can compare ids, coefficients and order at
  // once. The offset appears as a pair with no ids.
  std::vector<std::pair<Ids, double>> out;
  for (const ExprTerm& t : e.items())
    out.emplace_back(Ids(t.ids().begin(), t.ids().end()), t.bias());
  return out;
}

// Ids in the order of the variable walk, which gives each variable once, at its first occurrence.
Ids var_ids(const Expression& e) {
  Ids out;
  for (const VarRef& v : e.vars()) out.push_back(v.id());
  return out;
}

VarRef add_var(ArcEnv& env, const char* name, Vtype vtype = Vtype::Real) {
  Result<VarRef> v = env.insert(name, vtype, std::nullopt);
  EXPECT_TRUE(v.has_value());
  return *v;
}

TEST(Expression, CreatedFromNumbersAndStoresInNewEnvironments) {
  const Expression c(3.5);
  EXPECT_EQ(c.degree(), 0u);
  EXPECT_TRUE(c.is_constant());
  EXPECT_FALSE(c.quadratic_part().has_value());
  EXPECT_FALSE(c.higher_order_part().has_value());
  EXPECT_EQ(terms(c), (std::vector<std::pair<Ids, double>>{{{}, 3.5}}));
  // A zero offset of either sign is no term, so the walk over a zero constant is empty.
  EXPECT_TRUE(terms(Expression(0.0)).empty());
  EXPECT_TRUE(terms(Expression(-0.0)).empty());
  // Each number gets a new environment, so two equal constants do not belong together.
  EXPECT_NE(Expression(1.0).env_id(), Expression(1.0).env_id());
  // The shift binds tighter than the bitwise or, so this is 2^53 + 1, which rounds to 2^53 as a
  // double.
  EXPECT_EQ(Expression(std::uint64_t{1} << 53 | 1).offset(), 9007199254740992.0);
  EXPECT_EQ(Expression(std::uint8_t{7}).offset(), 7.0);

  // Id 4 does not exist in the new, empty environment. Construction does not check ids, and the
  // lookup still finds the coefficient.
  const Expression lin(Linear::for_var(4, 2.0));
  EXPECT_EQ(lin.linear(4), 2.0);
  EXPECT_EQ(lin.env().len(), 0u);
  // The braces matter: with parentheses around Quadratic() this line would declare a function
  // instead of an object.
  const Expression quad{Quadratic()};
  EXPECT_TRUE(quad.quadratic_part().has_value());
  EXPECT_EQ(quad.degree(), 0u);
  const Expression ho{HigherOrder()};
  EXPECT_TRUE(ho.higher_order_part().has_value());
  EXPECT_FALSE(ho.quadratic_part().has_value());
}

TEST(Expression, CreatedFromAVariable) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const Expression e = Expression::from_var(x).value();
  EXPECT_EQ(e.env_id(), env.id());
  EXPECT_EQ(e.linear(x.id()), 1.0);
  EXPECT_EQ(e.offset(), 0.0);
  EXPECT_EQ(terms(e), (std::vector<std::pair<Ids, double>>{{{0}, 1.0}}));
  EXPECT_EQ(var_ids(e), Ids{0});
  EXPECT_EQ(e.degree(), 1u);

  env.remove(x);
  // from_var checks that the variable still exists and reports its id, here 0, instead of building
  // an expression on it.
  const Result<Expression> gone = Expression::from_var(x);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().display(), "variable does not exist: 0");
}

TEST(Expression, WalkOrders) {
  ArcEnv env;
  for (const char* n : {"x", "y", "z", "w"}) add_var(env, n);
  Quadratic q;
  q.add(0, 1, 1.0);         // x·y
  q.add(3, 1, 2.0);         // w·y: kept at row y
  q.add(2, 2, 0.0);         // ignored
  q.index_mut(1, 1) = 0.0;  // stored 0.0: counts for the variables, not for the terms
  HigherOrder h;
  h.add(Ids{3, 2, 0}, -1.0);
  // Another stored zero. It adds no term and, as x and y already occur in the quadratic part, no
  // new variable either.
  h.add(Ids{1, 0, 0}, 0.0);
  const Expression e(env, 4.0, Linear::for_vars(2, 5.0, 3, 0.0), std::move(q), std::move(h));

  // Terms come as linear, quadratic, higher-order and then the offset. The entry for w at 0.0 is
  // left out, and each key is listed in ascending order.
  const std::vector<std::pair<Ids, double>> want = {
      {{2}, 5.0}, {{0, 1}, 1.0}, {{1, 3}, 2.0}, {{0, 2, 3}, -1.0}, {{}, 4.0}};
  EXPECT_EQ(terms(e), want);
  // z and w come first, from the linear part, w despite its 0.0. x and y follow from the quadratic
  // rows, and later occurrences add nothing.
  EXPECT_EQ(var_ids(e), (Ids{2, 3, 0, 1}));
  EXPECT_EQ(e.num_vars(), 4u);
  // The argument is the starting value of the maximum: from 0 the ids give 3, from 10 none is
  // larger and 10 stays.
  EXPECT_EQ(e.vars().fold_max_id(0), 3u);
  EXPECT_EQ(e.vars().fold_max_id(10), 10u);
}

TEST(Expression, TermWalkYieldsNaNAndSkipsZeros) {
  HigherOrder h;
  h.add(Ids{1, 2, 3}, kNaN);
  // -0.0 equals zero and is skipped. NaN does not equal zero, so it counts as a term, and of four
  // stored values only the two NaN ones are left.
  Linear l = Linear::for_vars(0, -0.0, 1, kNaN);
  const Expression e(ArcEnv(), -0.0, std::move(l), std::nullopt, std::move(h));
  const std::vector<std::pair<Ids, double>> got = terms(e);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, Ids{1});
  EXPECT_TRUE(std::isnan(got[0].second));
  EXPECT_EQ(got[1].first, (Ids{1, 2, 3}));
}

TEST(Expression, InvertedTwinsAreTermsButNotVariables) {
  ArcEnv env;
  const VarRef x = add_var(env, "x", Vtype::Binary);
  // The twin has an id of its own. Variable queries skip it and do not report x in its place, so
  // an expression with a real term can have num_vars 0.
  const VarRef nx = env.insert_inverted(x).value();
  const Expression e(env, 0.0, Linear::for_var(nx.id(), 3.0));
  EXPECT_TRUE(var_ids(e).empty());
  EXPECT_EQ(e.num_vars(), 0u);
  EXPECT_TRUE(e.vtypes().empty());
  EXPECT_FALSE(e.contains(nx));
  EXPECT_EQ(terms(e), (std::vector<std::pair<Ids, double>>{{{nx.id()}, 3.0}}));
}

TEST(Expression, StoredZerosCountForVariablesAndDegree) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  // 1 - 1 leaves an entry at 0.0 for x. The term walk drops it, but degree, the constant test and
  // the variable queries still see it.
  Linear l;  // x - x
  l.add(x.id(), 1.0);
  l.add(x.id(), -1.0);
  const Expression e(env, 0.0, l);
  EXPECT_EQ(e.degree(), 1u);
  EXPECT_FALSE(e.is_constant());
  EXPECT_EQ(var_ids(e), Ids{0});
  EXPECT_EQ(e.num_vars(), 1u);
  EXPECT_TRUE(terms(e).empty());
  EXPECT_TRUE(e.contains(x));
}

TEST(Expression, DegreeAndPartTests) {
  const auto ho = [](std::vector<std::pair<Ids, double>> entries) {
    HigherOrder h;
    for (const auto& [ids, c] : entries) h.add(ids, c);
    return h;
  };
  Quadratic one_pair;
  one_pair.add(0, 1, 1.0);
  Quadratic empty_row;
  // A row without neighbours holds no pair, so it must not raise the degree; the case with the
  // empty row expects 1, from its linear entry.
  empty_row.push_back_empty(0);
  Quadratic zero_entry;
  // index_mut stores the pair even at 0.0, and a stored quadratic entry counts for the degree
  // whatever its value.
  zero_entry.index_mut(0, 1) = 0.0;
  struct Case {
    const char* name;
    Expression e;
    std::size_t degree;
    bool quadratic;
    bool higher_order;
  };
  // Higher-order keys that are all zero count for nothing, hence degree 2 in "zero only". Once one
  // key is nonzero, the longest key decides, even a zero one, hence 4. The cancelling sum shows
  // that coefficients are tested one by one and not added up, and the short key that a part can
  // count as higher-order while the degree comes from the quadratic.
  Case cases[] = {
      {"constant", Expression(2.0), 0, false, false},
      {"empty parts", Expression(ArcEnv(), 1.0, {}, Quadratic(), HigherOrder()), 0, false, false},
      {"linear zero", Expression(Linear::for_vars(0, 0.0, 1, 0.0)), 1, false, false},
      {"empty row", Expression(ArcEnv(), 0.0, Linear::for_var(0, 1.0), empty_row), 1, false, false},
      {"zero entry", Expression(zero_entry), 2, true, false},
      {"quadratic", Expression(one_pair), 2, true, false},
      {"cancelling sum", Expression(ho({{{0, 1, 2}, 1.0}, {{3, 4, 5}, -1.0}})), 3, false, true},
      {"zero only", Expression(ArcEnv(), 0.0, {}, one_pair, ho({{{0, 1, 2, 3}, 0.0}})), 2, true,
       false},
      {"zero entry counts for degree", Expression(ho({{{0, 1, 2}, 1.0}, {{0, 1, 2, 3}, 0.0}})), 4,
       false, true},
      {"nan", Expression(ho({{{0, 1, 2}, kNaN}})), 3, false, true},
      {"short key", Expression(ArcEnv(), 0.0, {}, one_pair, ho({{{5}, 1.0}})), 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.e.degree(), c.degree);
    EXPECT_EQ(c.e.has_quadratic(), c.quadratic);
    EXPECT_EQ(c.e.has_higher_order(), c.higher_order);
    EXPECT_EQ(c.e.is_constant(), c.degree == 0);
  }
}

TEST(Expression, Lookups) {
  Quadratic q;
  q.add(5, 2, 2.0);
  HigherOrder h;
  h.add(Ids{4, 1, 1}, 3.0);
  const Expression e(ArcEnv(), 0.0, Linear::for_var(3, 1.5), q, h);
  EXPECT_EQ(e.linear(3), 1.5);
  EXPECT_EQ(e.linear(4), 0.0);
  EXPECT_EQ(e.quadratic(5, 2), 2.0);
  EXPECT_EQ(e.quadratic(2, 5), 2.0);
  // Keys match in any order but with repeats counted: 1, 4, 1 finds the entry stored as 4, 1, 1,
  // while 1, 4 is a different key and gives 0.0.
  EXPECT_EQ(e.higher_order(Ids{1, 4, 1}), 3.0);
  EXPECT_EQ(e.higher_order(Ids{1, 4}), 0.0);
  const Expression bare(1.0);
  // An absent part reads as 0.0, so callers need no check for its presence before a lookup.
  EXPECT_EQ(bare.quadratic(1, 2), 0.0);
  EXPECT_EQ(bare.higher_order(Ids{1, 2, 3}), 0.0);
}

TEST(Expression, FromDenseQuadratic) {
  ArcEnv env;
  {
    // The diagonal 1, 0 becomes the linear part, and only its nonzero entry is stored. The two
    // off-diagonal values are summed, 2 + -2 = 0, so no row is made, yet the quadratic part is
    // present.
    const std::vector<double> m = {1, 2, -2, 0};
    const Expression e = Expression::from_dense_quadratic(m, 2, std::nullopt, env).value();
    EXPECT_EQ(e.env_id(), env.id());
    EXPECT_EQ(e.linear_part(), Linear::for_var(0, 1.0));
    ASSERT_TRUE(e.quadratic_part().has_value());
    EXPECT_EQ(e.quadratic_part()->num_rows(), 0u);
    EXPECT_EQ(e.offset(), 0.0);
    EXPECT_EQ(e.degree(), 1u);
  }
  {
    // Only the first n * n values count; NaN sums are stored, zero sums are not.
    const std::vector<double> m = {0, 1, 2, 3, 4, kNaN, 1, -5, 0, 99};
    const Expression e = Expression::from_dense_quadratic(m, 3, -0.0, env).value();
    // An offset of -0.0 comes out as +0.0; a plain == could not show the difference.
    EXPECT_FALSE(std::signbit(e.offset()));
    EXPECT_EQ(e.linear_part(), Linear::for_var(1, 4.0));
    EXPECT_EQ(e.quadratic(0, 1), 4.0);
    EXPECT_EQ(e.quadratic(0, 2), 3.0);
    EXPECT_TRUE(std::isnan(e.quadratic(1, 2)));
    EXPECT_EQ(e.quadratic_part()->num_rows(), 2u);
  }
  const Expression none = Expression::from_dense_quadratic({}, 0, 2.5, env).value();
  EXPECT_TRUE(none.linear_part().empty());
  EXPECT_TRUE(none.quadratic_part().has_value());
  EXPECT_EQ(none.offset(), 2.5);

  const std::vector<double> short_m = {1, 2, 3};
  const Result<Expression> bad = Expression::from_dense_quadratic(short_m, 2, std::nullopt, env);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Computation);
  EXPECT_EQ(bad.error().display(),
            "error during computation: a dense matrix of 2 x 2 needs that many values, got 3");
  // n * n would be 2^66, which wraps to 0 in 64 bits, and three values would then seem enough. The
  // size check has to refuse this n as well.
  const Result<Expression> huge =
      Expression::from_dense_quadratic(short_m, std::size_t{1} << 33, std::nullopt, env);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind(), ErrorKind::Computation);
}

TEST(Expression, ContainsComparesIdsOnly) {
  ArcEnv env;
  const VarRef x = add_var(env, "x");
  const VarRef y = add_var(env, "y");
  const VarRef z = add_var(env, "z");
  Quadratic q;
  // Only the row of x is written, so z appears just as a neighbour, and contains has to look there
  // as well as at the row ids.
  q.index_mut(0).push_back(2, 1.0);  // x·z
  q.push_back_empty(1);              // y's row holds nothing
  const Expression e(env, 0.0, {}, q);
  EXPECT_TRUE(e.contains(x));
  EXPECT_TRUE(e.contains(z));
  EXPECT_FALSE(e.contains(y));
  ArcEnv other;
  const VarRef a = add_var(other, "a");
  EXPECT_TRUE(e.contains(a));  // id 0, like x
}

TEST(Expression, VariableTypesInOrderOfFirstOccurrence) {
  ArcEnv env;
  const VarRef b = add_var(env, "b", Vtype::Binary);
  const VarRef s = add_var(env, "s", Vtype::Spin);
  const VarRef i = add_var(env, "i", Vtype::Integer);
  const VarRef nb = env.insert_inverted(b).value();
  Quadratic q;
  // The pair is kept at row b, the smaller id, so Binary comes before Spin although s is passed
  // first. Integer leads because the linear part is walked first.
  q.add(s.id(), b.id(), 1.0);
  const Expression e(env, 0.0, Linear::for_vars(i.id(), 1.0, nb.id(), 1.0), q);
  EXPECT_EQ(e.vtypes(), (std::vector<Vtype>{Vtype::Integer, Vtype::Binary, Vtype::Spin}));
}

TEST(Expression, RemovedVariablesAreAbsentFromVariableQueries) {
  ArcEnv env;
  const VarRef x = add_var(env, "x", Vtype::Spin);
  const VarRef y = add_var(env, "y", Vtype::Integer);
  HigherOrder h;
  h.add(Ids{0, 1, 1}, 2.0);
  const Expression e(env, 0.0, Linear::for_vars(0, 1.0, 1, 1.0), std::nullopt, h);
  env.remove(y);
  EXPECT_EQ(var_ids(e), Ids{0});
  EXPECT_EQ(e.num_vars(), 1u);
  EXPECT_EQ(e.vtypes(), std::vector<Vtype>{Vtype::Spin});
  EXPECT_TRUE(e.contains(x));
  // y is still stored in the linear and higher-order parts, but once removed it no longer counts
  // as contained.
  EXPECT_FALSE(e.contains(y));
  // The term walk and the lookups do not read the environment.
  EXPECT_EQ(terms(e).size(), 3u);
  EXPECT_EQ(e.linear(y.id()), 1.0);
  // The key 0, 1, 1 still has three ids, so the degree does not drop when y is removed.
  EXPECT_EQ(e.degree(), 3u);
}

}  // namespace
}  // namespace zelkmodel::core
