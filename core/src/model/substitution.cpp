#include <algorithm>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/twin_substitution.hpp"

namespace zelkmodel::core {
namespace {

bool holds_term_over(const Expression& e, VarId id) {
  for (const ExprTerm& t : e.items()) {
    if (std::ranges::find(t.ids(), id) != t.ids().end()) return true;
  }
  return false;
}

// The objective and the constraints' left-hand sides with one variable replaced, built aside:
// as far as the first failure, which `error` then holds.
struct Replaced {
  std::optional<Expression> objective;
  std::vector<Expression> lhs;
  Status error;

  [[nodiscard]] bool interrupted() const {
    return !error && error.error().kind() == ErrorKind::Interrupted;
  }
};

Replaced replace(const Expression& objective, std::span<const Expression* const> lhs,
                 const VarRef& target, const Expression& replacement) {
  Replaced out;
  Result<Expression> o = objective.substitute(target, replacement);
  if (!o) {
    out.error = std::unexpected(std::move(o.error()));
    return out;
  }
  out.objective = std::move(*o);
  out.lhs.reserve(lhs.size());
  for (const Expression* side : lhs) {
    Result<Expression> s = side->substitute(target, replacement);
    if (!s) {
      out.error = std::unexpected(std::move(s.error()));
      break;
    }
    out.lhs.push_back(std::move(*s));
  }
  return out;
}

}  // namespace

// Both steps (the target, then its twin) are built aside and committed together, so that an
// interruption leaves the model and the environment as they were; any other failure commits
// what the steps before it made, as substituting step by step would.
Status Model::substitute(const VarRef& target, const Expression& replacement) {
  // Looked up first: once the target is removed its link cannot be followed.
  std::optional<TwinSubstitution> twin = twin_substitution(target, replacement);
  std::vector<const Expression*> sides;
  sides.reserve(constraints.size());
  for (const auto& [key, c] : constraints) sides.push_back(&c.lhs);
  Replaced first = replace(objective, sides, target, replacement);
  if (first.interrupted()) return first.error;
  // `contains` reads the environment, so it runs before the write lock is taken. A
  // replacement over the twin still depends on the target through the twin's link.
  const bool remove_target = first.error && !replacement.contains(target) &&
                             !(twin && holds_term_over(replacement, twin->twin.id()));
  const bool with_twin = remove_target && twin;
  Replaced second;
  if (with_twin) {
    sides.assign(1, nullptr);
    for (const Expression& side : first.lhs) sides.push_back(&side);
    second = replace(*first.objective, std::span(sides).subspan(1), twin->twin, twin->replacement);
    if (second.interrupted()) return second.error;
  }

  Replaced& last = second.objective ? second : first;
  if (last.objective) objective = std::move(*last.objective);
  for (std::size_t k = 0; k < second.lhs.size(); ++k) first.lhs[k] = std::move(second.lhs[k]);
  constraints.replace_lhs(first.lhs);
  if (!remove_target) return first.error;
  const ArcEnv::WriteGuard env = target.env().write();
  if (env->find(target.id()) != nullptr) env->remove(target.id());
  // The twin is an inverted binary variable: no replacement contains it.
  if (with_twin && second.error && env->find(twin->twin.id()) != nullptr) {
    env->remove(twin->twin.id());
  }
  return second.error;
}

}  // namespace zelkmodel::core
