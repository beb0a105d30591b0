/*
 * Pins the repr of a solution and the building blocks of its printed tables: row order, single
 * cells and the summary block. The repr tests keep rows as stored, while the order tests check the
 * sequence in which tables show them. Table-driven cases carry input and expected result together,
 * and one randomised test compares the row order with a standard stable sort. Timings are built
 * from nanosecond counts, so durations in the texts are exact.
 */
#include "zelkmodel/io/solution_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/solution_cells.hpp"

namespace zelkmodel::io {
namespace {

using core::Sense;
using core::Solution;
using core::TimePoint;
using core::Timing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Binary "x" (1, 0, 1), Real "y" (0.5, 2.25, -1.0), counts 3, 1, 2, objective values 1.5,
// -2.0, 0.0, feasibility true, false, true: printed in the order 2, 0, 1.
Solution worked() {
  Solution s = Solution::with_sense(Sense::Minimize);
  s.add_binary("x", std::vector<double>{1, 0, 1}).value();
  s.add_real("y", {0.5, 2.25, -1.0}).value();
  s.set_counts({3, 1, 2}).value();
  s.set_obj_values({{1.5, -2.0, 0.0}});
  s.set_feasible({{true, false, true}}).value();
  return s;
}

// A time point `nanos` nanoseconds after the clock's epoch; tests depend on the difference between
// two of these, or on its sign.
TimePoint at_ns(std::int64_t nanos) { return TimePoint(std::chrono::nanoseconds(nanos)); }

TEST(SolutionRepr, EmptySolution) {
  // Lists that were never set print as None, but samples and counts print as empty lists.
  EXPECT_EQ(repr(Solution::empty()),
            "Solution(samples=[], obj_values=None, raw_energies=None, counts=[], "
            "constraints=[], variable_bounds=[], feasible=None, runtime=None, n_samples=0, "
            "variable_names=[], sense=Minimize)");
}

TEST(SolutionRepr, EveryFieldInStoredRowOrder) {
  // Rows stay in the order 0, 1, 2 here, not the 2, 0, 1 of the printed table. Results are stored
  // per constraint but shown per row: c1 (true, true, false) and c2 (false, true, true) give row 0
  // {c1: True, c2: False}.
  Solution s = worked();
  s.set_constraint_results("c1", {true, true, false}).value();
  s.set_constraint_results("c2", {false, true, true}).value();
  // The bounds of y are set before those of x, yet x comes first in the text: row 1 reads [True,
  // False], with False belonging to y.
  s.set_bound_results("y", {true, false, true}).value();
  s.set_bound_results("x", {true, true, true}).value();
  // The end minus the start is 12,345,000 ns, printed in seconds as 0.012345.
  s.set_timing(Timing{at_ns(5'000'000'000), at_ns(5'012'345'000), std::nullopt});
  const std::string text =
      "Solution(samples=[[1, 0.5], [0, 2.25], [1, -1.0]], obj_values=[1.5, -2, 0], "
      "raw_energies=None, counts=[3, 1, 2], constraints=[{c1: True, c2: False}, "
      "{c1: True, c2: True}, {c1: False, c2: True}], variable_bounds=[[True, True], "
      "[True, False], [True, True]], feasible=[True, False, True], runtime=0.012345, "
      "n_samples=6, variable_names=[x, y], sense=Minimize)";
  EXPECT_EQ(repr(s), text);
  EXPECT_EQ(repr(s, FormatOpt::py_sol({})), text);
}

TEST(SolutionRepr, RowsWithoutResultsAndABackwardsTiming) {
  Solution s = Solution::with_sense(Sense::Maximize);
  s.add_real("r", {kNaN, 2}).value();
  s.set_counts({1, 1}).value();
  // Number formats differ by field: a sample NaN prints as "NaN.0" and 2 as "2.0", whereas
  // energies print -0.0 as "-0" and 1e-7 in full, without an exponent.
  s.set_raw_energies({{-0.0, 1e-7}});
  // The end lies 1 ns before the start. The repr does not throw; it puts the error text where the
  // runtime would stand and goes on with the remaining fields.
  s.set_timing(Timing{at_ns(2), at_ns(1), 0.5});
  EXPECT_EQ(repr(s),
            "Solution(samples=[[NaN.0], [2.0]], obj_values=None, raw_energies=[-0, 0.0000001], "
            "counts=[1, 1], constraints=[], variable_bounds=[], feasible=None, "
            "runtime=internal ZelkModel error: 'second time provided was later than self', "
            "n_samples=2, variable_names=[r], sense=Maximize)");
}

TEST(SolutionRepr, PlainCaseIsTheStructuralForm) {
  Solution s = Solution::with_sense(Sense::Maximize);
  s.add_binary("x", std::vector<double>{1, 0}).value();
  s.add_integer("n", std::vector<double>{-3, 4}).value();
  s.set_counts({1, 2}).value();
  s.set_obj_values({{0.5, -1}});
  s.set_feasible({{true, false}}).value();
  s.set_constraint_results("c", {true, false}).value();
  // The structural form splits a time point into whole seconds and leftover nanoseconds, so
  // 1,500,000,000 ns appears as secs: 1, nanos: 500000000. It also shows the QPU time, which the
  // default repr leaves out.
  s.set_timing(Timing{at_ns(1'500'000'000), at_ns(2'000'000'000), 0.25});
  EXPECT_EQ(repr(s, FormatOpt::plain()),
            "Solution { samples: {\"x\": Binary(ColElement { values: [1, 0] }), "
            "\"n\": Integer(ColElement { values: [-3, 4] })}, counts: [1, 2], "
            "raw_energies: None, obj_values: Some([0.5, -1]), feasible: Some([true, false]), "
            "constraints: {\"c\": [true, false]}, variable_bounds: {}, timing: Some(Timing { "
            "start: TimePoint { secs: 1, nanos: 500000000 }, end: TimePoint { secs: 2, nanos: 0 "
            "}, qpu: Some(0.25) }), sense: Maximize }");
  // The plain case exists for repr alone; asking str for it is a fault.
  EXPECT_THROW((void)str(s, FormatOpt::plain()), error::InternalFault);
}

// --- Row order ------------------------------------------------------------------------

struct OrderCase {
  const char* what;
  Sense sense;
  // For this and the next two lists, an absent value means the key is not set at all, which
  // differs from a list that is merely too short.
  std::optional<std::vector<bool>> feasible;
  std::optional<std::vector<double>> obj;
  std::optional<std::vector<double>> raw;
  std::vector<std::uint64_t> counts;
  // Expected result: stored row indices in the order they are printed.
  std::vector<std::size_t> order;
};

Solution keyed(const OrderCase& c) {
  Solution s = Solution::with_sense(c.sense);
  // The column holds just zeros and plays no part in the order. It is needed because a solution
  // without columns has an empty row order, even when counts are set.
  s.add_binary("x", std::vector<double>(c.counts.size(), 0.0)).value();
  s.set_counts(c.counts).value();
  s.set_feasible(c.feasible).value();
  s.set_obj_values(c.obj);
  s.set_raw_energies(c.raw);
  return s;
}

TEST(RowOrder, KeysDecideInTurn) {
  const auto min = Sense::Minimize;
  const auto max = Sense::Maximize;
  using B = std::vector<bool>;
  using D = std::vector<double>;
  // Keys apply in turn: feasibility, objective, raw energy, higher count, stored position. In
  // "feasible first", row 0 has the best objective and the highest count but is infeasible, so it
  // goes last; rows 1 and 2 compare 5 with 1, giving {2, 1, 0}. In "NaN falls through", neither
  // objective nor raw energy can decide, so the count of 2 puts row 1 first.
  const OrderCase cases[] = {
      {"count alone", min, {}, {}, {}, {1, 5, 2}, {1, 2, 0}},
      {"ties by count, then stored order",
       min,
       {},
       D{1, 1, 1, 1},
       D{2, 2, 2, 2},
       {1, 3, 1, 3},
       {1, 3, 0, 2}},
      {"smaller objective first", min, {}, D{1, 3, 2}, {}, {1, 1, 1}, {0, 2, 1}},
      {"larger objective first", max, {}, D{1, 3, 2}, {}, {1, 1, 1}, {1, 2, 0}},
      {"feasible first", min, B{false, true, true}, D{0, 5, 1}, {}, {9, 1, 1}, {2, 1, 0}},
      {"raw energy after objective", min, {}, D{1, 1}, D{2, 1}, {1, 1}, {1, 0}},
      {"raw energy, maximising", max, {}, D{1, 1}, D{2, 1}, {1, 1}, {0, 1}},
      {"NaN falls through", min, {}, D{kNaN, 1}, D{0, kNaN}, {1, 2}, {1, 0}},
      {"zeros of either sign tie", min, {}, D{0.0, -0.0}, {}, {1, 2}, {1, 0}},
      {"short lists fall through", min, {}, D{5}, {}, {1, 2, 3}, {2, 1, 0}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(row_order(keyed(c)), c.order);
  }
  // Counts alone describe two rows, but without a column there is nothing to order.
  Solution no_columns;
  no_columns.set_counts({1, 2}).value();
  EXPECT_TRUE(row_order(no_columns).empty());
}

// Without NaN the keys form a lexicographic order, so the merge must agree with any stable
// sort; enough rows to pass through several merge rounds.
TEST(RowOrder, AgreesWithAStableSortOnManyRows) {
  // A fixed seed keeps the data the same on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (const Sense sense : {Sense::Minimize, Sense::Maximize}) {
    // The optionals start out holding empty vectors, not unset, because the loop pushes into them
    // through the arrow operator.
    OrderCase c{"random", sense, std::vector<bool>(), std::vector<double>(), std::vector<double>(),
                {},       {}};
    for (int i = 0; i < 1000; ++i) {
      c.feasible->push_back(rng() % 4 != 0);
      // Few distinct values are drawn on purpose: with 1000 rows and at most 2 * 3 * 2 * 3 = 36
      // key combinations, many rows tie completely and test that stored order is kept.
      c.obj->push_back(static_cast<double>(rng() % 3));
      c.raw->push_back(static_cast<double>(rng() % 2));
      c.counts.push_back(rng() % 3);
    }
    // Sorting is ascending, so the keys below use -sign: minimising multiplies by 1 and puts small
    // values first, maximising by -1 and puts large ones first.
    const double sign = sense == Sense::Minimize ? -1 : 1;
    std::vector<std::size_t> expected(c.counts.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      const auto key = [&](std::size_t r) {
        // Feasible rows give false, which sorts before true. Subtracting the count from the
        // maximum reverses its order without a signed conversion, so higher counts come first.
        return std::tuple(!(*c.feasible)[r], -sign * (*c.obj)[r], -sign * (*c.raw)[r],
                          std::numeric_limits<std::uint64_t>::max() - c.counts[r]);
      };
      return key(a) < key(b);
    });
    EXPECT_EQ(row_order(keyed(c)), expected);
  }
}

// --- Cells ----------------------------------------------------------------------------

TEST(SolutionCells, IntegerAndCountCells) {
  struct Case {
    std::int64_t value;
    std::uint64_t width;
    const char* text;
  };
  // A number that fits is returned without padding, since aligning it is left to the caller. One
  // that does not fit becomes scientific with trailing zeros dropped and blanks up to the width:
  // 100000 at width 5 gives "  1e5". Significant digits are kept even when the result is too long,
  // as in 1.23456e5. The sign counts towards the width, so -4500 does not fit in 4.
  const Case cases[] = {
      {42, 5, "42"},
      {-1234, 5, "-1234"},
      {123456, 5, "1.23456e5"},
      {100000, 5, "  1e5"},
      {-4500, 4, "-4.5e3"},
      {-12345, 5, "-1.2345e4"},
      {std::numeric_limits<std::int64_t>::min(), 5, "-9.223372036854775808e18"},
      {0, 0, "0e0"},
      {7, 100000, "7"},  // fits: no blanks, so no width limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(int_cell(c.value, c.width), c.text);
  }
  EXPECT_EQ(count_cell(7, 5), "7");
  EXPECT_EQ(count_cell(1000000, 5), "  1e6");
  // This value is beyond the signed 64-bit range, so counts cannot go through int_cell's signed
  // argument.
  EXPECT_EQ(count_cell(std::numeric_limits<std::uint64_t>::max(), 5), "1.8446744073709551615e19");
}

TEST(SolutionCells, RealCells) {
  struct Case {
    double value;
    std::uint64_t width;
    const char* text;
  };
  // In scientific form the mantissa gets width - 4 decimals, but not below zero: one at width 5
  // (1.2e4), none at width 4 (" 1e4"). Positional trimming leaves at least one decimal, so 0.00012
  // at width 5 is rounded to 0.000 and shown as "0.0". At the same width 0.0625 lies halfway
  // between 0.062 and 0.063 and takes the even last digit.
  const Case cases[] = {
      // Scientific once the whole part leaves no room.
      {12345.678, 5, "1.2e4"},
      {1000, 5, "1.0e3"},
      {-98765, 5, "-9.9e4"},
      {12345, 4, " 1e4"},
      {1e300, 8, "1.0000e300"},
      // Positional, trailing zeros trimmed after alignment.
      {3.5, 5, "3.5"},
      {0.1, 5, "0.1"},
      {100, 5, "100.0"},
      {-3.5, 5, "-3.5"},
      {9.99, 5, " 9.99"},
      {12.25, 5, "12.25"},
      {0.5, 4, "0.5"},
      {0.00012, 5, "0.0"},
      {-0.3, 5, "-0.3"},
      {-0.0001, 5, "-0.0"},
      {0.0625, 5, "0.062"},  // ties go to even
      {0.1875, 5, "0.188"},
      {kNaN, 5, "  NaN"},
      {kInf, 5, "  inf"},
      {-kInf, 5, " -inf"},
      // Widths below four: the digit count stops at zero.
      {5, 3, "5.0"},
      {12, 3, "1e1"},
      {0.00012, 2, "1e-4"},
      {12345.6, 1, "12346"},
      {7, 0, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(real_cell(c.value, c.width), c.text);
  }
  EXPECT_EQ(real_cell(1.5, 65535), "1.5");  // 65533 digits, trimmed
  // 65535 is the largest width accepted; one more is a fault, even though the trimmed text would
  // be just three characters.
  EXPECT_THROW((void)real_cell(1.5, 65536), error::InternalFault);
}

// --- Summary --------------------------------------------------------------------------

TEST(SummaryBlock, CountsAndTiming) {
  Solution s;
  for (const char* name : {"a", "b", "c", "d"}) {
    s.add_binary(name, std::vector<double>{0, 1, 0}).value();
  }
  // The counts add up to 8 samples over 3 stored rows.
  s.set_counts({5, 2, 1}).value();
  const std::string counts = "\n\nTotal samples: 8\nUnique samples: 3\nTotal variables: 4";
  EXPECT_EQ(summary_block(s), counts);
  s.set_timing(Timing{at_ns(0), at_ns(1'500'000'000), std::nullopt});
  EXPECT_EQ(summary_block(s), counts + "\n\nTiming:\nTotal: 1.5s");
  // The QPU line appears only when the timing carries a QPU value; the total is still the end
  // minus the start.
  s.set_timing(Timing{at_ns(0), at_ns(1'500'000'000), 0.25});
  EXPECT_EQ(summary_block(s), counts + "\n\nTiming:\nTotal: 1.5s\nQPU: 0.25s");
  // An end before the start counts as zero here, unlike in the repr, which shows an error text for
  // the same kind of timing.
  s.set_timing(Timing{at_ns(3), at_ns(1), std::nullopt});
  EXPECT_EQ(summary_block(s), counts + "\n\nTiming:\nTotal: 0s");
}

}  // namespace
}  // namespace zelkmodel::io
