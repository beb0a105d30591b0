/*
 * Runs one of two branch pipelines depending on a condition read from the analysis cache, and
 * later sends the solution back through the same branch. create builds the pass and merges the
 * branches' requirements into its own list, so a caller sees one combined set. run returns the
 * condition's outcome as an IfElseInfo next to the IR. backwards looks that outcome up in the IR's
 * cache instead of evaluating the condition again, so it depends on run's info being stored there
 * under the pass's name.
 */
#include "zelkmodel/transform/if_else_pass.hpp"

#include <atomic>
#include <cstdint>

#include "base/text_internal.hpp"
#include "base/value_or_fault_internal.hpp"

namespace zelkmodel::transform {
namespace {

// Numbers the default names; process-wide, never reset, drawn only for unnamed passes.
std::atomic<std::uint64_t> if_else_counter{0};

// Appends in branch order after what `out` already holds; duplicates are kept. On an error nothing
// is appended.
Status append_requirements(std::vector<std::string>& out, const AbstractPipeline& branch) {
  Result<std::vector<std::string>> requirements = branch.requirements();
  if (!requirements) return std::unexpected(std::move(requirements.error()));
  for (std::string& r : *requirements) out.push_back(std::move(r));
  return {};
}

// An interruption passes unchanged, as through the passes' own errors.
ZelkModelError wrapped(const ZelkModelError& inner) {
  if (inner.kind() == ErrorKind::Interrupted) return inner;
  return ZelkModelError(ErrorKind::IfElsePass, inner);
}

}  // namespace

// A constructor cannot return a Result, so create's outcome goes through value_or_fault. Callers
// that need to handle a failing branch use create instead.
IfElsePass::IfElsePass(std::vector<std::string> requires_list, std::unique_ptr<Condition> condition,
                       std::unique_ptr<AbstractPipeline> then,
                       std::unique_ptr<AbstractPipeline> otherwise, std::optional<std::string> name)
    : IfElsePass(internal::value_or_fault(create(std::move(requires_list), std::move(condition),
                                                 std::move(then), std::move(otherwise),
                                                 std::move(name)))) {}

IfElsePass::IfElsePass(std::vector<std::string> requirements, ClonePtr<Condition> condition,
                       ClonePtr<AbstractPipeline> then, ClonePtr<AbstractPipeline> otherwise,
                       std::string name)
    : requires_(std::move(requirements)),
      condition_(std::move(condition)),
      then_(std::move(then)),
      otherwise_(std::move(otherwise)),
      name_(std::move(name)) {}

Result<IfElsePass> IfElsePass::create(std::vector<std::string> requires_list,
                                      std::unique_ptr<Condition> condition,
                                      std::unique_ptr<AbstractPipeline> then,
                                      std::unique_ptr<AbstractPipeline> otherwise,
                                      std::optional<std::string> name) {
  ClonePtr<Condition> held_condition(std::move(condition));
  ClonePtr<AbstractPipeline> held_then(std::move(then));
  ClonePtr<AbstractPipeline> held_otherwise(std::move(otherwise));
  // The caller's own requirements stay first, then come those of `then`, then those of
  // `otherwise`. Both branches count, because which one will run is unknown until the condition is
  // called.
  if (Status s = append_requirements(requires_list, *held_then); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (Status s = append_requirements(requires_list, *held_otherwise); !s) {
    return std::unexpected(std::move(s.error()));
  }
  // Reached once both branches have been read, so a failed create uses up no number. The first
  // unnamed pass of the process becomes "if-else-0".
  std::string own_name =
      name ? std::move(*name) : "if-else-" + std::to_string(if_else_counter.fetch_add(1));
  return IfElsePass(std::move(requires_list), std::move(held_condition), std::move(held_then),
                    std::move(held_otherwise), std::move(own_name));
}

Result<IfElsePass::BranchRun> IfElsePass::run(core::Model model, const AnalysisCache& cache,
                                              std::span<const Pass> top_level) const {
  // Called once per run, on the cache as it stands before either branch has executed.
  const Result<bool> holds = condition_->call(cache);
  if (!holds) return std::unexpected(wrapped(holds.error()));
  const AbstractPipeline& branch = *holds ? *then_ : *otherwise_;
  auto ir = branch.run(std::move(model), cache, top_level);
  if (!ir) return std::unexpected(wrapped(ir.error()));
  // The outcome travels with the IR because the branch may change the cache, and a second call of
  // the condition could then answer differently.
  return BranchRun{std::move(*ir), IfElseInfo{*holds}};
}

Result<core::Solution> IfElsePass::backwards(core::Solution solution, const IR& ir,
                                             std::span<const LogElement> log) const {
  // Without an entry under this name, or with one of another type, there is no record of a branch
  // having run, so the solution is returned unchanged.
  const AnalysisCacheElement* entry = ir.cache.get(name_);
  const auto* info = entry ? std::get_if<IfElseInfo>(entry) : nullptr;
  if (!info) return solution;
  const AbstractPipeline& branch = info->fulfilled_condition ? *then_ : *otherwise_;
  return branch.backwards(std::move(solution), ir, log);
}

std::string IfElsePass::debug() const {
  std::string out = "IfElsePass { requires: ";
  internal::append_quoted_list(out, requires_);
  out += ", condition: ";
  out += condition_->debug();
  out += ", then: ";
  out += then_->debug();
  out += ", otherwise: ";
  out += otherwise_->debug();
  out += ", name: ";
  internal::append_quoted(out, name_);
  out += " }";
  return out;
}

}  // namespace zelkmodel::transform
