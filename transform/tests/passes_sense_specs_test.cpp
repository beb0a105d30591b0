// The pass "change-sense" and the analyses "specs" and "check-specs".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes_fixture.hpp"
#include "zelkmodel/transform/passes/change_sense_pass.hpp"
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"
#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::transform {
namespace {

using testing::add_vars;
using testing::constrain;
using testing::poly;
using types::Comparator;
using types::Sense;
using types::Vtype;

// Both senses get the same objective 3x - y and the same linear constraint x <= 1, so any
// difference in a result comes from the pass under test.
core::Model sensed(Sense sense) {
  core::Model m = core::Model::create("m", sense);
  add_vars(m, {"x", "y"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"x"}, 3}, {{"y"}, -1}}));
  constrain(m, "c", {{{"x"}, 1}}, Comparator::Le, 1.0);
  return m;
}

// The pass acts only when the model's sense differs from the one it was given. Minimize to
// Minimize reports DidNothing and keeps 3x - y. Maximize to Minimize reports DidTransform and
// gives -3x + y, which has the same best points.
TEST(ChangeSensePass, NegatesTheObjectiveOfTheOtherSense) {
  Result<TransformationOutcome> same =
      ChangeSensePass(Sense::Minimize).run(sensed(Sense::Minimize), {});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->action, ActionType::DidNothing);
  EXPECT_TRUE(same->model.objective.equal_contents(poly(same->model, {{{"x"}, 3}, {{"y"}, -1}})));

  Result<TransformationOutcome> flipped =
      ChangeSensePass(Sense::Minimize).run(sensed(Sense::Maximize), {});
  ASSERT_TRUE(flipped.has_value());
  EXPECT_EQ(flipped->action, ActionType::DidTransform);
  const core::Model& r = flipped->model;
  EXPECT_EQ(r.sense, Sense::Minimize);
  EXPECT_TRUE(r.objective.equal_contents(poly(r, {{{"x"}, -3}, {{"y"}, 1}})));
  // Constraints do not depend on the sense, so negating the left side here as well would change
  // which points are feasible.
  EXPECT_TRUE(r.constraints["c"].lhs.equal_contents(poly(r, {{{"x"}, 1}})));
}

// Going backwards needs no cached data: objective values -2 and 1 become 2 and -1, and the
// Minimize solution becomes a Maximize one.
TEST(ChangeSensePass, BackwardsNegatesObjectiveValuesAndTogglesTheSense) {
  core::Solution s = core::Solution::with_sense(Sense::Minimize);
  ASSERT_TRUE(s.add_binary("x", std::vector<double>{1, 0}).has_value());
  s.set_counts({1, 1}).value();
  s.set_obj_values(std::vector<double>{-2.0, 1.0});
  s.set_raw_energies(std::vector<double>{-2.0, 1.0});
  const core::Solution back = ChangeSensePass(Sense::Minimize).backwards(s, {}).value();
  EXPECT_EQ(back.obj_values(), (std::vector<double>{2.0, -1.0}));
  // Raw energies stay as they were; only the objective values follow the sense of the model.
  EXPECT_EQ(back.raw_energies(), s.raw_energies());
  EXPECT_EQ(back.sense(), Sense::Maximize);
  // A solution without objective values must pass through with them still absent, not fail or gain
  // made-up ones.
  s.set_obj_values(std::nullopt);
  EXPECT_FALSE(ChangeSensePass(Sense::Maximize).backwards(s, {})->obj_values().has_value());
}

TEST(SpecsAnalysis, CachesTheModelSpecs) {
  core::Model m = core::Model::create("m", Sense::Maximize);
  add_vars(m, {"x", "y"}, Vtype::Binary);
  m.set_objective(poly(m, {{{"x", "y"}, 1}}));
  // The first value() unwraps the result of the run, the second the optional element that an
  // analysis may hand over for the cache.
  const auto element = SpecsAnalysis().run(m, {}).value().value();
  const types::Specs& specs = std::get<types::Specs>(element);
  EXPECT_EQ(specs, m.specs().value());
  EXPECT_EQ(specs.constraints, types::CtypeSet());
  // The single term x * y has two variables, hence degree 2.
  EXPECT_EQ(specs.max_degree, 2u);
}

TEST(CheckModelSpecsAnalysis, RefusesModelsBeyondTheRequirement) {
  types::Specs required;
  // Only the constraint degree and the variable types are restricted here, so the sense and the
  // objective of a model play no part in the outcome.
  required.max_constraint_degree = 1;
  required.vtypes = types::VtypeSet{Vtype::Binary, Vtype::Spin, Vtype::Integer};
  const std::string refusal =
      "error in Analysis pass 'check-specs': model specs do not match the requirements.";

  core::Model fine = sensed(Sense::Minimize);
  const auto accepted = CheckModelSpecsAnalysis(required).run(fine, {});
  ASSERT_TRUE(accepted.has_value());
  // Acceptance is a successful run that yields no element to cache.
  EXPECT_FALSE(accepted->has_value());

  // Each refused model breaks one part of the requirement: the first has a variable of type Real,
  // the second a constraint of degree 2 where 1 is the limit.
  core::Model real = sensed(Sense::Minimize);
  add_vars(real, {"r"}, Vtype::Real);
  constrain(real, "r", {{{"r"}, 1}}, Comparator::Le, 1.0);
  core::Model quadratic = sensed(Sense::Minimize);
  constrain(quadratic, "q", {{{"x", "y"}, 1}}, Comparator::Le, 1.0);
  for (const core::Model* m : {&real, &quadratic}) {
    const auto refused = CheckModelSpecsAnalysis(required).run(*m, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::AnalysisPass);
    EXPECT_EQ(refused.error().display(), refusal);
    // Anything meets a requirement without parts.
    EXPECT_FALSE(CheckModelSpecsAnalysis(types::Specs()).run(*m, {})->has_value());
  }
}

TEST(PassDebugTexts, FieldlessAndParameterisedPasses) {
  types::Specs specs;
  specs.max_constraint_degree = 1;
  // The expected text for the specs is built from specs.debug(), so this case pins the wrapping
  // and not the format of the specs themselves.
  const std::pair<std::string, std::string> cases[] = {
      {ChangeSensePass(Sense::Minimize).debug(), "ChangeSensePass { sense: Min }"},
      {ChangeSensePass(Sense::Maximize).debug(), "ChangeSensePass { sense: Max }"},
      {SpecsAnalysis().debug(), "SpecsAnalysis"},
      {CheckModelSpecsAnalysis(specs).debug(),
       "CheckModelSpecsAnalysis { specs: " + specs.debug() + " }"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace zelkmodel::transform
