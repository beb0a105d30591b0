#include "passes/model_substitution_internal.hpp"

#include <algorithm>
#include <limits>

#include "passes/stored_ids_internal.hpp"

namespace zelkmodel::transform::internal {

ModelSubstitution::ModelSubstitution(core::Model model) : model_(std::move(model)) {
  constraints_.reserve(model_.constraints.size());
  for (const auto& [key, c] : model_.constraints) constraints_.emplace_back(key, c);
  model_.constraints = core::ConstraintCollection();

  const auto num_slots = static_cast<std::uint32_t>(constraints_.size() + 1);
  std::size_t num_ids = 0;
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    for_each_stored_id(slot(k),
                       [&](core::VarId id) { num_ids = std::max(num_ids, std::size_t{id} + 1); });
  }
  // Two passes, counting then filling; `last` keeps a slot from being listed twice per id.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> last(num_ids, kNone);
  starts_.assign(num_ids + 1, 0);
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    for_each_stored_id(slot(k), [&](core::VarId id) {
      if (last[id] != k) {
        last[id] = k;
        ++starts_[id + 1];
      }
    });
  }
  for (std::size_t id = 0; id < num_ids; ++id) starts_[id + 1] += starts_[id];
  slots_.resize(starts_[num_ids]);
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  std::ranges::fill(last, kNone);
  for (std::uint32_t k = 0; k < num_slots; ++k) {
    for_each_stored_id(slot(k), [&](core::VarId id) {
      if (last[id] != k) {
        last[id] = k;
        slots_[next[id]++] = k;
      }
    });
  }
}

namespace {

// Whether `substitute_linear` gives what `core::Expression::substitute` would: `e` holds
// only linear entries, and `replacement`, linear too, is over variables above all of them.
bool linear_case(const core::Expression& e, const core::VarRef& target,
                 const core::Expression& replacement) {
  if (e.env_id() != target.env_id() || replacement.env_id() != e.env_id()) return false;
  if (e.quadratic_part() && e.quadratic_part()->num_terms() != 0) return false;
  if (e.higher_order_part() && e.higher_order_part()->size() != 0) return false;
  if (replacement.quadratic_part() || replacement.higher_order_part()) return false;
  const std::span<const core::OneVarTerm> fresh = replacement.linear_part().biases().terms();
  const std::span<const core::OneVarTerm> held = e.linear_part().biases().terms();
  return fresh.empty() ||
         ((held.empty() || fresh.front().idx > held.back().idx) && fresh.front().idx > target.id());
}

// The substitution in place, without rebuilding `e` and without reading the environment.
// It repeats the steps of the rebuild: the walk copies every non-zero entry but the
// target's, the target's part (replacement x coefficient) lands after them (its ids are
// the largest), its offset is added to 0.0 and the old offset, when not zero, last.
void substitute_linear(core::Expression& e, const core::VarRef& target,
                       const core::Expression& replacement) {
  core::Neighborhood& entries = e.linear_part().biases();
  double c = 0.0;
  if (const core::SearchResult at = entries.find(target.id()); at.found) {
    double& stored = entries.index_mut(target.id());
    c = stored;
    stored = 0.0;
  }
  entries.clean();
  double offset = 0.0;
  if (c != 0.0) {  // NaN included, as in the term walk
    core::Expression part = replacement;
    part.mul_assign(c);
    for (const core::OneVarTerm& t : part.linear_part()) {
      if (t.bias != 0.0) entries.push_back(t.idx, t.bias);
    }
    offset = part.offset() + offset;
  }
  if (e.offset() != 0.0) offset = offset + e.offset();
  e.set_offset(offset);
  e.quadratic_part().reset();
  e.higher_order_part().reset();
}

}  // namespace

Status ModelSubstitution::substitute_in(std::uint32_t k, const core::VarRef& target,
                                        const core::Expression& replacement) {
  if (linear_case(slot(k), target, replacement)) {
    substitute_linear(slot(k), target, replacement);
    return {};
  }
  Result<core::Expression> substituted = slot(k).substitute(target, replacement);
  if (!substituted) return std::unexpected(std::move(substituted.error()));
  slot(k) = std::move(*substituted);
  return {};
}

Status ModelSubstitution::substitute(const core::VarRef& target,
                                     const core::Expression& replacement, Scope scope) {
  if (scope == Scope::Everywhere) {
    for (std::uint32_t k = 0; k <= constraints_.size(); ++k) {
      if (Status st = substitute_in(k, target, replacement); !st) return st;
    }
  } else if (std::size_t{target.id()} + 1 < starts_.size()) {
    for (std::uint32_t i = starts_[target.id()]; i < starts_[target.id() + 1]; ++i) {
      if (Status st = substitute_in(slots_[i], target, replacement); !st) return st;
    }
  }
  // `contains` reads the environment, so it runs before the write lock is taken.
  if (replacement.contains(target)) return {};
  const core::ArcEnv::WriteGuard env = target.env().write();
  if (env->find(target.id()) != nullptr) env->remove(target.id());
  return {};
}

core::Model ModelSubstitution::finish() && {
  core::ConstraintCollection collection;
  for (auto& [key, c] : constraints_) collection.insert_or_assign(std::move(key), std::move(c));
  model_.constraints = std::move(collection);
  return std::move(model_);
}

}  // namespace zelkmodel::transform::internal
