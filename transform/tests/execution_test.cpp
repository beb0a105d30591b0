/*
 * Exercises checking, running and undoing a list of steps. The dependency check needs only the
 * list; a run threads a model and a cache through the steps and leaves one log record for each
 * top-level step. The backward walk then pairs those records with the steps by position and maps a
 * solution back, last step first. Many tests share a trace, to which the helper passes append
 * entries such as "run:t" or "back:t", so that the order of calls can be compared as a list of
 * names.
 */
#include "zelkmodel/transform/execution.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "test_passes.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/transform/pass_manager.hpp"

namespace zelkmodel::transform {
namespace {

using testing::analysis;
using testing::transform;
using Names = std::vector<std::string>;

// Hands the same list over twice: once as the steps to execute and once as the top-level list that
// meta-analyses get to see.
Result<IR> run(const std::vector<Pass>& steps, AnalysisCache cache = {}) {
  return execution::run_passes(steps, testing::small_model(), std::move(cache), steps);
}

// Reduces a log to its kinds so that a whole run, or the components of one container, can be
// compared in a single expectation.
std::vector<ActionType> kinds_of(std::span<const LogElement> log) {
  std::vector<ActionType> kinds;
  for (const LogElement& e : log) kinds.push_back(e.kind);
  return kinds;
}

// A requirement counts as met only by what stands before the step and still holds there. A name
// dropped by a later `invalidates` is gone again, even when the step names itself, and a step does
// not satisfy its own requirement.
TEST(CheckDependencies, RequirementsMustBeMetByEarlierSteps) {
  struct Case {
    const char* label;
    std::vector<Pass> steps;
    const char* error;  // null: the check passes
  };
  const char* kMissingX =
      "compilation error: Dependency issue: Pass 'A' requires 'x', which is "
      "not satisfied.";
  const char* kMissingSpecs =
      "compilation error: Dependency issue: Pass 'A' requires 'specs', "
      "which is not satisfied.";
  // Containers differ in what they offer to later steps. A pipeline offers the names of its steps
  // as well as its own, so both 'x' and 'p' are met after it. A conditional does not offer what
  // only one branch computes. An unmet requirement inside a pipeline is reported under the
  // pipeline's name 'p', not under that of the inner step 'A'.
  Case cases[] = {
      {"nothing before", {analysis({.name = "A", .requires_list = {"x"}})}, kMissingX},
      {"an analysis before",
       {analysis("x"), analysis({.name = "A", .requires_list = {"x"}})},
       nullptr},
      {"its own name",
       {analysis({.name = "x", .requires_list = {"x"}})},
       "compilation error: Dependency issue: Pass 'x' requires 'x', which is not satisfied."},
      {"invalidated in between",
       {analysis("specs"), transform({.name = "T", .invalidates = {"specs"}}),
        analysis({.name = "A", .requires_list = {"specs"}})},
       kMissingSpecs},
      {"a transformation invalidating itself",
       {transform({.name = "specs", .invalidates = {"specs"}}),
        analysis({.name = "A", .requires_list = {"specs"}})},
       kMissingSpecs},
      {"satisfied inside a branch only",
       {testing::if_else("e", true, {analysis("x")}, {}),
        analysis({.name = "A", .requires_list = {"x"}})},
       kMissingX},
      {"satisfied inside a pipeline",
       {Pipeline({analysis("x")}, "p"), analysis({.name = "A", .requires_list = {"x", "p"}})},
       nullptr},
      {"a pipeline's unmet requirement",
       {Pipeline({analysis({.name = "A", .requires_list = {"x"}})}, "p")},
       "compilation error: Dependency issue: Pass 'p' requires 'x', which is not satisfied."},
      {"the first miss in list order",
       {analysis({.name = "A", .requires_list = {"x", "y"}})},
       kMissingX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Status checked = execution::check_dependencies(c.steps);
    if (!c.error) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful check.
      EXPECT_TRUE(checked.has_value()) << checked.error().display();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Compilation);
    EXPECT_EQ(checked.error().display(), c.error);
  }
}

// When a pass cannot give its attributes, the reading error must come out as it is, without a
// prefix naming a pass.
TEST(Pass, AttributeErrorsArePassedOnUnchanged) {
  // Kept as a plain object beside its copy in `bad`, because pass_error is called on the concrete
  // type in the last case.
  const testing::Transform pass({.name = "t", .unreadable = true});
  const Pass bad = std::make_unique<testing::Transform>(pass);
  const std::vector<Pass> steps = {analysis("a"), bad};
  struct Case {
    const char* label;
    std::function<Status()> call;
  };
  // Drops the value of any result and keeps only success or error, so that calls with different
  // result types fit into one table.
  const auto status = [](const auto& result) -> Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The last case asks for a wrapped error: pass_error needs the pass name for its text, cannot
  // read it, and so gives back the reading error instead of one about "x".
  const Case cases[] = {
      {"name", [&] { return status(bad.name()); }},
      {"requirements", [&] { return status(bad.requirements()); }},
      {"text", [&] { return status(bad.text()); }},
      {"manager text", [&] { return status(PassManager(steps).text()); }},
      {"dependency check", [&] { return execution::check_dependencies(steps); }},
      {"run", [&] { return status(run(steps)); }},
      {"pass error", [&] { return Status(std::unexpected(pass.pass_error("x"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Status s = c.call();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().display(), testing::unreadable_error().display());
  }
}

// The logged kind follows from the reported action together with the presence of an analysis
// element. DidTransform with an element is logged as DidAnalysisTransform and cached; DidNothing
// discards the element even if there is one. An analysis that yields no element counts as
// DidNothing.
TEST(RunPasses, ActionsDecideWhatIsCachedAndLogged) {
  struct Case {
    const char* label;
    Pass step;
    ActionType logged;
    bool cached;
  };
  // Not const, because each step is moved out of its row when it is run.
  Case cases[] = {
      {"transform with element",
       transform({.name = "s", .action = ActionType::DidTransform, .analysis = MaxBias{2.0}}),
       ActionType::DidAnalysisTransform, true},
      {"transform without element", transform({.name = "s"}), ActionType::DidTransform, false},
      {"nothing with element dropped",
       transform({.name = "s", .action = ActionType::DidNothing, .analysis = MaxBias{2.0}}),
       ActionType::DidNothing, false},
      {"analysis with element", analysis("s"), ActionType::DidAnalysis, true},
      {"analysis without element", analysis({.name = "s", .element = std::nullopt}),
       ActionType::DidNothing, false},
      {"meta-analysis", std::make_unique<testing::CountSteps>("s"), ActionType::DidAnalysis, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto ir = run({std::move(c.step)});
    ASSERT_TRUE(ir.has_value()) << ir.error().display();
    EXPECT_EQ(kinds_of(ir->execution_log.elements()), std::vector<ActionType>{c.logged});
    EXPECT_EQ(ir->cache.get("s") != nullptr, c.cached);
    // Running the steps alone leaves the input model unset; keeping a copy of it is the work of
    // PassManager::run.
    EXPECT_FALSE(ir->input_model.has_value());
  }
}

// A transformation that reports an analysis-only action breaks the contract between pass and
// engine, so it surfaces as an exception and not as an error value.
TEST(RunPasses, AnyOtherTransformationActionIsAnInternalFault) {
  const std::vector<Pass> steps{transform({.name = "t", .action = ActionType::DidAnalysis})};
  // Written as try and catch because the text of the fault is checked too, not just its type.
  try {
    (void)run(steps);
    FAIL() << "no fault";
  } catch (const error::InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "unexpected action type from TransformationPass!");
  }
}

TEST(RunPasses, LogsEveryStepWithComponentsForContainers) {
  const std::vector<Pass> steps{
      analysis("a"), transform({.name = "t", .var = "z"}),
      Pipeline({analysis("b"), transform({.name = "u", .action = ActionType::DidNothing})}, "p")};
  auto ir = run(steps);
  ASSERT_TRUE(ir.has_value()) << ir.error().display();
  const auto log = ir->execution_log.elements();
  // Three records for five passes: the two steps inside the pipeline show up only in the
  // components of its own record.
  EXPECT_EQ(kinds_of(log),
            (std::vector<ActionType>{ActionType::DidAnalysis, ActionType::DidTransform,
                                     ActionType::DidPipeline}));
  EXPECT_EQ(log[2].pass_name, "p");
  EXPECT_FALSE(log[0].components.has_value());
  EXPECT_FALSE(log[1].components.has_value());
  ASSERT_TRUE(log[2].components.has_value());
  EXPECT_EQ(kinds_of(*log[2].components),
            (std::vector<ActionType>{ActionType::DidAnalysis, ActionType::DidNothing}));
  // Start and end may be equal, since a step can finish within one tick of the clock.
  for (const LogElement& e : log) EXPECT_LE(e.timing.start, e.timing.end);
  EXPECT_TRUE(ir->model.env().contains("z"));
  EXPECT_NE(ir->cache.get("b"), nullptr);  // merged from the pipeline's copy
}

// The entry 'a' starts as 1.0, and the branch computes it anew as 2.0 on its own copy of the
// cache. After the merge the outer cache holds 2.0 and one history entry for 'a'.
TEST(RunPasses, ContainersWorkOnACopyAndMergeBack) {
  AnalysisCache cache;
  cache.insert("a", MaxBias{1.0});
  const std::vector<Pass> steps{
      testing::if_else("e", true, {analysis({.name = "a", .element = MaxBias{2.0}})}, {})};
  auto ir = run(steps, std::move(cache));
  ASSERT_TRUE(ir.has_value());
  Names order;
  for (const auto& [name, element] : ir->cache) order.push_back(name);
  EXPECT_EQ(order, (Names{"a", "e"}));
  EXPECT_EQ(std::get<MaxBias>(*ir->cache.get("a")).val, 2.0);
  // Replaced once by the merge; the history of the branch's copy is dropped.
  EXPECT_EQ(ir->cache.get_history("a").size(), 1u);
}

// The expected 2.0 is the length of the top-level list, 'a' and 'p'. The pipeline and the branch
// each hold one step, so a count of 1.0 would mean that an inner list had been passed down.
TEST(RunPasses, MetaAnalysesSeeTheTopLevelListFromAnyDepth) {
  const std::vector<Pass> steps{
      analysis("a"),
      Pipeline({testing::if_else("e", true, {std::make_unique<testing::CountSteps>("m")}, {})},
               "p")};
  auto ir = run(steps);
  ASSERT_TRUE(ir.has_value());
  EXPECT_EQ(std::get<MaxBias>(*ir->cache.get("m")).val, 2.0);
}

// The pipeline hands on the error of its step 'x' without a prefix of its own. The trace ends with
// "run:x", which shows that 'after' was never started.
TEST(RunPasses, TheFirstErrorEndsTheRunUnchanged) {
  const auto trace = testing::new_trace();
  const std::vector<Pass> steps{
      transform({.name = "t", .trace = trace}),
      Pipeline({transform({.name = "x", .fail = true, .trace = trace})}, "p"),
      analysis({.name = "after", .trace = trace})};
  auto ir = run(steps);
  ASSERT_FALSE(ir.has_value());
  EXPECT_EQ(ir.error().kind(), ErrorKind::TransformationPass);
  EXPECT_EQ(ir.error().display(), "error in Transformation pass 'x': boom");
  EXPECT_EQ(*trace, (Names{"run:t", "run:x"}));
}

// GoogleTest builds a new fixture for each test, so a test may replace, add or remove steps
// without affecting the others.
class RunBackwards : public ::testing::Test {
 protected:
  // t1 adds a, t2 does nothing, t3 adds c, inside a pipeline after an analysis.
  RunBackwards()
      : trace_(testing::new_trace()),
        steps_{transform({.name = "t1", .var = "a", .trace = trace_}),
               transform({.name = "t2", .action = ActionType::DidNothing, .trace = trace_}),
               analysis("an"),
               Pipeline({transform({.name = "t3", .var = "c", .trace = trace_})}, "p")} {}

  // Runs forward and empties the trace, so that what a test compares afterwards holds only
  // backward calls. It uses EXPECT_TRUE because the ASSERT macros cannot be used in a function
  // that returns a value.
  IR run_once() {
    auto ir = run(steps_);
    EXPECT_TRUE(ir.has_value());
    trace_->clear();
    return std::move(*ir);
  }
  // Has the columns of the transformed model: x and y, plus 'a' and 'c', which t1 and t3 added and
  // which the way back has to remove.
  core::Solution solved() { return testing::solution_of({0, 1}, {1, 1}, {"a", "c"}); }

  // Must stay declared before steps_: members are initialized in this order, and the steps copy
  // the trace pointer.
  testing::Trace trace_;
  std::vector<Pass> steps_;
};

// The pipeline comes last in the list, so t3 is undone first. The analysis has nothing to undo, t2
// was logged as DidNothing and is left out, and t1 ends the walk.
TEST_F(RunBackwards, WalksFromTheLastStepAndSkipsUnchangedModels) {
  const IR ir = run_once();
  auto back = execution::run_backwards(steps_, solved(), ir);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  EXPECT_EQ(*trace_, (Names{"back:t3", "back:t1"}));
  EXPECT_EQ(back->variable_names(), (Names{"x", "y"}));
}

// Five steps meet four records. Pairing starts at the front, so the record of 'p' still belongs to
// 'p' and only 'late' is without one.
TEST_F(RunBackwards, StepsAddedAfterTheRunAreSkipped) {
  const IR ir = run_once();
  steps_.push_back(transform({.name = "late", .var = "x", .trace = trace_}));
  auto back = execution::run_backwards(steps_, solved(), ir);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*trace_, (Names{"back:t3", "back:t1"}));
}

// The reverse case, with three steps and four records: the record of the removed pipeline has no
// step, so t3 is not undone.
TEST_F(RunBackwards, ExtraRecordsAreIgnored) {
  const IR ir = run_once();
  steps_.pop_back();
  auto back = execution::run_backwards(steps_, solved(), ir);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*trace_, (Names{"back:t1"}));
}

// Indices 0 to 3 stand for t1, t2, 'an' and 'p'. A record is used only if its kind suits the kind
// of step at its position; otherwise that step alone is passed over without an error, and the rest
// of the walk goes on.
TEST_F(RunBackwards, ARecordThatDoesNotFitItsStepIsSkipped) {
  IR ir = run_once();
  std::vector<LogElement> records(ir.execution_log.elements().begin(),
                                  ir.execution_log.elements().end());
  struct Case {
    const char* label;
    std::size_t index;
    ActionType kind;
    bool drop_components;
    Names trace;
  };
  const Case cases[] = {
      {"transformation logged as pipeline", 0, ActionType::DidPipeline, false, {"back:t3"}},
      {"transformation logged as analysis", 0, ActionType::DidAnalysis, false, {"back:t3"}},
      {"transformation logged as conditional",
       1,
       ActionType::DidIfElse,
       false,
       {"back:t3", "back:t1"}},
      {"analysis logged as transformation",
       2,
       ActionType::DidTransform,
       false,
       {"back:t3", "back:t1"}},
      {"pipeline logged as transformation", 3, ActionType::DidTransform, false, {"back:t1"}},
      {"pipeline without components", 3, ActionType::DidPipeline, true, {"back:t1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case alters a fresh copy, so that a changed record does not carry over into the next
    // one.
    std::vector<LogElement> odd = records;
    odd[c.index].kind = c.kind;
    if (c.drop_components) odd[c.index].components.reset();
    trace_->clear();
    // The explicit span takes the place of the log stored in `ir`, while the cache still comes
    // from `ir`.
    auto back = execution::run_backwards(steps_, solved(), ir, std::span<const LogElement>(odd));
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*trace_, c.trace);
  }
}

// Pipelines and branches are shared with their creator and may grow after the run; their
// steps beyond the inner log are skipped like steps added to the top-level list.
TEST_F(RunBackwards, InnerStepsBeyondTheInnerLogAreSkipped) {
  // Builds new steps on each call; the grown list has the same first step, so the inner log of the
  // shorter run still fits it by position.
  const auto inner_steps = [this](bool grown) {
    std::vector<Pass> inner;
    inner.push_back(transform({.name = "t3", .var = "c", .trace = trace_}));
    if (grown) inner.push_back(transform({.name = "late", .var = "x", .trace = trace_}));
    return inner;
  };
  struct Case {
    const char* label;
    std::function<Pass(bool grown)> make;
  };
  const Case cases[] = {
      {"pipeline", [&](bool grown) { return Pass(Pipeline(inner_steps(grown), "p")); }},
      {"conditional branch",
       [&](bool grown) { return testing::if_else("e", true, inner_steps(grown), {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    steps_[3] = c.make(false);
    const IR ir = run_once();
    // Swaps in the longer container under the same name. For the conditional this matters, as its
    // way back looks up the chosen branch in the cache under "e".
    steps_[3] = c.make(true);
    auto back = execution::run_backwards(steps_, solved(), ir);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*trace_, (Names{"back:t3", "back:t1"}));
    EXPECT_EQ(back->variable_names(), (Names{"x", "y"}));
  }
}

// t1 is the last step to be undone, so t3 has already been mapped back when the failure comes. The
// trace includes "back:t1" because the call is recorded before it fails.
TEST_F(RunBackwards, TheFirstBackwardErrorIsReturnedUnchanged) {
  steps_[0] = transform({.name = "t1", .fail_backwards = true, .trace = trace_});
  const IR ir = run_once();
  auto back = execution::run_backwards(steps_, solved(), ir);
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().display(), "error in Transformation pass 't1': no way back");
  EXPECT_EQ(*trace_, (Names{"back:t3", "back:t1"}));
}

}  // namespace
}  // namespace zelkmodel::transform
