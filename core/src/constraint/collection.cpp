/*
 * Keeps constraints under unique string keys and edits, lists, evaluates and compares them as a
 * group. `data_` is the one store, and its iteration order decides the order of listed variables
 * and types and the pairing of rebuilt left sides with their constraints. `get`, `set_constraint`
 * and `remove_constraint` return `NoConstraintForKey` for a missing key, while `operator[]` raises
 * an internal fault instead.
 */
#include <algorithm>

#include "constraint/quoted_text.hpp"
#include "constraint/var_listing.hpp"
#include "expression/debug_text.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/core/env_match_cache.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

ZelkModelError no_constraint(std::string_view name) {
  return ZelkModelError(ErrorKind::NoConstraintForKey, std::string(name));
}

}  // namespace

// The key is the given name, else "c" and the current size for an auto-named constraint (with 3
// stored, "c3"), else the constraint's own name. The duplicate test comes before the name rule,
// and the collection is unchanged when either fails.
Status ConstraintCollection::add_constraint(Constraint constraint,
                                            std::optional<std::string> name) {
  std::string key;
  if (name) {
    key = std::move(*name);
  } else if (constraint.auto_name) {
    key = "c";
    types::append_integer(key, static_cast<std::uint64_t>(data_.size()));
  } else {
    key = constraint.name;
  }
  if (data_.contains(key)) return fail(ErrorKind::DuplicateConstraintName, std::move(key));
  if (Status st = Constraint::check_name(key); !st) return st;
  // The stored constraint bears its key as name and stops being auto-named, so adding a copy to
  // another collection keeps this name instead of numbering it again.
  constraint.name = key;
  constraint.auto_name = false;
  data_.emplace(std::move(key), std::move(constraint));
  return {};
}

// Replaces only the value of an existing entry: the key stays, and the constraint's own name is
// neither checked nor aligned with it.
Status ConstraintCollection::set_constraint(std::string_view name, Constraint constraint) {
  const auto it = data_.find(name);
  if (it == data_.end()) return std::unexpected(no_constraint(name));
  it->second = std::move(constraint);
  return {};
}

void ConstraintCollection::insert_or_assign(std::string key, Constraint constraint) {
  data_.insert_or_assign(std::move(key), std::move(constraint));
}

Status ConstraintCollection::remove_constraint(std::string_view name) {
  if (!data_.erase(name)) return std::unexpected(no_constraint(name));
  return {};
}

// The pointer leads to the entry inside `data_`, not to a copy, so it must not be used after that
// entry is removed.
Result<const Constraint*> ConstraintCollection::get(std::string_view name) const {
  const auto it = data_.find(name);
  if (it == data_.end()) return std::unexpected(no_constraint(name));
  return &it->second;
}

const Constraint& ConstraintCollection::operator[](std::string_view name) const {
  const auto it = data_.find(name);
  if (it == data_.end()) error::internal_fault("no constraint for key: " + error::quote(name));
  return it->second;
}

Result<std::vector<VarRef>> ConstraintCollection::vars() const {
  // One listing spans all constraints, so a variable used by two of them appears once, at its
  // first use.
  internal::VarListing listing;
  for (const auto& [key, c] : data_) {
    if (Status st = listing.add(c.lhs); !st) return std::unexpected(std::move(st.error()));
  }
  return listing.vars();
}

Result<std::vector<Vtype>> ConstraintCollection::vtypes() const {
  internal::VarListing listing;
  for (const auto& [key, c] : data_) {
    if (Status st = listing.add(c.lhs); !st) return std::unexpected(std::move(st.error()));
  }
  return listing.vtypes();
}

std::vector<Comparator> ConstraintCollection::ctypes() const {
  std::vector<Comparator> out;
  for (const auto& [key, c] : data_) {
    if (std::ranges::find(out, c.comparator) == out.end()) out.push_back(c.comparator);
  }
  return out;
}

// The sides are built aside and kept until the end, so that an interrupted substitution can
// leave every constraint as it was.
Status ConstraintCollection::substitute(const VarRef& target, const Expression& replacement) {
  std::vector<Expression> lhs;
  lhs.reserve(data_.size());
  Status st;
  for (const auto& [key, c] : data_) {
    Result<Expression> side = c.lhs.substitute(target, replacement);
    if (!side) {
      st = std::unexpected(std::move(side.error()));
      break;
    }
    lhs.push_back(std::move(*side));
  }
  // Success replaces every left side. An error other than `Interrupted` still replaces the sides
  // built before it: when the third of four fails, the first two change. `st` is tested first
  // because `error()` may be read only on a failed status.
  if (st || st.error().kind() != ErrorKind::Interrupted) replace_lhs(lhs);
  return st;
}

// Sides are paired with constraints by position, so `data_` must keep its order from building to
// here. A shorter list leaves the remaining constraints as they are.
void ConstraintCollection::replace_lhs(std::span<Expression> lhs) {
  auto side = lhs.begin();
  for (auto& [key, c] : data_) {
    if (side == lhs.end()) return;
    c.lhs = std::move(*side++);
  }
}

Result<ConstraintResults> ConstraintCollection::evaluate_sample_quick(
    std::span<const double> sample) const {
  ConstraintResults out;
  out.reserve(data_.size());
  for (const auto& [key, c] : data_) {
    const Result<bool> holds = c.evaluate_sample_quick(sample);
    if (!holds) return std::unexpected(holds.error());
    out.emplace(key, *holds);
  }
  return out;
}

ConstraintCollection ConstraintCollection::deep_clone(const ArcEnv& env) const {
  ConstraintCollection out;
  out.data_.reserve(data_.size());
  for (const auto& [key, c] : data_) out.data_.emplace(key, c.deep_clone(env));
  return out;
}

// One-way: each entry of `a` must be in `b` under the same key and equal, while further entries of
// `b` are not looked at.
bool operator==(const ConstraintCollection& a, const ConstraintCollection& b) {
  return std::ranges::all_of(a.data_, [&b](const auto& entry) {
    const auto it = b.data_.find(entry.first);
    return it != b.data_.end() && entry.second == it->second;
  });
}

bool ConstraintCollection::equal_contents(const ConstraintCollection& other) const {
  // One cache serves all entries, so environment matches can be shared between the constraints
  // compared.
  EnvMatchCache envs;
  return equal_contents(other, envs);
}

// Collections compared are often copies in the same order, so the entry at the same place is
// tried before the key index (keys are unique).
bool ConstraintCollection::equal_contents(const ConstraintCollection& other,
                                          EnvMatchCache& envs) const {
  // With equal sizes and unique keys, finding each key of this collection in the other also rules
  // out extra keys there.
  if (data_.size() != other.data_.size()) return false;
  auto in_step = other.data_.begin();
  return std::ranges::all_of(data_, [&](const auto& entry) {
    auto it = in_step;
    if (it != other.data_.end() && it->first == entry.first) {
      // The position moves only on a match. With x, y, z against y, z, x, the index finds x, then
      // y and z match in step.
      ++in_step;
    } else {
      it = other.data_.find(entry.first);
      if (it == other.data_.end()) return false;
    }
    return entry.second.equal_contents(it->second, envs);
  });
}

std::string ConstraintCollection::debug(bool multiline) const {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(data_.size());
  for (const auto& [key, c] : data_) {
    entries.emplace_back(internal::quoted_text(key), c.debug(multiline));
  }
  return internal::debug_record("ConstraintCollection",
                                {{"data", internal::debug_map(entries, multiline)}}, multiline);
}

}  // namespace zelkmodel::core
