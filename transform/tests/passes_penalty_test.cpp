// The analysis "max-bias" and the pass "equality-constraints-to-quadratic-penalty".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/transform/passes/equality_constraints_to_quadratic_penalty.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::constrain;
using testing::poly;
using types::Comparator;
using types::Vtype;

// The result is the largest absolute coefficient among the terms that hold a variable, of whatever
// order: -7 beats 2 and gives 7. The constant does not count, so an objective of -9 alone gives 0.
TEST(MaxBiasAnalysis, LargestAbsoluteObjectiveCoefficient) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* label;
    std::vector<testing::Term> objective;
    double expected;
  };
  // A NaN coefficient is skipped and does not spoil the result, while an infinite one is kept, so
  // the maximum can itself be infinite.
  const Case cases[] = {
      {"linear, quadratic, constant", {{{"x"}, -7}, {{"y", "z"}, 2}, {{}, 0.5}}, 7},
      {"constant only", {{{}, -9}}, 0},
      {"NaN ignored", {{{"x"}, nan}, {{"y"}, -3}}, 3},
      {"higher order", {{{"x"}, 1}, {{"x", "y", "z"}, -4}}, 4},
      {"infinite", {{{"x"}, 1}, {{"y"}, -inf}}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = core::Model::create("m");
    add_vars(m, {"x", "y", "z"}, Vtype::Binary);
    m.set_objective(poly(m, c.objective));
    // 100 is larger than any finite coefficient in the cases, so a constraint that was read as
    // well would show up.
    constrain(m, "ignored", {{{"x"}, 100}}, Comparator::Eq, 1.0);
    const auto element = MaxBiasAnalysis().run(m, {}).value().value();
    EXPECT_EQ(std::get<MaxBias>(element).val, c.expected);
  }
}

// Replaces a run of `MaxBiasAnalysis`, so a test can choose the penalty factor: the pass
// multiplies this value by its scaling.
AnalysisCache bias(double val) {
  AnalysisCache cache;
  cache.insert("max-bias", MaxBias{val});
  return cache;
}

// The reference: objective += factor x (lhs - rhs)^2, one constraint after the other.
core::Expression penalised(core::Expression objective, const core::ConstraintCollection& cc,
                           double factor) {
  // The order of the collection fixes the order of the additions, and with it the rounding of each
  // coefficient.
  for (const auto& [key, c] : cc) {
    core::Expression d = core::ops::expr::sub(c.lhs, c.rhs);
    // Square first, then scale: for x + y = 1 and factor 10 the square is 1 - x - y + 2xy, and
    // -10x - 10y + 20xy + 10 is added.
    EXPECT_TRUE(d.pow_assign(2).has_value());
    EXPECT_TRUE(objective.add_assign(core::ops::expr::mul(factor, std::move(d))).has_value());
  }
  return objective;
}

TEST(EqualityConstraintsToQuadraticPenalty, MovesEqualitiesIntoTheObjective) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"x", "y"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"x"}, 3}, {{"y"}, -5}, {{"x", "y"}, 2}}));
  constrain(m, "c", {{{"x"}, 1}, {{"y"}, 1}}, Comparator::Eq, 1.0);
  // The factor is the scaling 2.0 times the bias 5.0, which is the 10 in the sum below. The
  // constraint itself goes away, as its penalty now stands in the objective.
  Result<TransformationOutcome> out =
      EqualityConstraintsToQuadraticPenalty(2.0).run(std::move(m), bias(5.0));
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_EQ(out->action, ActionType::DidTransform);
  EXPECT_TRUE(out->model.constraints.empty());
  // 3x - 5y + 2xy + 10 (x + y - 1)^2 with x x = x: -7x - 15y + 22xy + 10.
  const core::Expression expected =
      poly(out->model, {{{"x"}, -7}, {{"y"}, -15}, {{"x", "y"}, 22}, {{}, 10}});
  EXPECT_TRUE(out->model.objective.equal_contents(expected) &&
              expected.equal_contents(out->model.objective))
      << out->model.objective.debug();
}

