/*
 * Checks the statistics a Solution derives from its counts, objective values, feasibility flags
 * and constraint results. Each test sets just the fields a statistic reads, mostly through
 * with_values, and needs no variables. For the averages, a field that was never set gives an
 * error, while an empty list or zero total weight gives NaN. Lists of different lengths are
 * accepted, and several cases pin down which entries then count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelkmodel/core/solution.hpp"

namespace zelkmodel::core {
namespace {

// NaN compares unequal to itself, so tests expecting it use std::isnan instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The two lists need not match in length: several tests pass empty counts or a surplus count on
// purpose.
Solution with_values(std::vector<std::uint64_t> counts, std::vector<double> obj) {
  Solution s;
  s.set_counts(std::move(counts)).value();
  s.set_obj_values(std::move(obj));
  return s;
}

TEST(SolutionStatistics, ExpectationValueWeighsByCounts) {
  // (1 * 2 + 3 * 4) / (1 + 3) = 3.5.
  EXPECT_EQ(with_values({1, 3}, {2.0, 4.0}).expectation_value().value(), 3.5);
  // The surplus count 5 has no value to weigh and must stay out of the divisor too: 14 / 9 would
  // be wrong.
  EXPECT_EQ(with_values({1, 3, 5}, {2.0, 4.0}).expectation_value().value(), 3.5);
  EXPECT_TRUE(std::isnan(with_values({1, 3}, {}).expectation_value().value()));
  EXPECT_TRUE(std::isnan(with_values({0, 0}, {1.0, 2.0}).expectation_value().value()));

  // The two fields hold different numbers so that reading the wrong source shows up.
  Solution raw = with_values({1, 1}, {0.0, 0.0});
  raw.set_raw_energies(std::vector<double>{1.0, 2.0});
  EXPECT_EQ(raw.expectation_value(ValueSource::Raw).value(), 1.5);
  EXPECT_EQ(raw.expectation_value(ValueSource::Obj).value(), 0.0);

  Solution none;
  // display() puts the error kind in front of the text, while message() gives the text alone.
  EXPECT_EQ(none.expectation_value().error().display(),
            "error during computation: Field 'obj_values' not evaluated.");
  EXPECT_EQ(none.expectation_value(ValueSource::Raw).error().message(),
            "Field 'raw_energies' not evaluated.");
}

TEST(SolutionStatistics, FeasibilityRatio) {
  Solution s;
  s.set_counts({1, 3}).value();
  EXPECT_EQ(s.feasibility_ratio().error().message(), "feasible is not set.");
  s.set_feasible(std::vector<bool>{true, false}).value();
  // One feasible sample out of 1 + 3, so the ratio is over samples, not rows.
  EXPECT_EQ(s.feasibility_ratio().value(), 0.25);
  s.set_counts({0, 0}).value();
  EXPECT_TRUE(std::isnan(s.feasibility_ratio().value()));
  s.set_counts({2, 2, 2}).value();
  s.set_feasible(std::vector<bool>{true}).value();
  // Just the first row has a flag, so the ratio is 2 / 2; dividing by all counts would give 2 / 6.
  EXPECT_EQ(s.feasibility_ratio().value(), 1.0);
}

TEST(SolutionStatistics, TemperatureWeighted) {
  const Solution s = with_values({1, 3}, {2.0, 4.0});
  // At beta 0 each exponential is 1, which leaves the plain count-weighted mean. Negative zero
  // passes the check because it is not less than 0.
  EXPECT_EQ(s.temperature_weighted(0.0).value(), 3.5);
  EXPECT_EQ(s.temperature_weighted(-0.0).value(), 3.5);
  // A row weighs count * exp(-beta * value). EXPECT_EQ compares exactly, so regrouping this
  // arithmetic could break the test through rounding alone.
  const double w0 = std::exp(-2.0);
  const double w1 = 3.0 * std::exp(-4.0);
  EXPECT_EQ(s.temperature_weighted(1.0).value(), (w0 * 2.0 + w1 * 4.0) / (w0 + w1));
  // Unshifted: every weight underflows.
  EXPECT_TRUE(std::isnan(with_values({1}, {1e4}).temperature_weighted(1.0).value()));

  Solution none;
  struct Case {
    double beta;
    const char* message;
  };
  // NaN needs its own case, since a plain beta < 0 test would let it through.
  const Case bad[] = {{-1.0, "beta needs to be >= 0, is -1"},
                      {kInf, "beta needs to be >= 0, is inf"},
                      {kNaN, "beta needs to be >= 0, is NaN"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(none.temperature_weighted(c.beta).error().message(), c.message);  // before the list
  }
  EXPECT_EQ(none.temperature_weighted(1.0).error().message(), "Field 'obj_values' not evaluated.");
}

TEST(SolutionStatistics, CvarAveragesTheSmallestShare) {
  const Solution s = with_values({100, 1, 1, 1}, {5.0, 1.0, 3.0, 2.0});
  // Half of four values is two: (1 + 2) / 2 = 1.5. A share of 0.01 is less than one value, yet one
  // is still taken.
  EXPECT_EQ(s.cvar(0.5).value(), 1.5);
  EXPECT_EQ(s.cvar(1.0).value(), 2.75);  // counts ignored
  EXPECT_EQ(s.cvar(0.01).value(), 1.0);
  EXPECT_EQ(with_values({}, {-0.0, 0.0, 7.0}).cvar(0.3).value(), -0.0);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked apart. A sum started at +0.0
  // would lose it, since 0.0 + -0.0 is +0.0.
  EXPECT_TRUE(std::signbit(with_values({}, {-0.0, 0.0, 7.0}).cvar(0.3).value()));
  // Total order: -NaN sorts first, +NaN last.
  EXPECT_EQ(with_values({}, {kNaN, -kInf, 1.0}).cvar(0.5).value(), -kInf);
  EXPECT_TRUE(std::isnan(with_values({}, {-kNaN, 1.0}).cvar(0.5).value()));
  EXPECT_TRUE(std::isnan(with_values({}, {}).cvar(0.5).value()));

  Solution none;
  // This solution has no objective values either, so the alpha messages below also show that alpha
  // is checked first.
  for (const double alpha : {0.0, 1.5, -0.5, kNaN}) {
    SCOPED_TRACE(alpha);
    EXPECT_EQ(none.cvar(alpha).error().kind(), ErrorKind::Computation);
  }
  EXPECT_EQ(none.cvar(0.0).error().message(), "alpha not in (0, 1], is 0");
  EXPECT_EQ(none.cvar(1.5).error().message(), "alpha not in (0, 1], is 1.5");
  EXPECT_EQ(none.cvar(1.0).error().message(), "Field 'obj_values' not evaluated.");
}

TEST(SolutionStatistics, CvarSelectsFromLargeLists) {
  std::vector<double> v;
  // Descending input puts the smallest values last; averaging the first 100 unsorted would give
  // 950.5.
  for (int i = 1000; i > 0; --i) v.push_back(static_cast<double>(i));
  const Solution s = with_values({}, v);
  EXPECT_EQ(s.cvar(0.1).value(), 50.5);  // the mean of 1 .. 100
}

TEST(SolutionStatistics, HighestConstraintViolations) {
  Solution s;
  EXPECT_EQ(s.highest_constraint_violations().error().message(), "constraints is not set.");
  s.set_counts({1, 1, 100}).value();
  s.set_constraint_results("c1", std::vector<bool>{false, false, true}).value();
  s.set_constraint_results("c2", std::vector<bool>{true, true, false}).value();
  // c1 fails in two rows and c2 in one. Weighted by counts, c2 would lead with 100 to 2, so this
  // shows that rows are counted, not samples.
  EXPECT_EQ(s.highest_constraint_violations().value(), "c1");
  s.set_constraint_results("c3", std::vector<bool>{false, true, false}).value();
  EXPECT_EQ(s.highest_constraint_violations().value(), "c3");  // ties: the last in map order

  Solution ok;
  ok.set_constraint_results("a", std::vector<bool>{true}).value();
  ok.set_constraint_results("b", std::vector<bool>{true}).value();
  // With no violations at all the constraints tie at zero, and a name is still returned.
  EXPECT_EQ(ok.highest_constraint_violations().value(), "b");
}

// Dereferences best() unchecked, so callers must first set feasibility flags with at least one
// feasible row.
std::vector<std::size_t> best_rows(const Solution& s) {
  const std::optional<std::vector<ResultView>> best = s.best();
  std::vector<std::size_t> rows;
  for (const ResultView& v : *best) rows.push_back(v.row());
  return rows;
}

TEST(SolutionStatistics, BestRows) {
  Solution s = with_values({1, 1, 1, 1}, {2.0, 1.0, 1.0, 0.5});
  EXPECT_FALSE(s.best());
  s.set_feasible(std::vector<bool>{true, true, true, false}).value();
  // Row 3 has the lowest value, 0.5, but is infeasible; rows 1 and 2 share the best feasible
  // value.
  EXPECT_EQ(best_rows(s), (std::vector<std::size_t>{1, 2}));
  s.set_sense(Sense::Maximize);
  EXPECT_EQ(best_rows(s), std::vector<std::size_t>{0});

  // Doubles near 1e16 are 2 apart. The neighbouring value still ties with the best, the next one
  // does not, so closeness scales with magnitude.
  Solution close = with_values({}, {1e16, 1e16 + 2, 1e16 + 4});
  close.set_feasible(std::vector<bool>{true, true, true}).value();
  EXPECT_EQ(best_rows(close), (std::vector<std::size_t>{0, 1}));

  // An infinite difference is never close: neither a finite value next to an infinite best
  // nor an infinite value next to a finite one.
  Solution infinite = with_values({}, {-kInf, -kInf, 0.0});
  infinite.set_feasible(std::vector<bool>{true, true, true}).value();
  ASSERT_TRUE(infinite.best());
  // An empty list, not nullopt: feasible rows exist, but even those holding -inf do not count as
  // close to it.
  EXPECT_TRUE(infinite.best()->empty());
  Solution beside_inf = with_values({}, {1.0, kInf});
  beside_inf.set_feasible(std::vector<bool>{true, true}).value();
  EXPECT_EQ(best_rows(beside_inf), std::vector<std::size_t>{0});

  Solution none_feasible = with_values({}, {1.0});
  none_feasible.set_feasible(std::vector<bool>{false}).value();
  EXPECT_FALSE(none_feasible.best());

  Solution short_feasible = with_values({}, {3.0, 1.0, 0.0});
  short_feasible.set_feasible(std::vector<bool>{true, true}).value();
  // Row 2 has the lowest value but no flag, so it is left out.
  EXPECT_EQ(best_rows(short_feasible), std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace zelkmodel::core
