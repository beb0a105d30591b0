#include <algorithm>
#include <optional>
#include <span>

#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform::execution {
namespace {

// One pair of the walk. A record the step could not have made is skipped like a step that
// did nothing: pipelines and branches are shared and may have changed since the run, so a
// mismatch is a supported state, not a fault.
Result<core::Solution> step_back(const Pass& step, const LogElement& record,
                                 core::Solution solution, const IR& ir) {
  const auto branch_log = [&](ActionType expected) -> std::optional<std::span<const LogElement>> {
    if (record.kind != expected || !record.components) return std::nullopt;
    return *record.components;
  };
  return step.visit(Overloaded{
      [&](const TransformationPass& pass) -> Result<core::Solution> {
        if (record.kind != ActionType::DidTransform &&
            record.kind != ActionType::DidAnalysisTransform) {
          return std::move(solution);
        }
        return pass.backwards(std::move(solution), ir.cache);
      },
      [&](const IfElsePass& pass) -> Result<core::Solution> {
        const auto log = branch_log(ActionType::DidIfElse);
        if (!log) return std::move(solution);
        return pass.backwards(std::move(solution), ir, *log);
      },
      [&](const AbstractPipeline& pipeline) -> Result<core::Solution> {
        const auto log = branch_log(ActionType::DidPipeline);
        if (!log) return std::move(solution);
        return pipeline.backwards(std::move(solution), ir, *log);
      },
      // Analyses and meta-analyses change nothing to map back.
      [&](const auto&) -> Result<core::Solution> { return std::move(solution); },
  });
}

}  // namespace

Result<core::Solution> run_backwards(std::span<const Pass> steps, core::Solution solution,
                                     const IR& ir, std::optional<std::span<const LogElement>> log) {
  const std::span<const LogElement> records = log ? *log : ir.execution_log.elements();
  const std::size_t n = std::min(steps.size(), records.size());
  for (std::size_t i = n; i-- > 0;) {
    auto mapped = step_back(steps[i], records[i], std::move(solution), ir);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    solution = std::move(*mapped);
  }
  return solution;
}

}  // namespace zelkmodel::transform::execution