TEST(EqualityConstraintsToQuadraticPenalty, SameEntriesAsAddingEachPenaltyInTurn) {
  struct Case {
    const char* label;
    std::vector<testing::Term> objective;
    double max_bias;
  };
  const Case cases[] = {
      {"quadratic objective", {{{"a"}, 0.1}, {{"b", "c"}, 1.0 / 3.0}, {{"a", "d"}, -0.7}}, 0.7},
      {"linear objective takes the first quadratic part whole", {{{"a"}, 0.3}, {{}, 0.1}}, 0.3},
      {"empty objective, bias 0 gives factor 1 x scaling", {}, 0.0},
      {"higher-order objective", {{{"a", "b", "c"}, 0.9}, {{"d"}, 0.2}}, 0.9},
      // Products of e0 underflow to stored zero entries, which only a part taken over whole
      // keeps.
      {"tiny factor on a linear objective", {{{"a"}, 0.3}}, 1e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = core::Model::create("m");
    add_vars(m, {"a", "b", "c", "d", "e", "f"}, Vtype::Binary);
    // n is an integer variable, so its square stays a term of its own, while the square of a
    // binary variable is the variable itself.
    add_vars(m, {"n"}, Vtype::Integer, testing::range(0, 3));
    m.set_objective(poly(m, c.objective));
    // The squares are near 1e-40. Times the factor 1.3e-300 they fall below the smallest double,
    // about 4.9e-324, and become 0.
    constrain(m, "e0", {{{"e"}, 1e-20}, {{"f"}, 1e-20}}, Comparator::Eq, 0.0);
    constrain(m, "e1", {{{"a"}, 0.1}, {{"b"}, 0.2}, {{"n"}, 0.3}}, Comparator::Eq, 0.3);
    constrain(m, "e2", {{{"c"}, 1.7}, {{"a"}, -0.6}, {{"d"}, 1.0 / 7.0}}, Comparator::Eq, 1.1);
    // This one holds a product already, so squaring it gives a third-order term: 2 x 0.25 x -0.9 =
    // -0.45 for b d n.
    constrain(m, "e3", {{{"b", "d"}, 0.25}, {{"n"}, -0.9}}, Comparator::Eq, -0.4);
    constrain(m, "e4", {{{"a"}, 1}, {{"a"}, -1}}, Comparator::Eq, 0.0);  // a zero entry
    // A bias of 0 counts as 1, since a factor of 0 would drop the constraints without any penalty.
    // Bias 0 gives 1.3 and bias 0.7 gives 0.91.
    const double factor = (c.max_bias == 0.0 ? 1.0 : c.max_bias) * 1.3;
    // Has to come before the run, which moves m away; `penalised` works on its own copy of the
    // objective.
    const core::Expression expected = penalised(m.objective, m.constraints, factor);
    Result<TransformationOutcome> out =
        EqualityConstraintsToQuadraticPenalty(1.3).run(std::move(m), bias(c.max_bias));
    ASSERT_TRUE(out.has_value()) << out.error().display();
    testing::expect_same_entries(out->model.objective, expected);
  }
}

TEST(EqualityConstraintsToQuadraticPenalty, NothingToMoveDoesNothing) {
  core::Model m = core::Model::create("m");
  add_vars(m, {"x"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"x"}, 3}}));
  // A bias of 3.0 is at hand, so it is the lack of constraints alone that makes the run do
  // nothing.
  Result<TransformationOutcome> out =
      EqualityConstraintsToQuadraticPenalty(2.0).run(std::move(m), bias(3.0));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->action, ActionType::DidNothing);
  EXPECT_TRUE(out->model.objective.equal_contents(poly(out->model, {{{"x"}, 3}})));
}

TEST(EqualityConstraintsToQuadraticPenalty, Refusals) {
  const std::string inequality =
      "internal ZelkModel error: 'cannot move inequality constraints to objective. Transform "
      "inequality constraints to equality constraints using the 'GeToLeConstraintsPass' and the "
      "'LeToEqConstraintsPass' first.'";
  const std::string missing =
      "internal ZelkModel error: 'expected cache entry 'max-bias' missing, requires "
      "'MaxBiasAnalysis' to be executed first.'";
  // The key is right but the value is of another kind; the pass reports such an entry as missing.
  AnalysisCache foreign;
  foreign.insert("max-bias", MinConstraintValues{});
  struct Case {
    const char* label;
    Comparator second;
    AnalysisCache cache;
    std::string text;
  };
  // The first constraint is an equality in each case, so the pass must look past it to find the
  // Le. That case has a usable bias, which leaves the inequality as the only reason to refuse.
  const Case cases[] = {
      {"inequality after an equality", Comparator::Le, bias(1.0), inequality},
      {"no max-bias", Comparator::Eq, AnalysisCache(), missing},
      {"foreign max-bias", Comparator::Eq, foreign, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Model m = core::Model::create("m");
    add_vars(m, {"x"}, Vtype::Binary);
    constrain(m, "e", {{{"x"}, 1}}, Comparator::Eq, 1.0);
    constrain(m, "second", {{{"x"}, 1}}, c.second, 1.0);
    const Result<TransformationOutcome> out =
        EqualityConstraintsToQuadraticPenalty(2.0).run(std::move(m), c.cache);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), c.text);
  }
}

TEST(EqualityConstraintsToQuadraticPenalty, DebugText) {
  // The text keeps the sign of -0.0, gives whole numbers a ".0" and writes 1e21 in full, without
  // an exponent.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2.0"}, {0.5, "0.5"}, {-0.0, "-0.0"}, {1e21, "1000000000000000000000.0"}};
  for (const auto& [scaling, text] : cases) {
    EXPECT_EQ(
        EqualityConstraintsToQuadraticPenalty(scaling).debug(),
        std::string("EqualityConstraintsToQuadraticPenalty { penalty_scaling: ") + text + " }");
  }
}

}  // namespace
}  // namespace zelkmodel::transform
