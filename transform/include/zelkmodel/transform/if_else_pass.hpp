// if_else_pass.hpp: a step that asks a condition about the cache and runs one of two
// pipelines.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/transform/abstract_pipeline.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/base_pass.hpp"
#include "zelkmodel/transform/clone_ptr.hpp"
#include "zelkmodel/transform/condition.hpp"
#include "zelkmodel/transform/if_else_info.hpp"
#include "zelkmodel/transform/ir.hpp"

namespace zelkmodel::transform {

class Pass;

/// A conditional pass. It never changes after construction; copies are deep. Its errors
/// (of the condition or of the branch that ran) are wrapped into kind IfElsePass with the
/// inner error's display text; its backward step passes branch errors on unwrapped.
class IfElsePass final : public BasePass {
 public:
  /// What a run returns: the branch's `IR` and the element to cache under `name()`.
  struct BranchRun {
    IR ir;
    IfElseInfo info;
  };

  /// The requirement list is `requires_list` followed by `then`'s and then `otherwise`'s
  /// requirements, duplicates kept. Without `name` the name is "if-else-{n}" with n drawn
  /// from the process-wide conditional-pass counter (drawn only then). Null pointers are
  /// an internal fault. Precondition: the branches give their requirements (native
  /// pipelines always do); a failure is an internal fault.
  IfElsePass(std::vector<std::string> requires_list, std::unique_ptr<Condition> condition,
             std::unique_ptr<AbstractPipeline> then, std::unique_ptr<AbstractPipeline> otherwise,
             std::optional<std::string> name = std::nullopt);
  /// As the constructor; a branch that fails to give its requirements fails the call, and
  /// no number is drawn then.
  [[nodiscard]] static Result<IfElsePass> create(std::vector<std::string> requires_list,
                                                 std::unique_ptr<Condition> condition,
                                                 std::unique_ptr<AbstractPipeline> then,
                                                 std::unique_ptr<AbstractPipeline> otherwise,
                                                 std::optional<std::string> name = std::nullopt);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] Result<std::string> name() const override { return name_; }
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override { return requires_; }

  /// Calls the condition on `cache`, then runs `then` (true) or `otherwise` (false) with
  /// `model`, `cache` and `top_level`. Errors of either become kind IfElsePass carrying
  /// their display text.
  [[nodiscard]] Result<BranchRun> run(core::Model model, const AnalysisCache& cache,
                                      std::span<const Pass> top_level) const;
  /// Maps `solution` back through the branch that ran, as told by the IfElseInfo under
  /// `name()` in `ir.cache`; without such an entry the solution comes back unchanged.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution, const IR& ir,
                                                 std::span<const LogElement> log) const;

  /// The two-column tree: a head line, the two branch names, then one row per line of the
  /// longer branch text, each column with its tree mark. Then-lines are padded to W columns,
  /// W being their largest length in bytes (not columns); negative dash and pad counts are
  /// clamped to zero. Both branches empty: "❔ {name} (empty)". Example (W = 13):
  ///
  ///   ❔ check ──────────────┐
  ///      └ ✔  big           ❌ small
  ///           ├ 🔎 max-bias    └ 🔎 specs
  ///           └ 🔎 specs
  /// Fails as the branches' lengths, names or texts do.
  [[nodiscard]] Result<std::string> text() const;

  [[nodiscard]] const Condition& condition() const noexcept { return *condition_; }
  [[nodiscard]] const AbstractPipeline& then() const noexcept { return *then_; }
  [[nodiscard]] const AbstractPipeline& otherwise() const noexcept { return *otherwise_; }

 private:
  IfElsePass(std::vector<std::string> requirements, ClonePtr<Condition> condition,
             ClonePtr<AbstractPipeline> then, ClonePtr<AbstractPipeline> otherwise,
             std::string name);

  std::vector<std::string> requires_;
  ClonePtr<Condition> condition_;
  ClonePtr<AbstractPipeline> then_;
  ClonePtr<AbstractPipeline> otherwise_;
  std::string name_;
};

}  // namespace zelkmodel::transform
