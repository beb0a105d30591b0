// pipeline.hpp: the native pipeline, a named sequence of steps that behaves as one step.
//
//   Pipeline p({std::make_unique<SpecsAnalysis>(), std::make_unique<Rewrite>()}, "prep");
//   p.requirements();  // what p needs from before it
//   p.satisfies();     // what p leaves behind
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelkmodel/transform/abstract_pipeline.hpp"
#include "zelkmodel/transform/name_set.hpp"
#include "zelkmodel/transform/pass.hpp"

namespace zelkmodel::transform {

/// Keeps two sets while steps are added, each step s in turn:
/// 1. every requirement of s that `satisfied` (as it stood before s) lacks goes into
///    `required`, and stays there even when a later step satisfies it;
/// 2. a transformation's invalidations leave `satisfied`;
/// 3. a pipeline's `satisfies` join `satisfied`;
/// 4. s's name joins `satisfied` last, so a transformation invalidating its own name still
///    counts as satisfied (unlike in `execution::check_dependencies`).
/// Both sets iterate in insertion order.
class Pipeline final : public AbstractPipeline {
 public:
  /// Runs the bookkeeping for each step in order. A pipeline number n is drawn from the
  /// process-wide pipeline counter on every call; the name is `name`, else "pipeline-{n}".
  /// Precondition: the steps give their attributes (native steps always do); a failure is
  /// an internal fault. Steps that may fail to are added one by one with `add`.
  explicit Pipeline(std::vector<Pass> passes = {}, std::optional<std::string> name = std::nullopt);
  /// As the constructor; the first step that fails to give an attribute fails the call, and
  /// no pipeline number is drawn then.
  [[nodiscard]] static Result<Pipeline> create(std::vector<Pass> passes,
                                               std::optional<std::string> name = std::nullopt);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] Result<std::string> name() const override { return name_; }
  /// The `required` set as a list, in its order.
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override;

  /// A copy of the cache, then `execution::run_passes` of the steps; the inner
  /// requirements are not tested again.
  [[nodiscard]] Result<IR> run(core::Model model, const AnalysisCache& cache,
                               std::span<const Pass> top_level) const override;
  /// `execution::run_backwards` of the steps with `ir` and `log`.
  [[nodiscard]] Result<core::Solution> backwards(core::Solution solution, const IR& ir,
                                                 std::span<const LogElement> log) const override;
  [[nodiscard]] Status clear() override;
  /// Reads the step's requirements, its invalidations (a transformation) or `satisfies`
  /// (a pipeline) and its name, in this order; the first error leaves the pipeline as it was.
  [[nodiscard]] Status add(Pass step) override;
  [[nodiscard]] Result<NameSet> satisfies() const override { return satisfied_; }
  [[nodiscard]] Result<std::string> content_string() const override;
  [[nodiscard]] Result<std::size_t> len() const override { return passes_.size(); }
  [[nodiscard]] Result<std::vector<Pass>> passes() const override { return passes_; }
  [[nodiscard]] std::unique_ptr<AbstractPipeline> clone_box() const override;

  /// The steps, without copying.
  [[nodiscard]] std::span<const Pass> steps() const noexcept { return passes_; }
  /// Requirements of the steps that no earlier step satisfies.
  [[nodiscard]] const NameSet& required() const noexcept { return required_; }
  /// False for every pipeline the system builds; shown by the debug form only.
  [[nodiscard]] bool hide_inner() const noexcept { return hide_inner_; }

 private:
  // A pipeline without steps and without a name, drawing no number.
  struct Unnamed {};
  explicit Pipeline(Unnamed) {}

  std::vector<Pass> passes_;
  NameSet required_;
  NameSet satisfied_;
  std::string name_;
  bool hide_inner_ = false;
};

}  // namespace zelkmodel::transform
