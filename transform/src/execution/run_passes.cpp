/*
 * Runs steps in order over one model and one cache, and returns both with a log. A step that
 * changes the model takes it by move and its result is put back, while new elements enter the
 * cache for later steps to read. Each helper reports a kind and optional nested records, to which
 * the loop adds name and timing. The first error ends the run and discards the state reached so
 * far.
 */
#include "zelkmodel/core/timer.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform::execution {
namespace {

// What one step leaves for its log record besides name and timing.
struct StepRecord {
  ActionType kind;
  std::optional<std::vector<LogElement>> components;
};

// The run state that the steps thread through: the current model and the cache.
struct RunState {
  // Moved out while a transformation, branch or pipeline runs, and not restored if that fails, so
  // an error must end the run.
  core::Model model;
  AnalysisCache cache;
};

Result<StepRecord> run_transformation(const TransformationPass& pass, RunState& state) {
  auto outcome = pass.run(std::move(state.model), state.cache);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  state.model = std::move(outcome->model);
  switch (outcome->action) {
    case ActionType::DidTransform: {
      // Without an element the name is not needed here. With one, the kind becomes
      // DidAnalysisTransform, which `run_backwards` maps back just like DidTransform.
      if (!outcome->analysis) return StepRecord{ActionType::DidTransform, std::nullopt};
      Result<std::string> name = pass.name();
      if (!name) return std::unexpected(std::move(name.error()));
      state.cache.insert(std::move(*name), std::move(*outcome->analysis));
      return StepRecord{ActionType::DidAnalysisTransform, std::nullopt};
    }
    case ActionType::DidNothing:
      return StepRecord{ActionType::DidNothing, std::nullopt};  // any element is dropped
    default:
      error::internal_fault("unexpected action type from TransformationPass!");
  }
}

Result<StepRecord> run_if_else(const IfElsePass& pass, RunState& state,
                               std::span<const Pass> top_level) {
  auto branch = pass.run(std::move(state.model), state.cache, top_level);
  if (!branch) return std::unexpected(std::move(branch.error()));
  state.model = std::move(branch->ir.model);
  Result<std::string> name = pass.name();
  if (!name) return std::unexpected(std::move(name.error()));
  // Stored before the branch's cache is merged, so an entry of the same name from the branch
  // replaces it and sends it to the history.
  state.cache.insert(std::move(*name), branch->info);
  state.cache.insert_from(std::move(branch->ir.cache));
  return StepRecord{ActionType::DidIfElse, std::move(branch->ir.execution_log).into_elements()};
}

Result<StepRecord> run_pipeline(const AbstractPipeline& pipeline, RunState& state,
                                std::span<const Pass> top_level) {
  auto inner = pipeline.run(std::move(state.model), state.cache, top_level);
  if (!inner) return std::unexpected(std::move(inner.error()));
  state.model = std::move(inner->model);
  // Unlike a conditional pass, a pipeline gets no cache entry here under its own name; only the
  // entries it returns are merged.
  state.cache.insert_from(std::move(inner->cache));
  return StepRecord{ActionType::DidPipeline, std::move(inner->execution_log).into_elements()};
}

// An analysis or meta-analysis step: `run()`'s result, if any, is cached under the pass's
// name. The name is read first, so a pass whose name cannot be read does not run.
template <class Run>
Result<StepRecord> run_analysis(const BasePass& pass, Run&& run, AnalysisCache& cache) {
  Result<std::string> name = pass.name();
  if (!name) return std::unexpected(std::move(name.error()));
  Result<std::optional<AnalysisCacheElement>> result = run();
  if (!result) return std::unexpected(std::move(result.error()));
  // With no result the cache is untouched, so an earlier entry under this name stays current.
  if (!*result) return StepRecord{ActionType::DidNothing, std::nullopt};
  cache.insert(std::move(*name), std::move(**result));
  return StepRecord{ActionType::DidAnalysis, std::nullopt};
}

Result<StepRecord> run_step(const Pass& step, RunState& state, std::span<const Pass> top_level) {
  return step.visit(Overloaded{
      [&](const TransformationPass& pass) { return run_transformation(pass, state); },
      [&](const AnalysisPass& pass) {
        return run_analysis(pass, [&] { return pass.run(state.model, state.cache); }, state.cache);
      },
      [&](const MetaAnalysisPass& pass) {
        // A meta-analysis reads `top_level`, which is passed down unchanged and can differ from
        // the steps being run.
        return run_analysis(pass, [&] { return pass.run(top_level, state.cache); }, state.cache);
      },
      [&](const IfElsePass& pass) { return run_if_else(pass, state, top_level); },
      [&](const AbstractPipeline& pipeline) { return run_pipeline(pipeline, state, top_level); },
  });
}

}  // namespace

// With no steps, the model and cache come back as given, with an empty log.
Result<IR> run_passes(std::span<const Pass> steps, core::Model model, AnalysisCache cache,
                      std::span<const Pass> top_level) {
  RunState state{std::move(model), std::move(cache)};
  ExecutionLog log;
  for (const Pass& step : steps) {
    // The time covers the step, the caching of its result and the name read below.
    const core::Timer timer = core::Timer::start();
    auto record = run_step(step, state, top_level);
    if (!record) return std::unexpected(std::move(record.error()));
    Result<std::string> name = step.name();
    if (!name) return std::unexpected(std::move(name.error()));
    // Steps that did nothing are logged too, because `run_backwards` pairs steps and records by
    // index.
    log.push(std::move(*name), timer.stop(), record->kind, std::move(record->components));
  }
  return IR{std::move(state.model), std::move(state.cache), std::move(log), std::nullopt};
}

}  // namespace zelkmodel::transform::execution
