// execution.hpp: the engine that checks, runs and maps back a list of steps.
#pragma once

#include <optional>
#include <span>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/ir.hpp"
#include "zelkmodel/transform/log_element.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::transform::execution {

/// Checks that every step finds its requirements among the names of the steps before it:
/// each step's requirements are tested, then its name is added, a transformation's
/// invalidations removed and a pipeline's `satisfies` added. Names satisfied inside a
/// conditional pass's branches do not count. The first miss fails with `Compilation`
/// "Dependency issue: Pass '{}' requires '{}', which is not satisfied."; an error reading a
/// step's name, requirements, invalidations or `satisfies` is returned unchanged.
[[nodiscard]] Status check_dependencies(std::span<const Pass> steps);

/// Runs `steps` in order over `model`, storing results in `cache` under the step names and
/// logging one timed record per step. Transformations: DidTransform with an element caches
/// it (DidAnalysisTransform), without one DidTransform, DidNothing drops any element.
/// Analyses and meta-analyses cache an element (DidAnalysis) or log DidNothing. Conditional
/// passes cache their IfElseInfo, then merge the branch cache (DidIfElse); pipelines merge
/// theirs (DidPipeline); both keep the inner log as components. `top_level` goes unchanged
/// to meta-analyses and inner runs. An analysis's name is read before it runs, every step's
/// name again for its log record. The first step error (of a run or of reading a name) is
/// returned unchanged and the partial run dropped. A transformation outcome with another action is
/// an internal fault. Returns an `IR` without input model. Nothing in the cache is invalidated.
[[nodiscard]] Result<IR> run_passes(std::span<const Pass> steps, core::Model model,
                                    AnalysisCache cache, std::span<const Pass> top_level);

/// Maps `solution` back: pairs step i with log record i (`log`, or `ir.execution_log`)
/// over the shorter of the two and walks from the last pair to the first, so steps added
/// after the run and extra records are ignored. Transformations logged DidTransform or
/// DidAnalysisTransform call `backwards` with `ir.cache`; conditional passes logged
/// DidIfElse and pipelines logged DidPipeline map back through the record's components.
/// Every other pair is skipped: analyses, meta-analyses, steps that did nothing, and
/// records whose kind does not fit the step (a shared pipeline or branch that changed
/// since the run). Every backward step reads the top-level `ir.cache`. The first error
/// is returned.
[[nodiscard]] Result<core::Solution> run_backwards(
    std::span<const Pass> steps, core::Solution solution, const IR& ir,
    std::optional<std::span<const LogElement>> log = std::nullopt);

}  // namespace zelkmodel::transform::execution
