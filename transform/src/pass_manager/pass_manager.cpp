/*
 * Drives a whole list of passes forwards over a model and backwards over a solution. run keeps a
 * deep copy of the input model in the IR, and backwards uses that copy to evaluate the mapped
 * solution against the problem as first given.
 */
#include "zelkmodel/transform/pass_manager.hpp"

#include "base/text_internal.hpp"
#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform {

Result<IR> PassManager::run(core::Model model) const {
  core::Model input = model.deep_clone();  // before anything else: passes take `model` over
  // Checked before the first pass starts, so an unmet dependency costs no transformation work.
  if (auto checked = execution::check_dependencies(passes_); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto ir = execution::run_passes(passes_, std::move(model), AnalysisCache(), passes_);
  if (!ir) return ir;
  ir->input_model = std::move(input);
  return ir;
}

Result<core::Solution> PassManager::backwards(core::Solution solution, const IR& ir) const {
  auto mapped = execution::run_backwards(passes_, std::move(solution), ir);
  if (!mapped) return mapped;
  // Raw energies already present are kept. The copy is made before the evaluation below, so it
  // holds the values the solution carried after mapping.
  if (mapped->obj_values() && mapped->n_samples() > 0 && !mapped->raw_energies()) {
    mapped->set_raw_energies(mapped->obj_values());
  }
  if (!ir.input_model) return mapped;
  return ir.input_model->evaluate_solution(*mapped);
}

Result<std::string> PassManager::text() const {
  std::string out = "PassManager\n";
  if (Status s = internal::append_step_texts(out, passes_); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return out;
}

std::string PassManager::debug() const {
  std::string out = "PassManager { passes: ";
  internal::append_debug_list(out, passes_);
  out += " }";
  return out;
}

}  // namespace zelkmodel::transform
