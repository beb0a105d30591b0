// twin_substitution.hpp: what becomes of a binary variable's inverted twin when the variable
// is substituted away.
#pragma once

#include <optional>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {

/// The twin of a substituted binary variable and the expression that replaces it.
struct TwinSubstitution {
  VarRef twin;
  Expression replacement;
};

/// When `target` is a Binary variable with a living inverted twin: the twin and
/// 1 - `replacement`, the value the twin takes once `target` takes `replacement`
/// (~x = 1 - x). nullopt otherwise, also for a removed target: the substitution itself
/// reports that. Substituting the target away without its twin would leave the twin linked
/// to nothing, and every evaluation by name over the environment would fail.
[[nodiscard]] std::optional<TwinSubstitution> twin_substitution(const VarRef& target,
                                                                const Expression& replacement);

}  // namespace zelkmodel::core
