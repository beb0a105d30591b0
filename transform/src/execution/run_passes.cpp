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
  core::Model model;
  AnalysisCache cache;
};

Result<StepRecord> run_transformation(const TransformationPass& pass, RunState& state) {
  auto outcome = pass.run(std::move(state.model), state.cache);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  state.model = std::move(outcome->model);
  switch (outcome->action) {
    case ActionType::DidTransform:
      if (!outcome->analysis) return StepRecord{ActionType::DidTransform, std::nullopt};
      state.cache.insert(pass.name(), std::move(*outcome->analysis));
      return StepRecord{ActionType::DidAnalysisTransform, std::nullopt};
    case ActionType::DidNothing:
      return StepRecord{ActionType::DidNothing, std::nullopt};  // any element is dropped
    default:
      error::internal_fault("unexpected action type from TransformationPass!");
  }
}

Status cache_analysis(Result<std::optional<AnalysisCacheElement>> result, std::string name,
                      AnalysisCache& cache, StepRecord& record) {
  if (!result) return std::unexpected(std::move(result.error()));
  record.kind = ActionType::DidNothing;
  if (*result) {
    cache.insert(std::move(name), std::move(**result));
    record.kind = ActionType::DidAnalysis;
  }
  return {};
}

Result<StepRecord> run_if_else(const IfElsePass& pass, RunState& state,
                               std::span<const Pass> top_level) {
  auto branch = pass.run(std::move(state.model), state.cache, top_level);
  if (!branch) return std::unexpected(std::move(branch.error()));
  state.model = std::move(branch->ir.model);
  state.cache.insert(pass.name(), branch->info);
  state.cache.insert_from(std::move(branch->ir.cache));
  return StepRecord{ActionType::DidIfElse, std::move(branch->ir.execution_log).into_elements()};
}

Result<StepRecord> run_pipeline(const AbstractPipeline& pipeline, RunState& state,
                                std::span<const Pass> top_level) {
  auto inner = pipeline.run(std::move(state.model), state.cache, top_level);
  if (!inner) return std::unexpected(std::move(inner.error()));
  state.model = std::move(inner->model);
  state.cache.insert_from(std::move(inner->cache));
  return StepRecord{ActionType::DidPipeline, std::move(inner->execution_log).into_elements()};
}

// An analysis or meta-analysis step: its result, if any, is cached under its name.
template <class P>
Result<StepRecord> run_analysis(const P& pass, Result<std::optional<AnalysisCacheElement>> result,
                                AnalysisCache& cache) {
  StepRecord record{ActionType::DidNothing, std::nullopt};
  auto done = cache_analysis(std::move(result), pass.name(), cache, record);
  if (!done) return std::unexpected(std::move(done.error()));
  return record;
}

Result<StepRecord> run_step(const Pass& step, RunState& state, std::span<const Pass> top_level) {
  return step.visit(Overloaded{
      [&](const TransformationPass& pass) { return run_transformation(pass, state); },
      [&](const AnalysisPass& pass) {
        return run_analysis(pass, pass.run(state.model, state.cache), state.cache);
      },
      [&](const MetaAnalysisPass& pass) {
        return run_analysis(pass, pass.run(top_level, state.cache), state.cache);
      },
      [&](const IfElsePass& pass) { return run_if_else(pass, state, top_level); },
      [&](const AbstractPipeline& pipeline) { return run_pipeline(pipeline, state, top_level); },
  });
}

}  // namespace

Result<IR> run_passes(std::span<const Pass> steps, core::Model model, AnalysisCache cache,
                      std::span<const Pass> top_level) {
  RunState state{std::move(model), std::move(cache)};
  ExecutionLog log;
  for (const Pass& step : steps) {
    const core::Timer timer = core::Timer::start();
    auto record = run_step(step, state, top_level);
    if (!record) return std::unexpected(std::move(record.error()));
    log.push(step.name(), timer.stop(), record->kind, std::move(record->components));
  }
  return IR{std::move(state.model), std::move(state.cache), std::move(log), std::nullopt};
}

}  // namespace zelkmodel::transform::execution
