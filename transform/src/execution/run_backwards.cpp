#include <algorithm>

#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform::execution {
namespace {

// Whether `kind` is an action that a step of `step_kind` can have recorded in a run.
bool belongs_to(Pass::Kind step_kind, const LogElement& record) {
  switch (step_kind) {
    case Pass::Kind::Transformation:
      return record.kind == ActionType::DidTransform ||
             record.kind == ActionType::DidAnalysisTransform ||
             record.kind == ActionType::DidNothing;
    case Pass::Kind::Analysis:
    case Pass::Kind::MetaAnalysis:
      return record.kind == ActionType::DidAnalysis || record.kind == ActionType::DidNothing;
    case Pass::Kind::IfElse:
      return record.kind == ActionType::DidIfElse && record.components.has_value();
    case Pass::Kind::Pipeline:
      return record.kind == ActionType::DidPipeline && record.components.has_value();
  }
  return false;
}

ZelkModelError foreign_record(const Pass& step, const LogElement& record) {
  return ZelkModelError(ErrorKind::Internal, "log record '" + record.pass_name + "' (" +
                                                 std::string(text(record.kind)) +
                                                 ") does not belong to step '" + step.name() + "'");
}

// One pair of the walk; the record has been checked against the step's kind.
Result<core::Solution> step_back(const Pass& step, const LogElement& record,
                                 core::Solution solution, const IR& ir) {
  switch (step.kind()) {
    case Pass::Kind::Transformation:
      if (record.kind == ActionType::DidNothing) return solution;
      return std::get<0>(step.variant())->backwards(std::move(solution), ir.cache);
    case Pass::Kind::IfElse:
      return std::get<2>(step.variant()).backwards(std::move(solution), ir, *record.components);
    case Pass::Kind::Pipeline:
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
  // A top-level list may have grown after the run: the newer steps have no record and are
  // skipped. An inner log always records every step of its run, so a gap there means the
  // log belongs to another list.
  if (log && records.size() < steps.size()) {
    return fail(ErrorKind::Internal,
                "log record missing for step '" + steps[records.size()].name() + "'");
  }
  const std::size_t n = std::min(steps.size(), records.size());
  // Checked before any pass runs, so that no backward step is wasted on a foreign log.
  for (std::size_t i = 0; i < n; ++i) {
    if (!belongs_to(steps[i].kind(), records[i])) {
      return std::unexpected(foreign_record(steps[i], records[i]));
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    auto mapped = step_back(steps[i], records[i], std::move(solution), ir);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    solution = std::move(*mapped);
  }
  return solution;
}

}  // namespace zelkmodel::transform::execution
