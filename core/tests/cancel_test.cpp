/*
 * Drives polls, expression arithmetic, model substitution and solution work against a check that
 * counts how often it is asked. Two globals steer it: one counts the questions, the other sets the
 * question that first answers stop. The interruption tests reset the count and lower the limit
 * just before the work, then expect an Interrupted error and unchanged data. The installed check
 * and both globals are shared by the whole process, so the fixture sets them before each test and
 * puts the earlier check back afterwards.
 */
#include "zelkmodel/core/cancel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/float_table.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::core {
namespace {

// A check that counts its questions and answers stop from question `stop_at` on.
int num_asked = 0;
int stop_at = 0;
// The count rises before the comparison: with stop_at 3, questions 1 and 2 go on and question 3
// stops.
bool counting_check() noexcept { return ++num_asked >= stop_at; }

class Cancel : public ::testing::Test {
 protected:
  void SetUp() override {
    num_asked = 0;
    // Far above the number of questions expected here, so the check only counts until a test
    // lowers the limit.
    stop_at = 1 << 30;
    previous_ = set_cancel_check(counting_check);
  }
  // Restores the saved check even when the test has itself installed another one or none.
  void TearDown() override { set_cancel_check(previous_); }

 private:
  CancelCheck previous_ = nullptr;
};

TEST_F(Cancel, PollAsksOncePerStepsAndStaysStopped) {
  CancelPoll poll;
  // Ends one step short of a question; the next call completes kCancelPollSteps and asks.
  for (std::uint64_t k = 1; k < kCancelPollSteps; ++k) ASSERT_FALSE(poll.cancelled());
  EXPECT_EQ(num_asked, 0);
  EXPECT_FALSE(poll.cancelled());
  EXPECT_EQ(num_asked, 1);
  // Weighted work asks once, however much it counts.
  EXPECT_FALSE(poll.cancelled(UINT64_MAX));
  EXPECT_EQ(num_asked, 2);
  EXPECT_FALSE(poll.stopped());

  stop_at = 3;
  // A weight of kCancelPollSteps runs out the full countdown in one call, which makes this
  // question 3.
  EXPECT_TRUE(poll.cancelled(kCancelPollSteps));
  EXPECT_TRUE(poll.stopped());
  // Stopped for good, without asking again.
  EXPECT_TRUE(poll.cancelled(0));
  EXPECT_TRUE(poll.cancelled());
  EXPECT_EQ(num_asked, 3);
}

TEST_F(Cancel, WithoutCheckNothingStops) {
  // With no check installed, a poll that runs out just refills its countdown and goes on.
  set_cancel_check(nullptr);
  CancelPoll poll;
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(poll.cancelled(kCancelPollSteps));
  EXPECT_FALSE(poll.stopped());
  EXPECT_EQ(interrupted().error().kind(), ErrorKind::Interrupted);
}

// Integer n, x, y: (3 x y + n + 1) grows fast under powers, and substitution of n by it too.
class CancelledOperations : public Cancel {
 protected:
  VarRef add(const char* name) { return env_.insert(name, Vtype::Integer, std::nullopt).value(); }
  Expression make_base() {
    Quadratic xy;
    xy.add(x_.id(), y_.id(), 3.0);
    return Expression(env_, 1.0, Linear::for_var(n_.id(), 1.0), xy);
  }

  // The order of these members matters: the variables are inserted into env_, and base_ is built
  // from all of them.
  ArcEnv env_;
  VarRef n_ = add("n");
  VarRef x_ = add("x");
  VarRef y_ = add("y");
  Expression base_ = make_base();
};

TEST_F(CancelledOperations, FailWithInterruptedAndChangeNothing) {
  struct Case {
    const char* name;
    Expression start;
    std::function<Status(Expression&)> run;
  };
  // For operations that return a new expression: e is replaced only on success, so after an error
  // it must still equal its start, just as with the in-place operations.
  const auto assign = [](Expression& e, Result<Expression> r) -> Status {
    if (!r) return std::unexpected(std::move(r.error()));
    e = std::move(*r);
    return {};
  };
  const Case cases[] = {
      {"pow_assign", base_, [](Expression& e) { return e.pow_assign(60); }},
      {"mul_assign by itself", ops::expr::pow(base_, 20).value(),
       [](Expression& e) { return e.mul_assign(e); }},
      {"substitute", ops::expr::pow(base_, 30).value(),
       [&](Expression& e) { return assign(e, e.substitute(n_, e)); }},
      {"variable power", base_,
       [&](Expression& e) { return assign(e, ops::vref::pow(n_, 1u << 20)); }},
  };
  // Stopped at the first question, and some way into the work.
  for (const int at : {1, 40}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", stopped at question " + std::to_string(at));
      // Building the powers in the table may have asked questions too, so each case counts from
      // zero.
      num_asked = 0;
      stop_at = at;
      Expression e = c.start;
      const Status s = c.run(e);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().kind(), ErrorKind::Interrupted);
      // Holds only if the work lasts for at least this many questions and asks none after the
      // stop.
      EXPECT_EQ(num_asked, at);
      EXPECT_EQ(e.debug(), c.start.debug());
    }
  }
}

TEST_F(CancelledOperations, ChecksThatGoOnChangeNoResult) {
  set_cancel_check(nullptr);
  // The reference is computed with no check installed; the final count shows that the second run
  // really was asked.
  const Expression plain = ops::expr::pow(base_, 12).value();
  set_cancel_check(counting_check);
  EXPECT_EQ(ops::expr::pow(base_, 12).value().debug(), plain.debug());
  EXPECT_GT(num_asked, 0);
}

