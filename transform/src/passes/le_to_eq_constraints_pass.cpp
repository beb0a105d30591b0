#include "zelkmodel/transform/passes/le_to_eq_constraints_pass.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "passes/merge_rows_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/sqids.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::transform {
namespace {

using types::number_text;

// NaN and the infinities are not whole; -0.0 is.
bool is_whole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// A value a variable can take and the step between its values (0.0 when it has one value);
// nullopt for a Real variable with more than one value.
struct Grid {
  double value;
  double step;
};

std::optional<Grid> grid(const core::Variable& v) {
  const core::Bound& lower = v.bounds.lower;
  const core::Bound& upper = v.bounds.upper;
  const bool fixed = lower.is_bounded() && upper.is_bounded() && lower.value() == upper.value();
  switch (v.vtype) {
    case types::Vtype::Binary:
    case types::Vtype::InvertedBinary:
      return Grid{0.0, 1.0};
    case types::Vtype::Spin:
      return Grid{-1.0, 2.0};
    case types::Vtype::Integer:
      // Bounds of integer variables are whole; any whole value serves without a lower one.
      return Grid{lower.is_bounded() ? lower.value() : 0.0, fixed ? 0.0 : 1.0};
    case types::Vtype::Real:
      break;
  }
  if (fixed) return Grid{lower.value(), 0.0};
  return std::nullopt;
}

std::string product_text(const core::Environment& env, std::span<const core::VarId> ids) {
  std::string out;
  for (const core::VarId id : ids) {
    if (!out.empty()) out += " * ";
    error::append_quote(out, env[id].name.view());
  }
  return out;
}

// Why the term c x1 ... xk (k >= 1) can make a left side take a value that is not whole, or
// nullopt, adding its value at the point of the variables' `Grid::value`s to `value`.
Result<std::optional<std::string>> term_reason(const core::Environment& env,
                                               const core::ExprTerm& term, double& value) {
  const double c = term.bias();
  const bool product = term.ids().size() > 1;
  std::optional<Grid> g;
  for (const core::VarId id : term.ids()) {
    Result<const core::Variable*> v = env.get(id);
    if (!v) return std::unexpected(std::move(v.error()));
    g = grid(**v);
    if (!g || (product && !is_whole(g->value))) {
      return "the Real variable '" + error::quote((*v)->name.view()) + "'";
    }
  }
  if (product ? !is_whole(c) : !is_whole(c * g->step)) {
    return "the coefficient " + number_text(c) + " of '" + product_text(env, term.ids()) + "'";
  }
  if (!product) value += c * g->value;
  return std::nullopt;
}

// Why `lhs` can take a value that is not whole, or nullopt when it is whole at every point
// of its variables' domains. For linear terms (over distinct variables) this is exact: the
// left side is whole everywhere when it is whole at one point and each variable's step
// changes it by a whole amount. A product term needs a whole coefficient and variables that
// take whole values only, which may refuse a left side that is whole everywhere.
Result<std::optional<std::string>> non_whole_reason(const core::Expression& lhs) {
  const core::ArcEnv::ReadGuard env = lhs.env().read();
  double value = 0.0;
  for (const core::ExprTerm& term : lhs.items()) {
    if (term.ids().empty()) {
      value += term.bias();
      continue;
    }
    Result<std::optional<std::string>> reason = term_reason(*env, term, value);
    if (!reason || *reason) return reason;
  }
  if (is_whole(value)) return std::nullopt;
  return "it is " + number_text(value) + " plus a whole number at every point";
}

// The refusal of constraint `key`, whose left side can take a value that is not whole.
ZelkModelError not_whole(const LeToEqConstraintsPass& pass, const std::string& key,
                         const std::string& reason) {
  return pass.pass_error(
      "constraint '" + error::quote(key) +
      "' cannot be met by an integer slack: its left side can take values that are not "
      "whole numbers (" +
      reason + "); scale the constraint so that its coefficients and constants are whole.");
}

// The slack bounds of each "<=" constraint, in collection order, or the first refusal:
// checked before any slack is made, so that a refused model leaves the environment as it was.
// Per constraint, the bounds come first so that one that is not whole keeps the environment's
// error.
Result<std::vector<core::LazyBounds>> slack_bounds(const LeToEqConstraintsPass& pass,
                                                   const core::Model& model,
                                                   const MinConstraintValues& minima) {
  std::vector<core::LazyBounds> out;
  core::CancelPoll poll;
  for (const auto& [key, stored] : model.constraints) {
    if (poll.cancelled(stored.lhs.linear_part().size() + 1)) return core::interrupted();
    if (stored.comparator != types::Comparator::Le) continue;
    const auto minimum = minima.vals.find(key);
    if (minimum == minima.vals.end()) {
      return fail(ErrorKind::NoConstraintForKey,
                  error::Worded{"cache does not contain an entry for constraint '" +
                                error::quote(key) + "'"});
    }
    const core::LazyBounds bounds{core::Bound::bounded(minimum->second),
                                  core::Bound::bounded(stored.rhs)};
    if (Result<core::Bounds> b = core::concretize(bounds, types::Vtype::Integer); !b) {
      return std::unexpected(std::move(b.error()));
    }
    Result<std::optional<std::string>> reason = non_whole_reason(stored.lhs);
    if (!reason) return std::unexpected(std::move(reason.error()));
    if (*reason) return std::unexpected(not_whole(pass, key, **reason));
    out.push_back(bounds);
  }
  return out;
}

constexpr std::string_view kSlackPrefix = "slack_";

// Whether the variable name rule keeps every character of `key`.
bool kept_whole(std::string_view key) {
  return std::ranges::all_of(key, [](char c) { return core::is_variable_name_char(c); });
}

// "slack_" and `key`, each character the variable name rule refuses (a whole UTF-8 sequence
// counting as one) replaced by "_": constraint names may hold any character after the
// first, and a name read from a file or built from data often holds "-", "." or " ".
std::string slack_name(std::string_view key) {
  std::string out(kSlackPrefix);
  out.reserve(out.size() + key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (core::is_variable_name_char(key[i])) {
      out += key[i];
      continue;
    }
    out += '_';
    if (static_cast<unsigned char>(key[i]) < 0x80) continue;
    while (i + 1 < key.size() && (static_cast<unsigned char>(key[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

// "{name}_{Sqids code of id}": the fallback of a name that variable `id` holds.
std::string fallback_name(std::string_view name, std::uint64_t id) {
  std::string out(name);
  out += '_';
  out += core::sqids_encode(std::span<const std::uint64_t>(&id, 1));
  return out;
}

// Creates the slacks of the "<=" constraints of a collection, asked in collection order.
// A key the rule keeps whole gets "slack_{key}" or, when a variable holds that, the
// environment's one fallback: its last try. Once the first name of a kept key not reached
// yet is held (the holder stays for the run), that key's fallback is known and reserved. The
// mapping is not one-to-one, so a mapped key (one holding a refused character) gets the first
// free name of: its mapped name m; the fallback m_{Sqids code of m's holder}; then m_1, m_2,
// ..., skipping the first names of later kept keys' slacks. It never takes a reserved name:
// that would leave the kept key no name at all. The numbers go on per m across the run, so
// past a key's first two tries each number passed over is held by a distinct variable, or
// is the first name or the reserved fallback of a distinct later key: the tries are linear in
// the model, whatever the names.
class SlackNamer {
 public:
  SlackNamer(const core::ConstraintCollection& constraints, const core::Environment& env);

  // The slack of constraint `key`, created in `env`; the environment's failure otherwise.
  Result<core::VarId> create(core::Environment& env, std::string_view key,
                             const core::LazyBounds& bounds);

 private:
  Result<core::VarId> create_kept(core::Environment& env, std::string_view key,
                                  const core::LazyBounds& bounds);
  Result<core::VarId> create_mapped(core::Environment& env, const std::string& name,
                                    const core::LazyBounds& bounds);
  Result<core::VarId> create_numbered(core::Environment& env, const std::string& name,
                                      const core::LazyBounds& bounds);
  // Reserves the fallback of the later kept key whose first name is `name`, now held by `id`.
  void reserve_fallback(std::string_view name, core::VarId id);
  // Whether a kept key not reached yet would name its slack `name` first.
  bool wanted_later(std::string_view name) const {
    return later_kept_.contains(name.substr(kSlackPrefix.size()));
  }

  // Kept keys of "<=" constraints not reached yet; only filled when some key is mapped.
  std::unordered_set<std::string_view, core::internal::NameHash, core::internal::NameEq>
      later_kept_;
  // The fallbacks of the keys of `later_kept_` whose first names are held.
  std::unordered_set<std::string, core::internal::NameHash, core::internal::NameEq> reserved_;
  // Per mapped name, the next number to try.
  std::unordered_map<std::string, std::uint64_t, core::internal::NameHash, core::internal::NameEq>
      next_;
};

SlackNamer::SlackNamer(const core::ConstraintCollection& constraints,
                       const core::Environment& env) {
  const auto le = [](const auto& entry) {
    return entry.second.comparator == types::Comparator::Le;
  };
  const bool any_mapped = std::ranges::any_of(
      constraints, [&](const auto& entry) { return le(entry) && !kept_whole(entry.first); });
  if (!any_mapped) return;
  std::string name;
  for (const auto& entry : constraints) {
    if (!le(entry) || !kept_whole(entry.first)) continue;
    later_kept_.insert(entry.first);
    name = kSlackPrefix;
    name += entry.first;
    if (const std::optional<core::VarId> holder = env.find_id(name)) {
      reserved_.insert(fallback_name(name, *holder));
    }
  }
}

Result<core::VarId> SlackNamer::create(core::Environment& env, std::string_view key,
                                       const core::LazyBounds& bounds) {
  Result<core::VarId> made =
      kept_whole(key) ? create_kept(env, key, bounds) : create_mapped(env, slack_name(key), bounds);
  if (made && !later_kept_.empty()) reserve_fallback(env[*made].name.view(), *made);
  return made;
}

Result<core::VarId> SlackNamer::create_kept(core::Environment& env, std::string_view key,
                                            const core::LazyBounds& bounds) {
  if (!later_kept_.empty()) later_kept_.erase(key);
  std::string name(kSlackPrefix);
  name += key;
  Result<core::VarId> made =
      env.insert_with_fallback(name, types::Vtype::Integer, bounds, std::nullopt);
  // The fallback it took was reserved for it.
  if (made && !reserved_.empty() && env[*made].name.view() != name) {
    reserved_.erase(std::string(env[*made].name.view()));
  }
  return made;
}

void SlackNamer::reserve_fallback(std::string_view name, core::VarId id) {
  if (wanted_later(name)) reserved_.insert(fallback_name(name, id));
}

Result<core::VarId> SlackNamer::create_mapped(core::Environment& env, const std::string& name,
                                              const core::LazyBounds& bounds) {
  // A reserved m is free, so has no holder to take a code from, or leaves its kept key no
  // name anyway.
  if (!reserved_.contains(name)) {
    Result<core::VarId> made = env.insert(name, types::Vtype::Integer, bounds);
    if (made || made.error().kind() != ErrorKind::VariableExists) return made;
    const std::string fallback = fallback_name(name, *env.find_id(name));
    if (!reserved_.contains(fallback)) {
      made = env.insert(fallback, types::Vtype::Integer, bounds);
      if (made || made.error().kind() != ErrorKind::VariableExists) return made;
    }
  }
  return create_numbered(env, name, bounds);
}

Result<core::VarId> SlackNamer::create_numbered(core::Environment& env, const std::string& name,
                                                const core::LazyBounds& bounds) {
  std::uint64_t& next = next_.try_emplace(name, 1).first->second;
  std::string candidate;
  while (true) {
    candidate = name;
    candidate += '_';
    types::append_integer(candidate, next++);
    if (wanted_later(candidate) || reserved_.contains(candidate)) continue;
    Result<core::VarId> made = env.insert(candidate, types::Vtype::Integer, bounds);
    if (made || made.error().kind() != ErrorKind::VariableExists) return made;
  }
}

// Turns the "<=" constraints into equalities with slacks bounded by `bounds` (in collection
// order), recording the slacks' names in `slacks` and their ids in `made`.
Status add_slacks(core::Model& model, std::span<const core::LazyBounds> bounds,
                  SlackVariables& slacks, std::vector<core::VarId>& made) {
  core::CancelPoll poll;
  SlackNamer namer = [&] {
    const core::ArcEnv::ReadGuard env = model.env().read();
    return SlackNamer(model.constraints, *env);
  }();
  std::size_t next = 0;
  for (const auto& [key, stored] : model.constraints) {
    if (poll.cancelled(stored.lhs.linear_part().size() + 1)) return core::interrupted();
    if (stored.comparator != types::Comparator::Le) continue;
    Result<core::VarId> id = [&] {
      const core::ArcEnv::WriteGuard env(model.env());
      return namer.create(*env, key, bounds[next++]);
    }();
    if (!id) return std::unexpected(std::move(id.error()));
    made.push_back(*id);
    const core::VarRef slack(model.env(), *id);
    core::Constraint c = stored;
    if (Status st = c.lhs.sub_assign(slack); !st) return st;
    c.rhs = 0.0;
    c.comparator = types::Comparator::Eq;
    Result<std::string> name = slack.name();
    if (!name) return std::unexpected(std::move(name.error()));
    slacks.names.push_back(std::move(*name));
    // Replacing a value in place leaves the walk's position valid.
    if (Status st = model.constraints.set_constraint(key, std::move(c)); !st) return st;
  }
  return {};
}

}  // namespace

Result<TransformationOutcome> LeToEqConstraintsPass::run(core::Model model,
                                                         const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("min-value-for-constraint");
  const auto* minima = entry != nullptr ? std::get_if<MinConstraintValues>(entry) : nullptr;
  if (minima == nullptr) {
    return fail(ErrorKind::Internal, "required cache does not exist or is malformed.");
  }
  Result<std::vector<core::LazyBounds>> bounds = slack_bounds(*this, model, *minima);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  SlackVariables slacks;
  std::vector<core::VarId> made;
  if (Status st = add_slacks(model, *bounds, slacks, made); !st) {
    model.env().remove_many(made);
    return std::unexpected(std::move(st.error()));
  }
  const ActionType action =
      slacks.names.empty() ? ActionType::DidNothing : ActionType::DidTransform;
  return TransformationOutcome{std::move(model), std::move(slacks), action};
}

Result<core::Solution> LeToEqConstraintsPass::backwards(core::Solution solution,
                                                        const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("le-to-eq-constraints");
  const auto* slacks = entry != nullptr ? std::get_if<SlackVariables>(entry) : nullptr;
  if (slacks == nullptr) return solution;
  solution.remove_cols(slacks->names);
  if (Status st = internal::merge_rows(solution); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return solution;
}

}  // namespace zelkmodel::transform
