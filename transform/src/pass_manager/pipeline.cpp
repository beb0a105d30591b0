/*
 * Holds an ordered list of passes that can itself be used as one step, and tracks which
 * requirements the list cannot meet from within. Steps enter through add, which updates
 * `required_` and `satisfied_` along with `passes_`; create uses it too, so both ways of building
 * give the same bookkeeping. Running in either direction is left to the execution functions, which
 * receive the pipeline's own passes.
 */
#include "zelkmodel/transform/pipeline.hpp"

#include <atomic>
#include <cstdint>

#include "base/text_internal.hpp"
#include "base/value_or_fault_internal.hpp"
#include "execution/name_changes_internal.hpp"
#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform {
namespace {

// Numbers the default names; process-wide, never reset.
std::atomic<std::uint64_t> pipeline_counter{0};

}  // namespace

Pipeline::Pipeline(std::vector<Pass> passes, std::optional<std::string> name)
    : Pipeline(internal::value_or_fault(create(std::move(passes), std::move(name)))) {}

Result<Pipeline> Pipeline::create(std::vector<Pass> passes, std::optional<std::string> name) {
  Pipeline p(Unnamed{});
  p.passes_.reserve(passes.size());
  for (Pass& step : passes) {
    // Order matters here: a step named "a" followed by one requiring "a" leaves `required_` empty,
    // while the reverse order leaves "a" in it. The first failing step ends the build and the
    // partial pipeline is dropped.
    if (Status added = p.add(std::move(step)); !added) return std::unexpected(added.error());
  }
  // Drawn also when a name is given, so named pipelines advance the numbering too; not drawn
  // when a step fails.
  const std::uint64_t n = pipeline_counter.fetch_add(1);
  p.name_ = name ? std::move(*name) : "pipeline-" + std::to_string(n);
  return p;
}

// Names that some step needed and no earlier step had satisfied at that point; a later step
// providing the name does not take it out again.
Result<std::vector<std::string>> Pipeline::requirements() const {
  return std::vector<std::string>(required_.begin(), required_.end());
}

Status Pipeline::clear() {
  passes_.clear();
  return {};
}

Status Pipeline::add(Pass step) {
  // Everything is read before anything changes.
  Result<std::vector<std::string>> requirements = step.requirements();
  if (!requirements) return std::unexpected(std::move(requirements.error()));
  Result<internal::NameChanges> changes = internal::name_changes(step);
  if (!changes) return std::unexpected(std::move(changes.error()));
  Result<std::string> name = step.name();
  if (!name) return std::unexpected(std::move(name.error()));

  // All requirements are tested against `satisfied` as it stood before the step.
  for (std::string& r : *requirements) {
    if (!satisfied_.contains(r)) required_.insert(std::move(r));
  }
  // Stale names go before provided ones are added, so a name in both lists ends up satisfied. The
  // step's own name comes last and therefore counts as satisfied even if the step lists it as
  // stale.
  for (const std::string& s : changes->stale) satisfied_.erase(s);
  for (const std::string& s : changes->provided) satisfied_.insert(s);
  satisfied_.insert(std::move(*name));
  passes_.push_back(std::move(step));
  return {};
}

Result<IR> Pipeline::run(core::Model model, const AnalysisCache& cache,
                         std::span<const Pass> top_level) const {
  // `top_level` is handed on as received, not replaced by this pipeline's passes, so nested steps
  // still see the outermost list.
  return execution::run_passes(passes_, std::move(model), cache, top_level);
}

Result<core::Solution> Pipeline::backwards(core::Solution solution, const IR& ir,
                                           std::span<const LogElement> log) const {
  return execution::run_backwards(passes_, std::move(solution), ir, log);
}

Result<std::string> Pipeline::content_string() const {
  std::string out;
  if (Status s = internal::append_step_texts(out, passes_); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return out;
}

std::unique_ptr<AbstractPipeline> Pipeline::clone_box() const {
  return std::make_unique<Pipeline>(*this);
}

std::string Pipeline::debug() const {
  std::string out = "Pipeline { passes: ";
  internal::append_debug_list(out, passes_);
  out += ", required: ";
  internal::append_quoted_list(out, required_, '{', '}');
  out += ", satisfied: ";
  internal::append_quoted_list(out, satisfied_, '{', '}');
  out += ", name: ";
  internal::append_quoted(out, name_);
  out += hide_inner_ ? ", hide_inner: true }" : ", hide_inner: false }";
  return out;
}

}  // namespace zelkmodel::transform
