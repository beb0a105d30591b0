/*
 * Exercises the manager that owns a list of steps and frames their execution. A run checks the
 * dependencies, keeps a copy of the input model and then executes the steps. The way back undoes
 * the steps, saves the objective values as raw energies where none are given, and evaluates the
 * solution against the kept copy.
 */
#include "zelkmodel/transform/pass_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "test_passes.hpp"

namespace zelkmodel::transform {
namespace {

using testing::analysis;
using testing::transform;
using Names = std::vector<std::string>;

TEST(PassManager, EmptyManagerReturnsTheModelAndEvaluatesAgainstTheCopy) {
  const PassManager pm;
  const core::Model model = testing::small_model();
  auto ir = pm.run(model);
  ASSERT_TRUE(ir.has_value());
  EXPECT_TRUE(ir->model == model);
  EXPECT_TRUE(ir->cache.empty());
  EXPECT_TRUE(ir->execution_log.empty());
  ASSERT_TRUE(ir->input_model.has_value());
  // The copy has an environment of its own, so variables added by a pass to the running model do
  // not appear in it.
  EXPECT_NE(ir->input_model->env().id(), model.env().id());
  EXPECT_TRUE(ir->input_model->equal_contents(model));

  auto back = pm.backwards(testing::solution_of({0, 1}, {1, 1}), *ir);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  // The objective is x + 2y: the row (0, 1) gives 2 and the row (1, 1) gives 3.
  EXPECT_EQ(back->obj_values(), (std::vector<double>{2.0, 3.0}));
  EXPECT_FALSE(back->raw_energies().has_value());  // there were no objective values to copy
}

TEST(PassManager, TheInputCopyIsTakenBeforeAnyPassRuns) {
  const PassManager pm({transform({.name = "t", .var = "z"})});
  auto ir = pm.run(testing::small_model());
  ASSERT_TRUE(ir.has_value());
  EXPECT_TRUE(ir->model.env().contains("z"));
  EXPECT_FALSE(ir->input_model->env().contains("z"));
  EXPECT_EQ(pm.passes().size(), 1u);
  EXPECT_TRUE(pm.run(testing::small_model()).has_value());  // runs leave the manager usable
}

// The whole list is checked first, so 't' does not run although its own requirements are met and
// only the step after it fails.
TEST(PassManager, DependencyErrorsComeBeforeAnyStep) {
  const auto trace = testing::new_trace();
  PassManager pm({transform({.name = "t", .trace = trace})});
  pm.add_pass(analysis({.name = "A", .requires_list = {"x"}}));
  auto ir = pm.run(testing::small_model());
  ASSERT_FALSE(ir.has_value());
  EXPECT_EQ(ir.error().kind(), ErrorKind::Compilation);
  EXPECT_TRUE(trace->empty());
}

// The objective values 10 and 20 belong to the transformed model. They have to be saved as raw
// energies before the evaluation replaces them with 2 and 3. Given raw energies win over them, and
// with counts that add up to zero nothing is filled in.
TEST(PassManager, BackwardsFillsRawEnergiesFromObjectiveValuesOnlyWithSamples) {
  const PassManager pm({transform({.name = "t", .var = "z"})});
  auto ir = pm.run(testing::small_model());
  ASSERT_TRUE(ir.has_value());
  struct Case {
    const char* label;
    std::vector<std::uint64_t> counts;
    std::optional<std::vector<double>> raw;
    std::optional<std::vector<double>> expected_raw;
  };
  const Case cases[] = {
      {"filled from the transformed model's values",
       {1, 2},
       std::nullopt,
       std::vector<double>{10.0, 20.0}},
      {"given raw energies are kept",
       {1, 2},
       std::vector<double>{5.0, 6.0},
       std::vector<double>{5.0, 6.0}},
      {"no samples", {0, 0}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::Solution solved = testing::solution_of({0, 1}, {1, 1}, {"z"});
    solved.set_counts(c.counts).value();
    solved.set_obj_values(std::vector<double>{10.0, 20.0});  // as the transformed model had them
    solved.set_raw_energies(c.raw);
    auto back = pm.backwards(std::move(solved), *ir);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(back->raw_energies(), c.expected_raw);
    EXPECT_EQ(back->obj_values(), (std::vector<double>{2.0, 3.0}));  // recomputed for the input
    EXPECT_EQ(back->variable_names(), (Names{"x", "y"}));
  }
}

// The objective of the input model uses y, so a solution without that column cannot be evaluated.
TEST(PassManager, BackwardsReturnsEvaluationErrors) {
  const PassManager pm({transform({.name = "t", .var = "z"})});
  auto ir = pm.run(testing::small_model());
  ASSERT_TRUE(ir.has_value());
  core::Solution without_y = core::Solution::with_sense(types::Sense::Minimize);
  ASSERT_TRUE(without_y.add_binary("x", std::vector<double>{1.0}).has_value());
  without_y.set_counts({1}).value();
  auto back = pm.backwards(std::move(without_y), *ir);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().kind(), ErrorKind::Evaluation);
}

// An evaluation of x = 0, y = 1 would give 2, so the kept 7 shows that none took place. The raw
// energies are filled all the same, as that step does not need the input model.
TEST(PassManager, WithoutInputModelTheSolutionIsNotEvaluated) {
  const PassManager pm({transform({.name = "t", .var = "z"})});
  auto ir = pm.run(testing::small_model());
  ASSERT_TRUE(ir.has_value());
  ir->input_model.reset();
  core::Solution solved = testing::solution_of({0}, {1}, {"z"});
  solved.set_obj_values(std::vector<double>{7.0});
  auto back = pm.backwards(std::move(solved), *ir);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->obj_values(), std::vector<double>{7.0});
  EXPECT_EQ(back->raw_energies(), std::vector<double>{7.0});
}

}  // namespace
}  // namespace zelkmodel::transform
