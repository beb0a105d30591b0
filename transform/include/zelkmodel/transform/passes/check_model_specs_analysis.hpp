// check_model_specs_analysis.hpp: the analysis "check-specs", which stops a run whose
// model does not meet required specs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::transform {

/// Pre: none. Post: the model's specs satisfy `specs` (`types::Specs::satisfies`).
/// Caches: nothing (the engine logs DidNothing).
class CheckModelSpecsAnalysis final : public NativePass<AnalysisPass, CheckModelSpecsAnalysis> {
 public:
  explicit CheckModelSpecsAnalysis(types::Specs specs) : specs_(std::move(specs)) {}

  /// `CheckModelSpecsAnalysis { specs: ` + the debug text of the specs + ` }`.
  [[nodiscard]] std::string debug() const override;
  /// "check-specs".
  [[nodiscard]] Result<std::string> name() const override { return "check-specs"; }
  /// None.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return {}; }

  /// No element when the model meets the requirement; otherwise `pass_error` "model specs
  /// do not match the requirements.". The error of computing the specs is returned as is.
  [[nodiscard]] Result<std::optional<AnalysisCacheElement>> run(
      const core::Model& model, const AnalysisCache& cache) const override;

  [[nodiscard]] const types::Specs& specs() const noexcept { return specs_; }

 private:
  types::Specs specs_;
};

}  // namespace zelkmodel::transform
