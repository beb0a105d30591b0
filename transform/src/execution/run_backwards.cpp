#include <algorithm>

#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform::execution {
namespace {

// One pair of the walk. A record the step could not have made is skipped like a step that
// did nothing: pipelines and branches are shared and may have changed since the run, so a
// mismatch is a supported state, not a fault.
Result<core::Solution> step_back(const Pass& step, const LogElement& record,
                                 core::Solution solution, const IR& ir) {
  switch (step.kind()) {
    case Pass::Kind::Transformation:
      if (record.kind != ActionType::DidTransform &&
          record.kind != ActionType::DidAnalysisTransform) {
        return solution;
      }
      return std::get<0>(step.variant())->backwards(std::move(solution), ir.cache);
    case Pass::Kind::IfElse:
      if (record.kind != ActionType::DidIfElse || !record.components) return solution;
      return std::get<2>(step.variant()).backwards(std::move(solution), ir, *record.components);
    case Pass::Kind::Pipeline:
      if (record.kind != ActionType::DidPipeline || !record.components) return solution;
      return std::get<3>(step.variant())->backwards(std::move(solution), ir, *record.components);
    case Pass::Kind::Analysis:
    case Pass::Kind::MetaAnalysis:
      return solution;
  }
  return solution;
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
