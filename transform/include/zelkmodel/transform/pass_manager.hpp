// pass_manager.hpp: the top-level owner of a step list; runs models through it and maps
// solutions back to the model the caller gave.
//
//   PassManager pm({std::make_unique<SpecsAnalysis>(), std::make_unique<Rewrite>()});
//   IR ir = pm.run(std::move(model)).value();
//   Solution back = pm.backwards(std::move(solved), ir).value();
#pragma once

#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/ir.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::transform {

/// An ordered step list that grows only at its end. Runs leave it unchanged, so one
/// manager can run any number of models.
class PassManager {
 public:
  explicit PassManager(std::vector<Pass> passes = {}) : passes_(std::move(passes)) {}

  /// Appends `step`; nothing is checked here.
  void add_pass(Pass step) { passes_.push_back(std::move(step)); }
  [[nodiscard]] std::span<const Pass> passes() const noexcept { return passes_; }

  /// Deep-copies `model` first, checks the dependencies, then runs the steps with a new
  /// cache and the list itself as top-level list. The `IR` holds the copy as input model.
  /// Errors: `Compilation` from the check (no step has run), else the first step error.
  [[nodiscard]] Result<IR> run(core::Model model) const;

  /// `execution::run_backwards` with `ir`'s own log; then, when the solution has objective
  /// values, at least one sample and no raw energies, the raw energies become a copy of
  /// the objective values; then, when `ir` holds an input model, the solution evaluated
  /// against it (its errors returned).
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution, const IR& ir) const;

  /// "PassManager\n" followed by the step texts joined by "\n"; the first error of a text.
  [[nodiscard]] Result<std::string> text() const;
  /// "PassManager { passes: [...] }" with the steps' debug texts.
  [[nodiscard]] std::string debug() const;

 private:
  std::vector<Pass> passes_;
};

}  // namespace zelkmodel::transform
