/*
 * Checks how a pipeline tracks the names its steps require and satisfy, how copies of pipelines
 * and conditional steps stay independent, and how passes wrap errors. Steps come from helpers that
 * take a bare name or a set of attributes, and they enter a pipeline through its constructor,
 * create or add. Default names draw on a counter shared between pipelines, so tests compare
 * differences between numbers instead of fixed values.
 */
#include "zelkmodel/transform/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_passes.hpp"

namespace zelkmodel::transform {
namespace {

using testing::analysis;
using testing::transform;
using Names = std::vector<std::string>;

// Keeps the iteration order of the set, so comparisons check the order in which names were added
// as well as their presence.
Names names(const NameSet& set) { return {set.begin(), set.end()}; }

// The number at the end of a default name "pipeline-{n}".
std::uint64_t number_of(const std::string& name) {
  EXPECT_EQ(name.rfind("pipeline-", 0), 0u) << name;
  // Skips the nine characters of "pipeline-", so "pipeline-12" gives 12.
  return std::stoull(name.substr(9));
}

TEST(Pipeline, DefaultNamesCountEveryPipelineBuilt) {
  const Pipeline first;
  const Pipeline named({}, "named");
  const Pipeline second;
  EXPECT_EQ(named.name(), "named");
  // The explicitly named pipeline uses up a number too: if first draws n, named takes n + 1 and
  // second n + 2.
  EXPECT_EQ(number_of(second.name().value()), number_of(first.name().value()) + 2);
  EXPECT_EQ(first.len(), 0u);
  EXPECT_TRUE(first.requirements()->empty());
  EXPECT_TRUE(first.satisfies()->empty());
  EXPECT_EQ(first.content_string(), "");
}

TEST(Pipeline, BookkeepingOfRequiredAndSatisfied) {
  struct Case {
    const char* label;
    std::vector<Pass> steps;
    Names required;
    Names satisfied;
  };
  // For each step the requirements are checked first, then invalidated names are dropped, then the
  // step's own name is added. That is why "t" survives invalidating itself, and why "a" requiring
  // "a" is recorded as unmet, once despite being listed twice. In the last case "x" and "inner"
  // are already satisfied by the inner pipeline, which leaves only "w" required.
  Case cases[] = {
      {"invalidated analysis leaves satisfied",
       {analysis("specs"), transform({.name = "t", .invalidates = {"specs"}})},
       {},
       {"t"}},
      {"a requirement met later stays required",
       {transform({.name = "t", .requires_list = {"max-bias"}}), analysis("max-bias")},
       {"max-bias"},
       {"t", "max-bias"}},
      {"a pass invalidating its own name still counts",
       {transform({.name = "t", .invalidates = {"t"}})},
       {},
       {"t"}},
      {"requirements see the set before the step",
       {analysis({.name = "a", .requires_list = {"a", "x", "a"}})},
       {"a", "x"},
       {"a"}},
      {"an inner pipeline adds what it satisfies",
       {Pipeline({analysis("x"), analysis("y")}, "inner"),
        analysis({.name = "z", .requires_list = {"x", "inner", "w"}})},
       {"w"},
       {"x", "y", "inner", "z"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Copies the steps, and must come before the loop below, which moves them out of the case.
    const Pipeline built(c.steps, "p");
    EXPECT_EQ(built.requirements(), c.required);
    EXPECT_EQ(names(built.satisfies().value()), c.satisfied);
    Pipeline grown({}, "p");
    for (Pass& step : c.steps) ASSERT_TRUE(grown.add(std::move(step)));
    EXPECT_EQ(grown.debug(), built.debug());  // same steps, sets and order
  }
}

TEST(Pipeline, ClearRemovesStepsButKeepsTheSets) {
  Pipeline p({}, "p");
  ASSERT_TRUE(p.add(analysis("a")));
  EXPECT_EQ(names(p.satisfies().value()), Names{"a"});
  ASSERT_TRUE(p.clear());
  EXPECT_EQ(p.len(), 0u);
  EXPECT_EQ(names(p.satisfies().value()), Names{"a"});
  // "a" is still in the satisfied set although its step is gone, so only "c" becomes a new
  // requirement.
  ASSERT_TRUE(p.add(analysis({.name = "b", .requires_list = {"a", "c"}})));
  EXPECT_EQ(p.requirements(), Names{"c"});
  EXPECT_EQ(names(p.satisfies().value()), (Names{"a", "b"}));
}

// A step whose attributes cannot be read must leave the pipeline as it was, whether it arrives
// through add or create, and its error is passed on unchanged.
TEST(Pipeline, AStepThatFailsToGiveItsAttributesIsRefusedAndChangesNothing) {
  const Pass bad = transform({.name = "t", .unreadable = true});
  Pipeline p({analysis("a")}, "p");
  const std::string before = p.debug();
  const Status added = p.add(bad);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().display(), testing::unreadable_error().display());
  EXPECT_EQ(p.debug(), before);

  // Building this temporary draws a number itself, so the next successful pipeline has to get
  // exactly last + 1.
  const std::uint64_t last = number_of(Pipeline().name().value());
  const Result<Pipeline> refused = Pipeline::create({analysis("a"), bad});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), testing::unreadable_error().display());
  EXPECT_EQ(number_of(Pipeline().name().value()), last + 1);  // the refused one drew none
}

TEST(Pipeline, CopiesAreDeep) {
  const Pipeline source({Pipeline({analysis("a")}, "inner")}, "outer");
  std::unique_ptr<AbstractPipeline> copy = source.clone_box();
  EXPECT_EQ(copy->debug(), source.debug());
  ASSERT_TRUE(copy->add(analysis("b")));
  EXPECT_EQ(source.len(), 1u);
  // passes() hands out copies of the steps, so adding "c" to the inner pipeline found here must
  // leave the source's inner pipeline at one step.
  std::vector<Pass> steps = source.passes().value();
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_TRUE(steps[0].get_if<AbstractPipeline>()->add(analysis("c")));
  EXPECT_EQ(source.steps()[0].get_if<AbstractPipeline>()->len(), 1u);
}

TEST(Pass, CloningAConditionalStepCopiesItsBranches) {
  const Pass source = testing::if_else("e", true, {analysis("a")}, {});
  Pass copy = source;
  const auto& copied = *copy.get_if<IfElsePass>();
  const auto& original = *source.get_if<IfElsePass>();
  // Stops the test if both passes share one branch object, since the lengths compared below would
  // then say nothing about copying.
  ASSERT_NE(&copied.then(), &original.then());
  // The branch objects are not const; only the accessor is.
  ASSERT_TRUE(const_cast<AbstractPipeline&>(copied.then()).add(analysis("b")));
  EXPECT_EQ(original.then().len(), 1u);
  EXPECT_EQ(copied.then().len(), 2u);
}

// The error kind comes from the pass that wraps, not from the wrapped error. An inner error
// contributes its full display text, so a Compilation error "x" appears as "compilation error: x"
// after the pass name.
TEST(PassError, CarriesTheNameAndTheMessageDisplayText) {
  const testing::Transform t({.name = "binary-spin"});
  const testing::Analysis a({.name = "max-bias"});
  const testing::CountSteps m("meta");
  const ZelkModelError inner(ErrorKind::Compilation, "x");
  struct Case {
    ZelkModelError error;
    ErrorKind kind;
    const char* display;
  };
  const Case cases[] = {
      {t.pass_error("x"), ErrorKind::TransformationPass,
       "error in Transformation pass 'binary-spin': x"},
      {a.pass_error("x"), ErrorKind::AnalysisPass, "error in Analysis pass 'max-bias': x"},
      {m.pass_error(inner), ErrorKind::MetaAnalysisPass,
       "error in MetaAnalysis pass 'meta': compilation error: x"},
      {a.pass_error(inner), ErrorKind::AnalysisPass,
       "error in Analysis pass 'max-bias': compilation error: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

}  // namespace
}  // namespace zelkmodel::transform
