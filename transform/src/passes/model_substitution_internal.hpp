// model_substitution_internal.hpp: replacing many variables of a model one after another,
// rewriting per variable only the expressions that store it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::transform::internal {

/// Replaces variables of a model one at a time and leaves the model that
/// `core::Model::substitute`, called once per variable in the same order, would leave: the
/// same entries with the same floats. The objective and the constraint left sides are
/// indexed once by the variables they store (zero entries included), so each call rewrites
/// only the expressions that stored its target when the work began.
///
/// Why this equals the per-variable order: a substitution rebuilds an expression from its
/// non-zero terms in walk order. Rebuilding an expression that lacks the target keeps every
/// non-zero term as it was, so skipping it changes nothing that a later substitution reads;
/// only the last rebuild shows (zero entries and empty parts dropped). Hence the last target
/// is substituted with `Scope::Everywhere`, as the per-variable order does for every target.
/// A linear expression whose replacement is linear over newer variables is updated in place
/// instead of rebuilt (O(its entries), no environment read), with the rebuild's result.
///
/// Precondition: no replacement holds a variable that a later call replaces, so the index
/// never misses an expression (the passes replace old variables by new ones).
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

  /// Replaces `target` by `replacement` in the objective, then in the constraints in order
  /// (those `scope` selects), then removes `target` from the environment unless
  /// `replacement` contains it. Errors are those of `core::Expression::substitute`; after one,
  /// the model is only good for dropping.
  [[nodiscard]] Status substitute(const core::VarRef& target, const core::Expression& replacement,
                                  Scope scope);

  /// The model with its constraints back in their collection, keys and order kept.
  [[nodiscard]] core::Model finish() &&;

 private:
  [[nodiscard]] core::Expression& slot(std::uint32_t k) {
    return k == 0 ? model_.objective : constraints_[k - 1].second.lhs;
  }
  [[nodiscard]] Status substitute_in(std::uint32_t k, const core::VarRef& target,
                                     const core::Expression& replacement);

  core::Model model_;
  std::vector<std::pair<std::string, core::Constraint>> constraints_;
  // By variable id, the slots storing it (0 the objective, k + 1 constraint k), ascending:
  // slots_[starts_[id] .. starts_[id + 1]).
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> slots_;
};

}  // namespace zelkmodel::transform::internal