// A binary b with its twin ~b and reals r0 .. r299: b and ~b times every real in the objective
// and in a constraint, b to be replaced by the sum of the reals, so that both steps (b, then
// ~b) take many questions.
struct TwinModel {
  // Initialised in this order because b and sum both use the environment of model.
  Model model = Model::create("m");
  VarRef b = model.env().insert("b", Vtype::Binary, std::nullopt).value();
  Expression sum{model.env()};

  TwinModel() {
    const VarRef nb = model.env().insert_inverted(b).value();
    // Ends up with 600 products: each real once with b (factor 2) and once with ~b (factor 3).
    Quadratic pairs;
    for (int k = 0; k < 300; ++k) {
      const std::string name = "r" + std::to_string(k);
      const VarId r = model.env().insert(name, Vtype::Real, std::nullopt).value().id();
      sum.linear_part().add(r, 1.0);
      pairs.add(b.id(), r, 2.0);
      pairs.add(nb.id(), r, 3.0);
    }
    model.objective = Expression(model.env(), 1.0, {}, pairs);
    EXPECT_TRUE(model.constraints.add_constraint(
        Constraint::create(model.objective, Comparator::Le, 1.0, "c").value()));
  }
  Status substitute() { return model.substitute(b, sum); }
};

TEST_F(Cancel, InterruptedModelSubstitutionChangesNothing) {
  TwinModel whole;
  ASSERT_TRUE(whole.substitute());
  // Covers construction and substitution together, as in the loop below, where the count is reset
  // before the model is built.
  const int num_questions = num_asked;
  // More than 10 keeps the three stopping points apart: 11 questions would give 1, 8 and 11.
  ASSERT_GT(num_questions, 10);
  // A completed substitution removes both b and its twin, which leaves the 300 reals.
  EXPECT_EQ(whole.model.env().read()->size(), 300u);

  // At the first question, in the twin's step, and at the last.
  for (const int at : {1, num_questions * 3 / 4, num_questions}) {
    SCOPED_TRACE(at);
    num_asked = 0;
    stop_at = at;
    TwinModel t;
    const std::string before = t.model.debug();
    const Status s = t.substitute();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), ErrorKind::Interrupted);
    EXPECT_EQ(t.model.debug(), before);
    // The 300 reals plus b and ~b, neither of them removed.
    EXPECT_EQ(t.model.env().read()->size(), 302u);
  }
}

// Eight binaries b0 .. b7 and 20000 rows over them, so that every construction from rows,
// merge, aggregation and evaluation asks the check many times.
TEST_F(Cancel, SolutionWorkStopsWithInterrupted) {
  constexpr std::size_t kRows = 20000;
  Model model = Model::create("m");
  std::vector<std::string> names;
  for (int k = 0; k < 8; ++k) {
    names.push_back("b" + std::to_string(k));
    const VarRef b = model.env().insert(names.back(), Vtype::Binary, std::nullopt).value();
    model.objective.linear_part().add(b.id(), 1.0 + k);
  }
  const std::vector<Solution::ColumnSpec> specs = Solution::column_specs(model.env()).value();
  std::vector<double> values(kRows * 8);
  std::vector<std::vector<double>> columns(8, std::vector<double>(kRows));
  std::vector<Solution::BitCount> bits(kRows, {std::string(8, '0'), 1});
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t c = 0; c < 8; ++c) {
      // Takes bit c + 7 of a multiple of the row number, a repeatable mix of zeros and ones: row 0
      // is all zeros, row 1 reads 1 1 0 0 1 1 1 1.
      const bool one = ((r * 2654435761u) >> (c + 7)) & 1;
      // The same bit goes into the row-major table, the column vectors and the bit strings, so the
      // three sources describe the same rows.
      values[r * 8 + c] = columns[c][r] = one ? 1.0 : 0.0;
      bits[r].first[c] = one ? '1' : '0';
    }
  }
  // Built on a raw pointer into values, which must stay alive and unresized; rows are eight
  // doubles apart, columns one.
  const FloatTable table{reinterpret_cast<const std::byte*>(values.data()), kRows, 8,
                         8 * sizeof(double), sizeof(double)};
  // Made while the limit is still high, so that it completes and can serve the later cases as
  // input.
  Solution rows = Solution::from_columns(specs, columns, kRows).value();
  ASSERT_TRUE(rows.set_counts(std::vector<std::uint64_t>(kRows, 1)));

  struct Case {
    const char* name;
    std::function<Status()> run;
  };
  // Drops the value and keeps the error, so that operations with different result types fit one
  // signature.
  const auto status = [](const auto& r) -> Status {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Case cases[] = {
      {"from_rows", [&] { return status(Solution::from_rows(specs, names, table)); }},
      {"from_columns", [&] { return status(Solution::from_columns(specs, columns, kRows)); }},
      {"from_bit_counts",
       [&] { return status(Solution::from_bit_counts(model.env(), names, "LTR", bits)); }},
      {"from_random", [&] { return status(Solution::from_random(kRows, 7, model.env())); }},
      {"merge_many", [&] { return status(Solution::merge_many(std::vector{rows, rows})); }},
      {"evaluate_solution", [&] { return status(model.evaluate_solution(rows)); }},
      {"aggregate", [&] { return rows.aggregate(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    num_asked = 0;
    stop_at = 1;
    const Status s = c.run();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind(), ErrorKind::Interrupted);
    // The first question already answers stop, so a count of 1 shows that the operation asks and
    // then gives up at once.
    EXPECT_EQ(num_asked, 1);
  }
  // Eight binaries allow at most 256 distinct rows, so an aggregation that went through would have
  // shrunk these 20000.
  EXPECT_EQ(rows.num_rows(), kRows);  // not aggregated
  EXPECT_EQ(rows.counts(), std::vector<std::uint64_t>(kRows, 1));
}

}  // namespace
}  // namespace zelkmodel::core
