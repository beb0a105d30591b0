/*
 * Tests Solution::from_random, which fills a Solution with random rows for the variables of an
 * ArcEnv, from an optional seed. Each test builds an environment, draws from it, and compares the
 * columns, counts or error text with fixed expectations. Equal rows are merged and their counts
 * added, so the number of rows can be smaller than the number of samples. The call returns a
 * Result: success is unwrapped with value(), and the test of unusable bounds reads error()
 * instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

// Copies the column into its own vector of doubles, so a temporary Solution can be passed and
// binary, spin, integer and real columns all compare against the same kind of literal.
std::vector<double> values_of(const Solution& s, std::string_view name) {
  const ColumnValues v = s.columns().at(std::string(name)).values();
  return {v.begin(), v.end()};
}

LazyBounds between(double lo, double hi) { return {Bound::bounded(lo), Bound::bounded(hi)}; }

TEST(SolutionRandom, DrawOrderIsFixedBySeed) {
  // Expected values from an independent reimplementation of the generator and the draws:
  // x takes the top bits of words 0 to 2, s of words 3 to 5, r one 64-bit word per row.
  ArcEnv env;
  // Insertion order is part of the expected result: swapping two of these inserts would hand each
  // column different generator words.
  ASSERT_TRUE(env.insert("x", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(env.insert("s", Vtype::Spin, std::nullopt));
  ASSERT_TRUE(env.insert("r", Vtype::Real, between(0, 1)));
  const Solution s = Solution::from_random(3, 14, env).value();
  EXPECT_EQ(values_of(s, "x"), (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(values_of(s, "s"), (std::vector<double>{1, -1, 1}));
  EXPECT_EQ(values_of(s, "r"),
            (std::vector<double>{0.07648418821936266, 0.9042804072515402, 0.3846279782969891}));
  // The r values all differ, so no two rows are equal and nothing is merged.
  EXPECT_EQ(s.counts(), (std::vector<std::uint64_t>{1, 1, 1}));
  EXPECT_EQ(s.sense(), Sense::Minimize);
  ASSERT_TRUE(s.timing());
  // Clock readings vary between runs, so just their order can be checked.
  EXPECT_GE(s.timing()->end, s.timing()->start);
  EXPECT_FALSE(s.timing()->qpu);
  EXPECT_FALSE(s.obj_values() || s.raw_energies() || s.feasible());
}

TEST(SolutionRandom, SeedsReproduceAndTwinsConsumeNothing) {
  ArcEnv env;
  const VarRef b = env.insert("b", Vtype::Binary, std::nullopt).value();
  ASSERT_TRUE(env.insert("i", Vtype::Integer, between(-50, 50)));
  ASSERT_TRUE(env.insert("r", Vtype::Real, between(-2, 3)));
  const Solution first = Solution::from_random(500, 0, env, Sense::Maximize).value();
  const Solution again = Solution::from_random(500, 0, env, Sense::Maximize).value();
  EXPECT_EQ(first.columns(), again.columns());
  EXPECT_EQ(first.sense(), Sense::Maximize);
  // Without a seed the draw must not fall back to seed 0; a chance match over 500 rows with a real
  // column is negligible.
  EXPECT_NE(Solution::from_random(500, std::nullopt, env).value().columns(), first.columns());
  EXPECT_NE(Solution::from_random(500, 1, env).value().columns(), first.columns());

  ASSERT_TRUE(env.insert_inverted(b));
  const Solution twin = Solution::from_random(500, 0, env, Sense::Maximize).value();
  // The twin may neither add a column nor take words ahead of another variable, since either would
  // make the columns differ.
  EXPECT_EQ(twin.columns(), first.columns());

  for (const double i : values_of(first, "i")) {
    EXPECT_TRUE(i >= -50 && i <= 50 && i == std::trunc(i));
  }
  for (const double r : values_of(first, "r")) EXPECT_TRUE(r >= -2 && r <= 3);
}

TEST(SolutionRandom, EdgeCounts) {
  ArcEnv env;
  const Solution nothing = Solution::from_random(5, 3, env).value();
  EXPECT_EQ(nothing.num_columns(), 0u);
  // With no variables the five rows stay separate with count 1 each, rather than merging into one
  // row of count 5.
  EXPECT_EQ(nothing.counts(), (std::vector<std::uint64_t>(5, 1)));

  ASSERT_TRUE(env.insert("a", Vtype::Binary, std::nullopt));
  ASSERT_TRUE(env.insert("b", Vtype::Spin, std::nullopt));
  ASSERT_TRUE(env.insert("c", Vtype::Binary, std::nullopt));
  const Solution zero = Solution::from_random(0, 3, env).value();
  EXPECT_EQ(zero.variable_names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(zero.num_rows(), 0u);
  EXPECT_TRUE(zero.counts().empty());

  const Solution s = Solution::from_random(100, 3, env).value();
  // Three two-valued variables allow 2 * 2 * 2 = 8 distinct rows, so 100 draws must merge, while
  // n_samples still adds up to 100.
  EXPECT_LE(s.num_rows(), 8u);
  EXPECT_EQ(s.n_samples(), 100u);
  for (const double v : values_of(s, "a")) EXPECT_TRUE(v == 0 || v == 1);
  for (const double v : values_of(s, "b")) EXPECT_TRUE(v == -1 || v == 1);

  ArcEnv fixed;
  // A range of one value makes every draw 3 whatever the seed, so 40 samples collapse into one row
  // with count 40.
  ASSERT_TRUE(fixed.insert("k", Vtype::Integer, between(3, 3)));
  const Solution k = Solution::from_random(40, std::nullopt, fixed).value();
  EXPECT_EQ(values_of(k, "k"), std::vector<double>{3});
  EXPECT_EQ(k.counts(), std::vector<std::uint64_t>{40});
}

TEST(SolutionRandom, UnboundedIntegersSpanTheWholeRange) {
  ArcEnv env;
  ASSERT_TRUE(env.insert("i", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound::unbounded()}));
  const std::vector<double> v = values_of(Solution::from_random(200, 5, env).value(), "i");
  // The signed 64-bit range ends near 9.22e18, so over a quarter of uniform draws fall beyond 4e18
  // on each side, and 200 draws reach both.
  EXPECT_TRUE(std::ranges::any_of(v, [](double x) { return x < -4e18; }));
  EXPECT_TRUE(std::ranges::any_of(v, [](double x) { return x > 4e18; }));
}

TEST(SolutionRandom, BoundsThatCannotBeDrawnFrom) {
  struct Case {
    Vtype vtype;
    LazyBounds bounds;
    const char* message;
  };
  // 1e19 lies outside the signed 64-bit range, hence the separate message. The last case has two
  // finite ends, but its width of 2e308 overflows a double.
  const Case cases[] = {
      {Vtype::Integer, between(5, 2), "low > high (or equal if exclusive) in uniform distribution"},
      {Vtype::Integer, between(0, 1e19), "unexpected bounds."},
      {Vtype::Integer, between(-1e19, 0), "unexpected bounds."},
      {Vtype::Real, between(1, 0), "low > high (or equal if exclusive) in uniform distribution"},
      {Vtype::Real, LazyBounds{Bound::bounded(0), std::nullopt},
       "Non-finite range in uniform distribution"},
      {Vtype::Real, between(-1e308, 1e308), "Non-finite range in uniform distribution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ArcEnv env;
    // A drawable variable comes first, to show that one bad variable fails the whole call instead
    // of leaving a partial solution.
    ASSERT_TRUE(env.insert("ok", Vtype::Binary, std::nullopt));
    ASSERT_TRUE(env.insert("v", c.vtype, c.bounds));
    const Result<Solution> s = Solution::from_random(3, 1, env);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), std::string("random sampling failed due to: ") + c.message);
  }

  ArcEnv env;
  // Equal ends are valid because the upper end is inclusive; the three identical rows merge into
  // one.
  ASSERT_TRUE(env.insert("point", Vtype::Real, between(2.5, 2.5)));
  EXPECT_EQ(values_of(Solution::from_random(3, 1, env).value(), "point"), std::vector<double>{2.5});
}

}  // namespace
}  // namespace zelkmodel::core
