/*
 * Exercises the step that evaluates a condition and runs one of two pipelines. Building it
 * collects the requirements of both branches and, if no name is given, draws a number for one. A
 * run stores which branch was taken in the cache under the name of the pass, and the way back
 * reads that entry to choose the branch to undo. Errors are wrapped on the way forward but not on
 * the way back.
 */
#include "zelkmodel/transform/if_else_pass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "test_passes.hpp"
#include "zelkmodel/transform/execution.hpp"
#include "zelkmodel/transform/pass_manager.hpp"

namespace zelkmodel::transform {
namespace {

using testing::analysis;
using testing::pipeline;
using testing::transform;
using Names = std::vector<std::string>;

// Takes the number after the 8 characters of "if-else-", so "if-else-12" gives 12. stoull throws
// if no digits follow.
std::uint64_t number_of(const std::string& name) {
  EXPECT_EQ(name.rfind("if-else-", 0), 0u) << name;
  return std::stoull(name.substr(8));
}

// Builds a pass with empty branches, so that only the name varies. Without an argument the pass
// names itself from the counter.
IfElsePass unnamed(std::optional<std::string> name = std::nullopt) {
  return IfElsePass({}, std::make_unique<testing::Fixed>(true), pipeline({}, "t"),
                    pipeline({}, "o"), std::move(name));
}

// A pipeline out of reach (as a pipeline of the Python layer can be): every query fails,
// except for its requirements when they are `readable`.
class Unreachable final : public AbstractPipeline {
 public:
  // With `readable` set the requirements come back as an empty list, which is enough for
  // IfElsePass::create to succeed while later queries still fail.
  explicit Unreachable(bool readable) : readable_(readable) {}
  std::string debug() const override { return "Unreachable"; }
  Result<std::string> name() const override { return fail(); }
  Result<std::vector<std::string>> requirements() const override {
    if (readable_) return std::vector<std::string>{};
    return fail();
  }
  Result<IR> run(core::Model, const AnalysisCache&, std::span<const Pass>) const override {
    return fail();
  }
  Result<core::Solution> backwards(core::Solution, const IR&,
                                   std::span<const LogElement>) const override {
    return fail();
  }
  Status clear() override { return fail(); }
  Status add(Pass) override { return fail(); }
  Result<NameSet> satisfies() const override { return fail(); }
  Result<std::string> content_string() const override { return fail(); }
  Result<std::size_t> len() const override { return fail(); }
  Result<std::vector<Pass>> passes() const override { return fail(); }
  std::unique_ptr<AbstractPipeline> clone_box() const override {
    return std::make_unique<Unreachable>(*this);
  }

 private:
  // Returns the bare unexpected value, which converts to each of the result types above, so one
  // helper serves all the overrides.
  static std::unexpected<ZelkModelError> fail() {
    return std::unexpected(testing::unreadable_error());
  }
  bool readable_;
};

// Numbers are compared by their distance, as other tests in the same process draw from the counter
// too.
TEST(IfElsePass, ABranchOutOfReachFailsTheBuildWithoutANumberAndTheText) {
  const std::uint64_t last = number_of(unnamed().name().value());
  const Result<IfElsePass> refused =
      IfElsePass::create({}, std::make_unique<testing::Fixed>(true), pipeline({}, "t"),
                         std::make_unique<Unreachable>(false));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), testing::unreadable_error().display());
  // A distance of 1 shows that the refused build took no number; had it drawn one, this would be
  // last + 2.
  EXPECT_EQ(number_of(unnamed().name().value()), last + 1);

  // Only the requirements are needed to build the pass, so this one succeeds; its text needs the
  // contents of the branches and fails.
  const Result<IfElsePass> built =
      IfElsePass::create({}, std::make_unique<testing::Fixed>(true),
                         std::make_unique<Unreachable>(true), pipeline({}, "o"), "e");
  ASSERT_TRUE(built.has_value());
  const Result<std::string> text = built->text();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().display(), testing::unreadable_error().display());
}

// Both branches count, since which one will run is not known before the condition is evaluated.
// The second "a" stays in the list, so callers must cope with repeated names.
TEST(IfElsePass, RequirementsJoinOwnThenAndOtherwiseListsWithDuplicates) {
  const IfElsePass pass({"a"}, std::make_unique<testing::Fixed>(true),
                        pipeline({analysis({.name = "x", .requires_list = {"b"}})}, "t"),
                        pipeline({analysis({.name = "y", .requires_list = {"a"}})}, "o"), "e");
  // Comparing a result with a plain list is true only if the result holds a value, so an error
  // fails here as well.
  EXPECT_EQ(pass.requirements(), (Names{"a", "b", "a"}));
  EXPECT_EQ(Pass(pass).requirements(), (Names{"a", "b", "a"}));
}

