#include "zelkmodel/transform/pipeline.hpp"

#include <atomic>
#include <cstdint>

#include "base/text_internal.hpp"
#include "zelkmodel/transform/execution.hpp"

namespace zelkmodel::transform {
namespace {

// Numbers the default names; process-wide, never reset.
std::atomic<std::uint64_t> pipeline_counter{0};

}  // namespace

Pipeline::Pipeline(std::vector<Pass> passes, std::optional<std::string> name) {
  passes_.reserve(passes.size());
  for (Pass& step : passes) add(std::move(step));
  // Drawn also when a name is given, so named pipelines advance the numbering too.
  const std::uint64_t n = pipeline_counter.fetch_add(1);
  name_ = name ? std::move(*name) : "pipeline-" + std::to_string(n);
}

std::vector<std::string> Pipeline::requirements() const {
  return {required_.begin(), required_.end()};
}

void Pipeline::add(Pass step) {
  book(step);
  passes_.push_back(std::move(step));
}

void Pipeline::book(const Pass& step) {
  // All requirements are tested against `satisfied` as it stood before the step.
  for (std::string& r : step.requirements()) {
    if (!satisfied_.contains(r)) required_.insert(std::move(r));
  }
  if (const auto* t = step.get_if<TransformationPass>()) {
    for (const std::string& stale : t->invalidates()) satisfied_.erase(stale);
  } else if (const auto* p = step.get_if<AbstractPipeline>()) {
    for (const std::string& provided : p->satisfies()) satisfied_.insert(provided);
  }
  satisfied_.insert(step.name());
}

Result<IR> Pipeline::run(core::Model model, const AnalysisCache& cache,
                         std::span<const Pass> top_level) const {
  return execution::run_passes(passes_, std::move(model), cache, top_level);
}

Result<core::Solution> Pipeline::backwards(core::Solution solution, const IR& ir,
                                           std::span<const LogElement> log) const {
  return execution::run_backwards(passes_, std::move(solution), ir, log);
}

std::string Pipeline::content_string() const {
  std::string out;
  for (std::size_t i = 0; i < passes_.size(); ++i) {
    if (i > 0) out += '\n';
    out += passes_[i].text();
  }
  return out;
}

std::unique_ptr<AbstractPipeline> Pipeline::clone_box() const {
  return std::make_unique<Pipeline>(*this);
}

std::string Pipeline::debug() const {
  std::string out = "Pipeline { passes: [";
  for (std::size_t i = 0; i < passes_.size(); ++i) {
    if (i > 0) out += ", ";
    out += passes_[i].debug();
  }
  out += "], required: ";
  internal::append_quoted_list(out, required_, '{', '}');
  out += ", satisfied: ";
  internal::append_quoted_list(out, satisfied_, '{', '}');
  out += ", name: ";
  internal::append_quoted(out, name_);
  out += hide_inner_ ? ", hide_inner: true }" : ", hide_inner: false }";
  return out;
}

}  // namespace zelkmodel::transform
