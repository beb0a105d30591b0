/*
 * Checks how a solution is read back and compared. Most tests start from the table() fixture,
 * three rows over four columns of different kinds, and read it by cell, through row views, or as
 * an extracted one-row solution. Two styles of access run through them: the checked readers return
 * an error or nothing for a key that does not fit, while the subscripts and extract() throw an
 * InternalFault. The later tests cover timing arithmetic up to the ends of the 64-bit range, and
 * what equality between solutions looks at.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/timer.hpp"
#include "zelkmodel/core/var_ref.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three rows over b (Binary), s (Spin), i (Integer), r (Real), with every per-row list.
Solution table() {
  Solution s;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns a Solution.
  EXPECT_TRUE(s.add_binary("b", std::vector<double>{1, 0, 1}));
  EXPECT_TRUE(s.add_spin("s", std::vector<double>{-1, 1, 1}));
  EXPECT_TRUE(s.add_integer("i", std::vector<double>{3, -4, 5}));
  s.add_real("r", {2.0, 2.5, -0.0}).value();
  s.set_counts({3, 1, 2}).value();
  s.set_obj_values(std::vector<double>{1.0, 2.0, 3.0});
  s.set_feasible(std::vector<bool>{true, false, true}).value();
  s.set_constraint_results("c1", std::vector<bool>{true, false, true}).value();
  s.set_bound_results("b", std::vector<bool>{true, true, false}).value();
  s.set_timing(Timing{TimePoint(std::chrono::seconds(5)), TimePoint(std::chrono::seconds(7)), 1.5});
  s.set_sense(Sense::Maximize);
  return s;
}

TEST(SolutionAccess, WithoutColumnsNothingIsThere) {
  Solution s;
  // Counts alone make no rows: n_samples() adds the counts and gives 4 below, while every read of
  // row 0 finds nothing.
  s.set_counts({4}).value();
  EXPECT_FALSE(s.sample(0));
  EXPECT_FALSE(s.result(0));
  EXPECT_EQ(s.samples().begin(), s.samples().end());
  EXPECT_FALSE(s.value(0, "x"));
  EXPECT_EQ(s.try_assignment(0, "x").error().display(), "index out of bounds: 0, is 0");
  EXPECT_EQ(s.try_assignment_idx(0, 0).error().display(),
            "index out of bounds: 0, number of samples is 0");
  EXPECT_EQ(s.n_samples(), 4u);
}

TEST(SolutionAccess, ValidatingReadersReportKeysThatDoNotFit) {
  const Solution s = table();
  EXPECT_EQ(s.try_assignment_idx(3, 0).error().display(),
            "index out of bounds: 3, number of samples is 3");
  EXPECT_EQ(s.try_assignment_idx(0, 4).error().display(),
            "index out of bounds: 4, sample length is 4");
  EXPECT_EQ(s.try_assignment(1, "q").error().display(), "variable does not exist: q");
  // Both the row and the name are wrong here, and the row is reported, so the row check comes
  // first.
  EXPECT_EQ(s.try_assignment(3, "q").error().display(), "index out of bounds: 3, is 3");
  EXPECT_EQ(s.try_assignment(1, "i").value(), Assignment::integer(-4));
  EXPECT_EQ(s.try_assignment_idx(2, 1).value(), Assignment::spin(1));
  // The sum of the counts 3 + 1 + 2, not the number of rows, which is 3.
  EXPECT_EQ(s.n_samples(), 6u);
}

TEST(SolutionAccess, ReadsBeyondTheTableAreRefusedNotMade) {
  Solution s;
  // No counts are set, so the bounds checked below come from the column's three values.
  s.add_real("a", {1, 2, 3}).value();
  EXPECT_EQ(s.try_assignment(3, "a").error().display(), "index out of bounds: 3, is 3");
  EXPECT_EQ(s.try_assignment_idx(0, 1).error().display(),
            "index out of bounds: 1, sample length is 1");
  EXPECT_FALSE(s.value(3, "a"));
  // The parentheses around the subscript are needed: square brackets do not shield a comma from
  // the preprocessor, which would split the macro argument there.
  EXPECT_THROW((void)(s[3, "a"]), error::InternalFault);
  EXPECT_THROW((void)(s[0, "missing"]), error::InternalFault);
  EXPECT_THROW((void)(s[0, 7]), error::InternalFault);
  EXPECT_THROW((void)s.extract(3), error::InternalFault);
}

TEST(SolutionAccess, CellsByPositionAndName) {
  const Solution s = table();
  EXPECT_EQ((s[1, 2]), -4.0);
  EXPECT_EQ((s[1, "r"]), 2.5);
  EXPECT_EQ(s.value(2, "b"), 1.0);
  EXPECT_FALSE(s.value(3, "b"));
  EXPECT_EQ(s.assignment(0, "s"), Assignment::spin(-1));
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"b", "s", "i", "r"}));
}

TEST(SolutionAccess, SampleViewReadsOneRow) {
  const Solution s = table();
  const SampleView v = *s.sample(0);
  // Only the real column is written with a decimal point; the other kinds print as bare integers
  // although the fixture gives their values as doubles.
  EXPECT_EQ(v.text(), "[1, -1, 3, 2.0]");
  EXPECT_EQ(s.sample(2)->text(), "[1, 1, 5, -0.0]");
  EXPECT_EQ(v["i"], 3.0);
  EXPECT_EQ(v.get("b"), Assignment::binary(1));
  EXPECT_EQ(v.to_vec().size(), 4u);

  // The same lookups through a reference to TryIndex, so the view is also checked where a caller
  // knows only that interface.
  const TryIndex& source = v;
  EXPECT_EQ(source.try_index("r").value(), 2.0);
  EXPECT_EQ(source.try_index("zz").error().display(), "variable does not exist: zz");

  EXPECT_EQ(v.try_get(SampleKey{std::size_t{1}}).value(), Assignment::spin(-1));
  EXPECT_EQ(v.try_get(SampleKey{std::string_view("r")}).value(), Assignment::real(2.0));
  ArcEnv env;
  const VarRef i = env.insert("i", Vtype::Integer, std::nullopt).value();
  EXPECT_EQ(v.try_get(SampleKey{i}).value(), Assignment::integer(3));
  // The solution still has its column i. The key fails because the variable it refers to is gone
  // from the environment.
  env.remove(i);
  EXPECT_EQ(v.try_get(SampleKey{i}).error().kind(), ErrorKind::VariableNotExisting);

  std::vector<std::string> texts;
  for (const SampleView row : s.samples()) texts.push_back(row.text());
  EXPECT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "[0, 1, -4, 2.5]");
}

TEST(SolutionAccess, AssignmentTexts) {
  struct Case {
    Assignment a;
    const char* text;
  };
  // Reals are written out without an exponent, and .0 is appended when the text has no decimal
  // point. That applies to NaN and infinity too, hence NaN.0 and -inf.0.
  const Case cases[] = {
      {Assignment::binary(0), "0"},
      {Assignment::spin(-1), "-1"},
      {Assignment::integer(42), "42"},
      {Assignment::real(2.0), "2.0"},
      {Assignment::real(0.5), "0.5"},
      {Assignment::real(kNaN), "NaN.0"},
      {Assignment::real(-0.0), "-0.0"},
      {Assignment::real(1.5e-5), "0.000015"},
      {Assignment::real(1e21), "1000000000000000000000.0"},
      {Assignment::real(-std::numeric_limits<double>::infinity()), "-inf.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.a.text(), c.text);
  }
}

TEST(SolutionAccess, ResultViewReadsPerRowData) {
  Solution s = table();
  const ResultView v = *s.result(1);
  EXPECT_EQ(v.count(), 1u);
  EXPECT_EQ(v.obj_value(), 2.0);
  // table() sets no raw energies, so there is nothing to read for any row.
  EXPECT_FALSE(v.raw_energy());
  EXPECT_EQ(v.feasible(), false);
  EXPECT_EQ(v.constraints()->at("c1"), false);
  EXPECT_EQ(v.variable_bounds()->at("b"), true);
  EXPECT_EQ(v["r"], 2.5);
  EXPECT_EQ(v.sample().text(), "[0, 1, -4, 2.5]");
  EXPECT_EQ(s.results().size(), 3u);

  s.set_constraints({}).value();
  EXPECT_FALSE(s.result(0)->constraints());  // nothing, not an empty map

  s.set_obj_values(std::vector<double>{1.0});  // set short from outside
  // The setter took one entry for three rows. The gap shows only when a row without an entry is
  // read: row 1 throws, row 0 still answers.
  EXPECT_THROW((void)s.result(1)->obj_value(), error::InternalFault);
  EXPECT_EQ(s.result(0)->obj_value(), 1.0);
}

TEST(SolutionAccess, ExtractMakesAOneRowSolution) {
  Solution s = table();
  s.set_raw_energies(std::nullopt);
  const Solution one = s.extract(1);
  EXPECT_EQ(one.variable_names(), s.variable_names());
  EXPECT_EQ(one.sample(0)->text(), "[0, 1, -4, 2.5]");
  // The row keeps its own count, while timing and sense describe the whole solution and are
  // carried over unchanged.
  EXPECT_EQ(one.counts(), std::vector<std::uint64_t>{1});
  EXPECT_FALSE(one.raw_energies());
  EXPECT_EQ(*one.obj_values(), std::vector<double>{2.0});
  EXPECT_EQ(*one.feasible(), std::vector<bool>{false});
  EXPECT_EQ(one.constraints().at("c1"), std::vector<bool>{false});
  EXPECT_EQ(one.timing(), s.timing());
  EXPECT_EQ(one.sense(), Sense::Maximize);
}

TEST(SolutionAccess, TimingTotalAndTimer) {
  const auto at = [](std::chrono::nanoseconds d) {
    // The base of 10 s and 5 ns leaves room to step back: an offset of -1 ns gives 10 s and 4 ns,
    // which is just before t and makes total() fail.
    return TimePoint(std::chrono::seconds(10) + std::chrono::nanoseconds(5) + d);
  };
  const TimePoint t = at({});
  EXPECT_EQ((Timing{t, t, std::nullopt}.total().value()), (Duration{0, 0}));
  EXPECT_EQ((Timing{t, at(std::chrono::milliseconds(3)), std::nullopt}.total().value()),
            (Duration{0, 3'000'000}));
  EXPECT_EQ((Timing{t, at(-std::chrono::nanoseconds(1)), std::nullopt}.total().error().display()),
            "internal ZelkModel error: 'second time provided was later than self'");

  EXPECT_NE((Timing{t, t, 1.0}), (Timing{t, t, std::nullopt}));
  EXPECT_EQ((Timing{t, t, 1.0}), (Timing{t, t, 1.0}));

  const Timer timer = Timer::start();
  // Stopping does not end the timer: both calls measure from the same start. The later end is only
  // required not to be smaller, since two clock readings may be equal.
  const Timing first = timer.stop();
  const Timing second = timer.stop();
  EXPECT_EQ(first.start, timer.started_at());
  EXPECT_EQ(second.start, timer.started_at());
  EXPECT_GE(second.end, first.end);
  EXPECT_FALSE(first.qpu);
}

// Time points keep every signed 64-bit second, so a span between two of them needs the whole
// unsigned word.
TEST(SolutionAccess, TimePointsAndSpansOverTheWholeRange) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  struct Split {
    std::int64_t nanos;
    std::int64_t seconds;
    std::uint32_t part;
  };
  // Seconds round towards minus infinity so that the nanosecond part stays within 0 to
  // 999,999,999. For example, -1 ns is -1 s plus 999,999,999 ns, and the smallest count is
  // -9,223,372,037 s plus 145,224,192 ns.
  const Split splits[] = {{0, 0, 0},
                          {-1, -1, 999'999'999},
                          {-1'000'000'000, -1, 0},
                          {1'999'999'999, 1, 999'999'999},
                          {kMin, -9'223'372'037, 145'224'192}};
  for (const Split& c : splits) {
    SCOPED_TRACE(c.nanos);
    const TimePoint t{std::chrono::nanoseconds(c.nanos)};
    EXPECT_EQ(t, TimePoint::from_parts(c.seconds, c.part));
    EXPECT_EQ(t.seconds(), c.seconds);
    EXPECT_EQ(t.nanos(), c.part);
  }
  struct Span {
    TimePoint start;
    TimePoint end;
    Duration total;
  };
  constexpr auto at = TimePoint::from_parts;
  // Where the end has the smaller nanosecond part, a second must be borrowed: from 5 s 999,999,999
  // ns to 7 s 1 ns is 1 s 2 ns. From kMin to kMax seconds the difference is 2^64 - 1, which no
  // signed 64-bit value holds.
  const Span spans[] = {
      {at(5, 999'999'999), at(7, 1), {1, 2}},
      {at(-1, 500'000'000), at(0, 0), {0, 500'000'000}},
      {at(0, 0), at(kMax, 999'999'999), {kTop / 2, 999'999'999}},
      {at(kMin, 0), at(kMax, 999'999'999), {kTop, 999'999'999}},
      {at(kMin, 1), at(kMax, 0), {kTop - 1, 999'999'999}},
  };
  for (const Span& c : spans) {
    SCOPED_TRACE(c.end.seconds());
    EXPECT_LT(c.start, c.end);
    EXPECT_EQ((Timing{c.start, c.end, std::nullopt}.total().value()), c.total);
    EXPECT_FALSE((Timing{c.end, c.start, std::nullopt}.total()).has_value());
  }
}

TEST(SolutionAccess, EqualityRules) {
  const Solution a = table();
  Solution reordered;
  reordered = a;
  (void)reordered.remove_cols(reordered.variable_names());
  // The columns return in the reverse of their order in table(), so the equality below cannot
  // depend on column position.
  for (const char* name : {"r", "i", "s", "b"}) {
    reordered.add_col(name, a.columns().at(name)).value();
  }
  EXPECT_EQ(a, reordered);
  EXPECT_TRUE(a.equal_contents(reordered));

  Solution kind = a;
  kind.add_real("b", {1, 0, 1}).value();  // same values, another kind
  EXPECT_NE(a, kind);

  Solution nan = a;
  nan.set_obj_values(std::vector<double>{kNaN, 2.0, 3.0});
  // NaN differs from itself, so this solution is unequal even to itself; a shortcut on object
  // identity would break the rule.
  EXPECT_NE(nan, nan);

  Solution absent = a;
  absent.set_feasible(std::nullopt).value();
  EXPECT_NE(absent, a);
  Solution empty = Solution::empty();  // an empty list fits no rows only
  empty.set_feasible(std::vector<bool>{}).value();
  EXPECT_EQ(Solution::empty(), empty);

  Solution bare = a;
  bare.set_constraints({}).value();
  EXPECT_EQ(bare, a);  // entries only the right side has are not looked at
  EXPECT_NE(a, bare);

  Solution raw = a;
  // A present but empty list differs from an absent one, and table() leaves the raw energies
  // absent.
  raw.set_raw_energies(std::vector<double>{});
  EXPECT_NE(raw, a);
}

}  // namespace
}  // namespace zelkmodel::core
