/*
 * Checks three ways to evaluate an expression: from a dense vector indexed by variable id, from
 * one sample that gives values by name, and over the rows of a solution at once. The by-name tests
 * also cover the step that turns names into a dense vector, deriving inverted twins and leaving
 * removed variables at zero. The tests demand that the ways agree to the last bit, so the order of
 * operations is part of the contract, and that they fail with the same errors.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "zelkmodel/core/direct_sample.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/ops/utils.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

using Ids = std::vector<VarId>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Evaluation : public ::testing::Test {
 protected:
  // Ids follow the order of insertion from 0, and the tests below rely on this when they write
  // dense vectors or expect an id in an error text.
  VarRef add(const char* name, Vtype t) { return env_.insert(name, t, std::nullopt).value(); }
  static DirectSample sample(std::initializer_list<std::pair<const char*, double>> values) {
    DirectSample s;
    for (const auto& [name, value] : values) s.insert(name, value);
    return s;
  }

  ArcEnv env_;
};

TEST_F(Evaluation, QuickFollowsOneOrderOfOperations) {
  const VarId x = add("x", Vtype::Real).id();
  const VarId y = add("y", Vtype::Real).id();
  const VarId z = add("z", Vtype::Integer).id();
  Quadratic xy;
  xy.add(x, y, 0.3);
  HigherOrder zzz;
  zzz.add(Ids{z, z, z}, 3.0);
  // Indexed by id: x = 3, y = 7, z = 2. The cubic term below is then 2 * 2 * 2 * 3 = 24.
  const std::vector<double> at = {3.0, 7.0, 2.0};
  // (3 x 7) x 0.3 differs from 3 x (7 x 0.3) and (3 x 0.3) x 7 in the last bit.
  ASSERT_NE((3.0 * 7.0) * 0.3, 3.0 * (7.0 * 0.3));
  // These two checks guard the test itself: if the groupings rounded alike, the equality below
  // could not tell them apart.
  ASSERT_NE((3.0 * 7.0) * 0.3, (3.0 * 0.3) * 7.0);
  EXPECT_EQ(Expression(env_, 0.0, {}, xy).evaluate_sample_quick(at).value(), (3.0 * 7.0) * 0.3);
  EXPECT_EQ(Expression(env_, 0.0, {}, std::nullopt, zzz).evaluate_sample_quick(at).value(), 24.0);
  // A constant uses no variable id, so an empty sample is long enough, even though the environment
  // has three variables.
  EXPECT_EQ(Expression(env_, 2.5).evaluate_sample_quick({}).value(), 2.5);

  // Stored zeros take part: 0.0 x inf is NaN; NaN and inf values propagate.
  Linear zero;
  // Writes the zero coefficient through index_mut so that the term is stored. If it were skipped
  // in evaluation, the result would be 1.0 instead of NaN.
  zero.index_mut(x) = 0.0;
  const Expression zx(env_, 1.0, zero);
  EXPECT_TRUE(std::isnan(zx.evaluate_sample_quick(std::vector<double>{kInf}).value()));
  const Expression x1(env_, 0.0, Linear::for_var(x, 1.0));
  EXPECT_TRUE(std::isnan(x1.evaluate_sample_quick(std::vector<double>{kNaN}).value()));
  EXPECT_EQ(x1.evaluate_sample_quick(std::vector<double>{-kInf}).value(), -kInf);
}

TEST_F(Evaluation, QuickRefusesAShortSample) {
  HigherOrder h;
  // The environment is empty here: the quick path checks the ids against the length of the sample,
  // not against existing variables.
  h.add(Ids{0, 1, 5}, 1.0);
  const Expression e(env_, 0.0, Linear::for_var(2, 1.0), std::nullopt, h);
  EXPECT_EQ(
      e.evaluate_sample_quick(std::vector<double>(5, 1.0)).error().display(),
      "sample incorrect length: the sample holds 5 values, the expression uses variable id 5");
  // Six values cover ids 0 to 5, so this length is just enough: 2 + 2 * 2 * 2 = 10.
  EXPECT_EQ(e.evaluate_sample_quick(std::vector<double>(6, 2.0)).value(), 10.0);
}

TEST_F(Evaluation, ByNameReadsEveryVariableAndDerivesTwins) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef nx = ops::vref::invert(x).value();
  const VarRef gone = add("gone", Vtype::Real);
  const VarRef r = add("r", Vtype::Real);
  // Removing a variable leaves a gap: r keeps id 3, and the sample needs no value for id 2.
  env_.remove(gone);
  const Expression e(env_, 1.0, Linear::for_vars(nx.id(), 2.0, r.id(), 3.0));
  // The twin is 1 - x (no check for 0 or 1); its own name and the removed variable are never
  // asked for.
  EXPECT_EQ(e.evaluate_sample(sample({{"x", 0.25}, {"r", 1.0}})).value(), 1.0 + 2.0 * 0.75 + 3.0);
  // Every other variable is required, also one the expression does not use.
  EXPECT_EQ(Expression(env_, 1.0).evaluate_sample(sample({{"r", 1.0}})).error().display(),
            "variable does not exist: x");
  EXPECT_EQ(Expression(2.0).evaluate_sample(sample({})).value(), 2.0);  // empty environment

  // Starts with a leftover value and the wrong length, to show that the vector is resized and
  // overwritten. In the result, slot 1 is the twin, 1 - 1 = 0, and slot 2 is the removed variable,
  // filled with 0.
  std::vector<double> dense = {9.0};
  ASSERT_TRUE(ops::utils::fill_dense_sample(*env_.read(), sample({{"x", 1.0}, {"r", 5.0}}), dense));
  EXPECT_EQ(dense, (std::vector<double>{1.0, 0.0, 0.0, 5.0}));
}

// Each broken state is checked through a dictionary and through the rows of a solution.
TEST_F(Evaluation, ByNameRefusesBrokenVariables) {
  const VarRef x = add("x", Vtype::Binary);
  const VarRef nx = ops::vref::invert(x).value();
  const VarRef gone = add("gone", Vtype::Real);
  const Expression uses_gone(env_, 0.0, Linear::for_var(gone.id(), 1.0));
  env_.remove(gone);
  Solution one_row;
  one_row.add_real("x", {1.0}).value();
  // Evaluates the same x = 1 from a dictionary and from a one-row solution, requires the same
  // error text from both, and returns it so that the caller can check the wording.
  const auto both = [&](const Expression& e) {
    const std::string by_dict = e.evaluate_sample(sample({{"x", 1.0}})).error().display();
    EXPECT_EQ(e.evaluate_samples(one_row.samples()).error().display(), by_dict);
    return by_dict;
  };
  EXPECT_EQ(both(uses_gone), "variable does not exist: 2");

  // A twin whose binary variable was removed, and one that was never linked.
  env_.remove(x);
  // The expression is empty, so the error comes from filling the dense sample: the twin still
  // needs x, which is named by its id 0.
  EXPECT_EQ(both(Expression(env_)), "variable does not exist: 0");
  // The broken twin has to go first, or its error would hide the one for "lone".
  env_.remove(nx);
  add("lone", Vtype::InvertedBinary);
  EXPECT_EQ(both(Expression(env_)), "invalid inversion: 'lone' is linked to no variable");
}

// A restored environment may carry any next id; the dense sample follows the variables.
TEST(EvaluationRestored, DenseSampleIsSizedByTheVariables) {
  std::vector<std::pair<VarId, Variable>> records;
  records.emplace_back(0, Variable::create("x", Vtype::Real, std::nullopt).value());
  // A vector sized by this next id would need 32 GB of doubles; sized by the variables it needs
  // one element.
  const Environment env = Environment::restore(std::move(records), 4'000'000'000u).value();
  DirectSample s;
  s.insert("x", 2.0);
  std::vector<double> dense;
  ASSERT_TRUE(ops::utils::fill_dense_sample(env, s, dense));
  EXPECT_EQ(dense, std::vector<double>{2.0});
}

// Rows that cross block boundaries, every kind of term, a twin, stored zeros and NaN. The
// first quadratic terms and one of the rest multiply real values, where the grouping of the
// factors shows in the last bit.
TEST_F(Evaluation, SamplesEqualRowByRowBitForBit) {
  const VarRef r = add("r", Vtype::Real);
  const VarRef u = add("u", Vtype::Real);
  const VarRef x = add("x", Vtype::Binary);
  const VarRef nx = ops::vref::invert(x).value();
  const VarRef s = add("s", Vtype::Spin);
  const VarRef i = add("i", Vtype::Integer);
  Linear l = Linear::for_vars(nx.id(), 0.3, r.id(), -1.7);
  // A stored zero term, kept in the expression so that both paths have to treat it alike.
  l.index_mut(s.id()) = 0.0;
  Quadratic q;
  for (const auto& [a, b, c] : {std::tuple{r, r, 1.3},
                                {r, u, 0.1},
                                {r, i, -2.5},
                                {u, u, 0.7},
                                {u, x, 3.3},
                                {u, i, -0.9},
                                {s, i, 1.1}}) {
    q.add(a.id(), b.id(), c);
  }
  HigherOrder h;
  h.add(Ids{r.id(), i.id(), nx.id()}, 1.25);
  // r appears twice, so this term multiplies r * r * s * u, and a repeated id must not be merged
  // away.
  h.add(Ids{r.id(), r.id(), s.id(), u.id()}, -0.5);
  const Expression e(env_, 0.7, l, q, h);

  const std::size_t rows = 600;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> real(-3.0, 3.0);
  std::vector<double> xs, ss, rs, us, is;
  for (std::size_t k = 0; k < rows; ++k) {
    xs.push_back(static_cast<double>(rng() % 2));
    ss.push_back(rng() % 2 ? 1.0 : -1.0);
    // One NaN inside the run: it must show in row 300 and leave the rows around it untouched.
    rs.push_back(k == 300 ? kNaN : real(rng));
    us.push_back(real(rng));
    is.push_back(static_cast<double>(rng() % 7));
  }
  // The columns are added as x, s, r, u, i, while the variables were inserted as r, u, x, twin, s,
  // i, so columns have to be matched by name and not by position.
  Solution sol;
  ASSERT_TRUE(sol.add_binary("x", xs));
  ASSERT_TRUE(sol.add_spin("s", ss));
  sol.add_real("r", rs).value();
  sol.add_real("u", us).value();
  ASSERT_TRUE(sol.add_integer("i", is));

  const std::vector<double> all = e.evaluate_samples(sol.samples()).value();
  ASSERT_EQ(all.size(), rows);
  for (std::size_t k = 0; k < rows; ++k) {
    SCOPED_TRACE(k);
    const double one = e.evaluate_sample(SampleView(sol, k)).value();
    // Bit patterns are compared so that the NaN row can match and 0.0 is told apart from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(all[k]), std::bit_cast<std::uint64_t>(one));
  }
}

TEST_F(Evaluation, SamplesFailAsTheFirstFailingRow) {
  add("a", Vtype::Real);
  add("b", Vtype::Real);
  const VarRef gone = add("gone", Vtype::Real);
  const Expression uses_gone(env_, 0.0, Linear::for_var(gone.id(), 1.0));
  // The expression was built earlier and still refers to id 2 after the removal.
  env_.remove(gone);
  const Expression plain(env_, 1.0);
  const auto solution = [](std::vector<std::pair<const char*, std::size_t>> columns) {
    Solution sol;
    for (const auto& [name, length] : columns) {
      sol.add_real(name, std::vector<double>(length, 1.0)).value();
    }
    return sol;
  };
  struct Case {
    const char* name;
    Solution sol;
    const Expression* e;
    const char* want;  // nullptr: succeeds
  };
  // Without rows no row can fail, so even the removed variable gives an empty result. With rows,
  // the missing column b is reported before the removed variable. The last case lists b before a,
  // as column order does not matter.
  const Case cases[] = {
      {"no rows need no columns", Solution(), &uses_gone, nullptr},
      {"missing column", solution({{"a", 4}}), &plain, "variable does not exist: b"},
      {"missing column before a removed variable", solution({{"a", 4}}), &uses_gone,
       "variable does not exist: b"},
      {"complete", solution({{"b", 3}, {"a", 3}}), &plain, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<double>> got = c.e->evaluate_samples(c.sol.samples());
    if (c.want == nullptr) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->size(), c.sol.num_rows());
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().display(), c.want);
  }
}

}  // namespace
}  // namespace zelkmodel::core
