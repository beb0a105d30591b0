// abstract_pipeline.hpp: the interface of step containers that behave as one step.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/base_pass.hpp"
#include "zelkmodel/transform/ir.hpp"
#include "zelkmodel/transform/log_element.hpp"
#include "zelkmodel/transform/name_set.hpp"

namespace zelkmodel::transform {

class Pass;

/// A named sequence of steps. `Pipeline` is the native implementation and states the
/// contracts; the Python layer's implementation forwards to a wrapped `Pipeline`, which it
/// may fail to reach: hence the results, which the native pipeline always fills.
class AbstractPipeline : public BasePass {
 public:
  /// Runs the steps on a copy of `cache`; `top_level` goes unchanged to meta-analyses.
  /// Returns an `IR` without input model, or the first error of a step.
  [[nodiscard]] virtual Result<IR> run(core::Model model, const AnalysisCache& cache,
                                       std::span<const Pass> top_level) const = 0;
  /// Maps `solution` back through the steps, pairing them with `log` (the components of
  /// the pipeline's log record) and reading the cache of the top-level `ir`.
  [[nodiscard]] virtual Result<core::Solution> backwards(core::Solution solution, const IR& ir,
                                                         std::span<const LogElement> log) const = 0;
  /// Removes all steps; the bookkeeping sets keep their contents.
  [[nodiscard]] virtual Status clear() = 0;
  /// Runs the bookkeeping for `step`, then appends it. On error the pipeline is unchanged.
  [[nodiscard]] virtual Status add(Pass step) = 0;
  /// What the pipeline leaves behind.
  [[nodiscard]] virtual Result<NameSet> satisfies() const = 0;
  /// The texts of the steps joined by "\n"; "" without steps.
  [[nodiscard]] virtual Result<std::string> content_string() const = 0;
  /// The number of steps, not counting steps nested inside them.
  [[nodiscard]] virtual Result<std::size_t> len() const = 0;
  /// A deep copy of the step list.
  [[nodiscard]] virtual Result<std::vector<Pass>> passes() const = 0;
  /// Null for the native pipeline; the Python layer's pipeline returns itself.
  [[nodiscard]] virtual const BasePass* as_any() const noexcept { return nullptr; }
  /// A new, independently owned copy behind this interface.
  [[nodiscard]] virtual std::unique_ptr<AbstractPipeline> clone_box() const = 0;
};

/// The text of a pipeline: "🛢️ " + name + "\n  " + `content_string` with every "\n"
/// replaced by "\n  ", so each level of nesting indents by two more spaces.
/// Example: a pipeline "p" without steps gives "🛢️ p\n  ". Fails as the name or a step's
/// text does.
[[nodiscard]] Result<std::string> pipeline_text(const AbstractPipeline& pipeline);

}  // namespace zelkmodel::transform
