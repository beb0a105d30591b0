// model_substitution_internal.hpp: replacing many variables of a model one after another,
// rewriting per variable only the terms that hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/working_expression_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/model.hpp"

namespace zelkmodel::transform::internal {

/// Replaces variables of a model one at a time and leaves the model, and its environment,
/// that `core::Model::substitute`, called once per variable in the same order, would leave:
/// the same entries with the same floats, the same variables in the same order.
///
/// Why this equals the per-variable order: a substitution rebuilds an expression from its
/// term walk (`core::TermWalk`), and its result depends on nothing else. So an expression
/// that lacks the target may be skipped (its walk stays as it was; its checks are made once,
/// at the first target, where the per-variable order would first fail), and a large one may
/// be kept as a `WorkingExpression`, whose walk follows the chain of rebuilds in O(target's
/// terms) per target. Only the last rebuild shows (zero entries and empty parts dropped):
/// hence the last target is substituted with `Scope::Everywhere`, a true rebuild of every
/// expression, as the per-variable order makes for every target.
///
/// The environment: the removed targets leave it in one batch (in `finish`, in the
/// destructor, or when `insert` meets a name one of them still holds); until then this class
/// counts them as gone, and the passes read nothing else that they could change.
///
/// Precondition: no replacement holds a variable that a later call replaces, so the index
/// of the expressions by the variables they store never misses one (the passes replace old
/// variables by new ones).
class ModelSubstitution {
 public:
  enum class Scope : std::uint8_t {
    /// Only the expressions that stored the target when the index was built.
    Holders,
    /// The objective and every constraint, as `core::Model::substitute` does.
    Everywhere,
  };

  /// Takes `model` over and indexes it. O(stored ids + constraints), plus one copy of each
  /// constraint (the collection gives no changing access to its entries).
  explicit ModelSubstitution(core::Model model);
  ModelSubstitution(const ModelSubstitution&) = delete;
  ModelSubstitution& operator=(const ModelSubstitution&) = delete;
  /// Removes the targets still waiting from the environment.
  ~ModelSubstitution();

  /// `core::ArcEnv::insert` into the model's environment, as if every target substituted so
  /// far had left it already.
  [[nodiscard]] Result<core::VarRef> insert(std::string_view name, types::Vtype vtype,
                                            const std::optional<core::LazyBounds>& bounds);

  /// Replaces `target` by `replacement` in the objective, then in the constraints in order
  /// (those `scope` selects), then removes `target` from the environment unless
  /// `replacement` contains it. Errors are those of `core::Expression::substitute`, and
  /// `Interrupted` when the cancellation check stops the run (asked across calls, a unit per
  /// call and per expression rewritten); after one, the model is only good for dropping.
  [[nodiscard]] Status substitute(const core::VarRef& target, const core::Expression& replacement,
                                  Scope scope);

  /// The model with its constraints back in their collection, keys and order kept, and the
  /// removed targets out of its environment.
  [[nodiscard]] core::Model finish() &&;

 private:
  [[nodiscard]] core::Expression& slot(std::uint32_t k) {
    return k == 0 ? model_.objective : constraints_[k - 1].second.lhs;
  }
  // The expression of slot `k` back in its place.
  void settle(std::uint32_t k);
  [[nodiscard]] Status check_operands(std::uint32_t k, const core::VarRef& target,
                                      const core::Expression& replacement);
  [[nodiscard]] Status substitute_in(std::uint32_t k, const core::VarRef& target,
                                     const core::Expression& replacement);
  void remove_targets();

  core::Model model_;
  core::ArcEnv env_;
  std::vector<std::pair<std::string, core::Constraint>> constraints_;
  // By variable id, the slots storing it (0 the objective, k + 1 constraint k), ascending:
  // slots_[starts_[id] .. starts_[id + 1]).
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> slots_;
  // By slot, its expression while it is being worked on (else it is in its place).
  std::vector<std::unique_ptr<WorkingExpression>> working_;
  // Targets whose records have not left the environment yet, and a flag per id.
  std::vector<core::VarId> removed_;
  std::vector<bool> is_removed_;
  bool checked_all_ = false;
  core::CancelPoll poll_;
};

}  // namespace zelkmodel::transform::internal