// The named pass is built between the two others and must leave no gap: if the first has number 5,
// the second has 6.
TEST(IfElsePass, OnlyUnnamedPassesDrawFromTheCounter) {
  const IfElsePass first = unnamed();
  const IfElsePass named = unnamed("named");
  const IfElsePass second = unnamed();
  EXPECT_EQ(named.name(), "named");
  EXPECT_EQ(number_of(second.name().value()), number_of(first.name().value()) + 1);
}

// Whatever kind the inner error has, the outer kind is IfElsePass, and the inner text follows the
// prefix in full.
TEST(IfElsePass, ConditionAndBranchErrorsAreWrapped) {
  struct Case {
    const char* label;
    Pass step;
    std::string display;
  };
  const ZelkModelError condition_error(ErrorKind::Compilation, "T");
  Case cases[] = {
      {"condition", testing::if_else("e", std::unexpected(condition_error), {}, {}),
       "error in IfElse pass: compilation error: T"},
      {"then branch", testing::if_else("e", true, {transform({.name = "x", .fail = true})}, {}),
       "error in IfElse pass: error in Transformation pass 'x': boom"},
      {"otherwise branch",
       testing::if_else("e", false, {}, {analysis({.name = "a", .fail = true})}),
       "error in IfElse pass: error in Analysis pass 'a': cannot analyse"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto ir = PassManager({std::move(c.step)}).run(testing::small_model());
    ASSERT_FALSE(ir.has_value());
    EXPECT_EQ(ir.error().kind(), ErrorKind::IfElsePass);
    EXPECT_EQ(ir.error().display(), c.display);
  }
}

// The trace is shared by the condition and both branches, so one list shows what ran and in which
// order.
TEST(IfElsePass, FalseConditionRunsAndMapsBackThroughOtherwiseOnly) {
  const auto trace = testing::new_trace();
  const PassManager pm(
      {testing::if_else("e", false, {transform({.name = "t", .var = "a", .trace = trace})},
                        {transform({.name = "o", .var = "b", .trace = trace})}, trace)});
  auto ir = pm.run(testing::small_model());
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  const auto* info = std::get_if<IfElseInfo>(ir->cache.get("e"));
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->fulfilled_condition);
  EXPECT_TRUE(ir->model.env().contains("b"));
  EXPECT_FALSE(ir->model.env().contains("a"));
  // The conditional takes up one record; the steps of the branch that ran are found in its
  // components.
  ASSERT_EQ(ir->execution_log.size(), 1u);
  EXPECT_EQ(ir->execution_log[0].kind, ActionType::DidIfElse);
  ASSERT_TRUE(ir->execution_log[0].components.has_value());
  EXPECT_EQ(ir->execution_log[0].components->at(0).pass_name, "o");

  auto back = pm.backwards(testing::solution_of({0, 1}, {1, 0}, {"b"}), *ir);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(back->variable_names(), (Names{"x", "y"}));
  // "cond" appears once: the way back relies on the stored IfElseInfo and does not evaluate the
  // condition again.
  EXPECT_EQ(*trace, (Names{"cond", "run:o", "back:o"}));
}

TEST(IfElsePass, BackwardsWithoutItsInfoIsANoOpAndBranchErrorsPassUnwrapped) {
  const Pass step = testing::if_else(
      "e", true, {transform({.name = "t", .var = "a", .fail_backwards = true})}, {});
  // Refers to the pass inside `step`, which therefore has to outlive it.
  const auto& pass = *step.get_if<IfElsePass>();
  auto ir =
      execution::run_passes(std::span(&step, 1), testing::small_model(), {}, std::span(&step, 1));
  ASSERT_TRUE(ir.has_value());
  // A copy, because the log it comes from is moved away with `ir` further down.
  const auto components = *ir->execution_log[0].components;

  auto failed = pass.backwards(testing::solution_of({0}, {0}, {"a"}), *ir, components);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "error in Transformation pass 't': no way back");

  // The branch would fail on the way back, so a successful result below proves that it was not
  // entered. An entry of the wrong kind and a missing entry are treated alike: the solution is
  // returned with its column 'a' still in place.
  IR foreign = std::move(*ir);
  foreign.cache.insert("e", MaxBias{1.0});  // an entry of another kind under the name
  auto unchanged = pass.backwards(testing::solution_of({0}, {0}, {"a"}), foreign, components);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->variable_names(), (Names{"x", "y", "a"}));
  foreign.cache.invalidate(Names{"e"});
  EXPECT_TRUE(pass.backwards(testing::solution_of({0}, {0}, {"a"}), foreign, components));
}

}  // namespace
}  // namespace zelkmodel::transform
