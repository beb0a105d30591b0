#include "passes/model_substitution_internal.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "zelkmodel/core/stored_ids.hpp"

namespace zelkmodel::transform::internal {
namespace {

// Below this many stored entries an expression is rebuilt at each substitution: cheaper than
// keeping it in hash maps, and bounded.
constexpr std::size_t kWorkingMinEntries = 64;

std::size_t num_entries(const core::Expression& e) {
  std::size_t n = e.linear_part().size();
  if (e.quadratic_part()) n += e.quadratic_part()->num_terms();
  if (e.higher_order_part()) n += e.higher_order_part()->size();
  return n;
}

}  // namespace

ModelSubstitution::ModelSubstitution(core::Model model)
    : model_(std::move(model)), env_(model_.env()) {
  constraints_.reserve(model_.constraints.size());
  for (const auto& [key, c] : model_.constraints) constraints_.emplace_back(key, c);
  model_.constraints = core::ConstraintCollection();

  const auto num_slots = static_cast<std::uint32_t>(constraints_.size() + 1);
  working_.resize(num_slots);
  std::size_t num_ids = 0;
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    if (const std::optional<core::VarId> top = core::max_stored_id(slot(k))) {
      num_ids = std::max(num_ids, std::size_t{*top} + 1);
    }
  }
  // Two passes, counting then filling; `last` keeps a slot from being listed twice per id.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> last(num_ids, kNone);
  starts_.assign(num_ids + 1, 0);
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    core::for_each_stored_id(slot(k), [&](core::VarId id) {
      if (last[id] != k) {
        last[id] = k;
        ++starts_[id + 1];
      }
      return true;
    });
  }
  for (std::size_t id = 0; id < num_ids; ++id) starts_[id + 1] += starts_[id];
  slots_.resize(starts_[num_ids]);
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  std::ranges::fill(last, kNone);
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    core::for_each_stored_id(slot(k), [&](core::VarId id) {
      if (last[id] != k) {
        last[id] = k;
        slots_[next[id]++] = k;
      }
      return true;
    });
  }
}

ModelSubstitution::~ModelSubstitution() { remove_targets(); }

Result<core::VarRef> ModelSubstitution::insert(std::string_view name, types::Vtype vtype,
                                               const std::optional<core::LazyBounds>& bounds) {
  Result<core::VarRef> made = env_.insert(name, vtype, bounds);
  if (!made && made.error().kind() == ErrorKind::VariableExists && !removed_.empty()) {
    remove_targets();  // the name may be a removed target's
    made = env_.insert(name, vtype, bounds);
  }
  return made;
}

void ModelSubstitution::remove_targets() {
  if (removed_.empty()) return;
  env_.remove_many(removed_);
  removed_.clear();
}

void ModelSubstitution::settle(std::uint32_t k) {
  if (!working_[k]) return;
  slot(k) = std::move(*working_[k]).expression();
  working_[k].reset();
}

// The checks of `core::Expression::substitute`, in its order, with the targets that have not
// left the environment yet counted as gone: the environments, then the target, the
// expression's variables and the replacement's, the first one missing reported. A worked-on
// expression holds living variables only.
Status ModelSubstitution::check_operands(std::uint32_t k, const core::VarRef& target,
                                         const core::Expression& replacement) {
  const std::uint64_t env_id = working_[k] ? working_[k]->env_id() : slot(k).env_id();
  if (target.env_id() != env_id || replacement.env_id() != env_id) {
    return fail(ErrorKind::DifferentEnvironments);
  }
  const core::ArcEnv::ReadGuard env = target.env().read();
  std::optional<core::VarId> missing;
  // False at the first id that is gone.
  const auto read = [&](core::VarId id) {
    if (env->find(id) == nullptr || (id < is_removed_.size() && is_removed_[id])) {
      missing = id;
      return false;
    }
    return true;
  };
  const bool living = read(target.id()) &&
                      (working_[k] || core::for_each_stored_id(slot(k), read)) &&
                      core::for_each_stored_id(replacement, read);
  if (!living) return fail(ErrorKind::VariableNotExisting, std::to_string(*missing));
  return {};
}

Status ModelSubstitution::substitute_in(std::uint32_t k, const core::VarRef& target,
                                        const core::Expression& replacement) {
  if (Status st = check_operands(k, target, replacement); !st) return st;
  if (!working_[k] && num_entries(slot(k)) >= kWorkingMinEntries) {
    working_[k] = std::make_unique<WorkingExpression>(slot(k));
  }
  if (working_[k] && working_[k]->can_substitute(target.id(), replacement)) {
    return working_[k]->substitute(target.id(), replacement);
  }
  settle(k);
  Result<core::Expression> substituted = slot(k).substitute(target, replacement);
  if (!substituted) return std::unexpected(std::move(substituted.error()));
  slot(k) = std::move(*substituted);
  return {};
}

Status ModelSubstitution::substitute(const core::VarRef& target,
                                     const core::Expression& replacement, Scope scope) {
  // The per-variable order checks every expression at every target. What fails one of those
  // checks (another environment, a removed variable) fails it from the first target on, and
  // a target's rebuild leaves nothing that fails later; so one check of all at the first
  // target fails where that order fails.
  const std::uint64_t units = 1 + replacement.linear_part().size();
  if (poll_.cancelled()) return core::interrupted();
  if (!checked_all_) {
    checked_all_ = true;
    for (std::uint32_t k = 0; k <= constraints_.size(); ++k) {
      if (Status st = check_operands(k, target, replacement); !st) return st;
    }
  }
  if (scope == Scope::Everywhere) {
    for (std::uint32_t k = 0; k <= constraints_.size(); ++k) {
      if (poll_.cancelled(units)) return core::interrupted();
      if (Status st = check_operands(k, target, replacement); !st) return st;
      settle(k);
      Result<core::Expression> substituted = slot(k).substitute(target, replacement);
      if (!substituted) return std::unexpected(std::move(substituted.error()));
      slot(k) = std::move(*substituted);
    }
  } else if (std::size_t{target.id()} + 1 < starts_.size()) {
    for (std::uint32_t i = starts_[target.id()]; i < starts_[target.id() + 1]; ++i) {
      if (poll_.cancelled(units)) return core::interrupted();
      if (Status st = substitute_in(slots_[i], target, replacement); !st) return st;
    }
  }
  // `contains` reads the environment, so it runs before the write lock is taken.
  if (replacement.contains(target)) return {};
  if (target.env_id() != env_.id()) {
    const core::ArcEnv::WriteGuard env = target.env().write();
    if (env->find(target.id()) != nullptr) env->remove(target.id());
    return {};
  }
  const core::VarId id = target.id();
  if (id < is_removed_.size() && is_removed_[id]) return {};
  if (env_.read()->find(id) == nullptr) return {};
  if (id >= is_removed_.size()) is_removed_.resize(std::size_t{id} + 1);
  is_removed_[id] = true;
  removed_.push_back(id);
  return {};
}

core::Model ModelSubstitution::finish() && {
  for (std::uint32_t k = 0; k <= constraints_.size(); ++k) settle(k);
  remove_targets();
  core::ConstraintCollection collection;
  for (auto& [key, c] : constraints_) collection.insert_or_assign(std::move(key), std::move(c));
  model_.constraints = std::move(collection);
  return std::move(model_);
}

}  // namespace zelkmodel::transform::internal
