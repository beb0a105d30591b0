// constraint_collection.hpp: the named constraints of a model, in insertion order.
//
//   ConstraintCollection cc;
//   cc.add_constraint(Constraint::create(x_le_1, Comparator::Le, 1.0).value()).value();
//   cc.get("c0");  // the constraint, stored under the key "c0" whatever its creation name
#pragma once

#include <tsl/ordered_map.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/constraint.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/internal/ordered_name_map.hpp"

namespace zelkmodel::core {

/// Per constraint key, whether the constraint holds; in collection order.
using ConstraintResults = tsl::ordered_map<std::string, bool, internal::NameHash, internal::NameEq>;

/// Constraints keyed by unique names, iterated in insertion order. Removal keeps the order
/// of the others. Every failing operation leaves the collection unchanged, except the
/// partial substitution described at `substitute`.
///
/// Removed variables: the variable listings return `VariableNotExisting` (the id in
/// decimal) when a left-hand side still holds a variable removed from its environment.
class ConstraintCollection {
  using Map = internal::OrderedNameMap<Constraint>;

 public:
  using const_iterator = Map::const_iterator;

  /// An empty collection.
  ConstraintCollection() = default;

  /// Stores `constraint` at the end under a key chosen in this order: `name`; else "c{n}"
  /// with n the number of constraints held now, when the constraint's `auto_name` is set;
  /// else the constraint's own name. A key already present fails with
  /// `DuplicateConstraintName` (before the name rule); a key breaking the name rule with
  /// `ConstraintNameInvalid`. The stored constraint's `name` becomes the key and its
  /// `auto_name` false.
  /// NOTE: the automatic key counts entries, so after removals it can collide: with c0,
  /// c1, c2 added automatically and c0 removed, the next automatic key is c2, and fails.
  [[nodiscard]] Status add_constraint(Constraint constraint,
                                      std::optional<std::string> name = std::nullopt);
  /// Replaces the constraint stored under `name`, unchanged (no name rule; its `name` and
  /// `auto_name` may then differ from the key); the key keeps its position. A missing key
  /// fails with `NoConstraintForKey` carrying `name`.
  [[nodiscard]] Status set_constraint(std::string_view name, Constraint constraint);
  /// Stores `constraint` under `key` unchecked: a new key at the end, an existing key
  /// replaced in place. For decoders, whose constraints passed `Constraint::create`.
  void insert_or_assign(std::string key, Constraint constraint);
  /// Removes the entry of `name`; the others keep their order. Amortised O(1).
  /// A missing key fails with `NoConstraintForKey` carrying `name`.
  [[nodiscard]] Status remove_constraint(std::string_view name);

  /// The constraint stored under `name` (not copied), or `NoConstraintForKey` carrying it.
  [[nodiscard]] Result<const Constraint*> get(std::string_view name) const;
  /// The constraint stored under `name`. Precondition: the key is present (an internal fault
  /// otherwise).
  [[nodiscard]] const Constraint& operator[](std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return data_.contains(name); }
  [[nodiscard]] std::size_t size() const noexcept { return data_.size(); }
  [[nodiscard]] bool empty() const noexcept { return data_.empty(); }
  /// The entries (key, constraint) in order. Invalidated by any change.
  [[nodiscard]] const_iterator begin() const noexcept { return data_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return data_.end(); }

  /// The distinct variables of the left-hand sides in collection order, each at its first
  /// appearance, as each `Expression::vars` walks them (inverted twins left out). Fails with
  /// `VariableNotExisting` for a removed variable. One read lock per constraint, of its
  /// left-hand side's environment.
  [[nodiscard]] Result<std::vector<VarRef>> vars() const;
  /// The distinct types of `vars()`, in order of first appearance.
  [[nodiscard]] Result<std::vector<Vtype>> vtypes() const;
  /// The distinct comparators in order of first appearance (at most three).
  [[nodiscard]] std::vector<Comparator> ctypes() const;

  /// `Constraint::substitute` on each constraint in order. The first error stops the work:
  /// the constraints before it stay substituted, it and the rest stay unchanged; when it is
  /// `Interrupted` (the cancellation check stopped the work) nothing changes.
  [[nodiscard]] Status substitute(const VarRef& target, const Expression& replacement);
  /// Gives the constraints, in order, the left-hand sides of `lhs` (moved from) until it ends.
  void replace_lhs(std::span<Expression> lhs);

  /// Whether each constraint holds on `sample` (the value of variable id i at position i),
  /// by key in collection order; the first evaluation error stops the walk and is returned.
  [[nodiscard]] Result<ConstraintResults> evaluate_sample_quick(
      std::span<const double> sample) const;

  /// A collection with the same keys in the same order, each constraint's `lhs` re-bound to
  /// `env` as `Constraint::deep_clone` does.
  [[nodiscard]] ConstraintCollection deep_clone(const ArcEnv& env) const;

  /// One-way structural equality: every entry of `a` has an entry under the same key in `b`
  /// holding an `==` constraint. Sizes and order are not compared.
  /// NOTE: so {a, b} == {a, b, c} holds, and the reverse does not.
  friend bool operator==(const ConstraintCollection& a, const ConstraintCollection& b);
  /// Same size, and every entry has one under the same key in `other` equal by
  /// `Constraint::equal_contents`. Order is not compared.
  [[nodiscard]] bool equal_contents(const ConstraintCollection& other) const;
  /// As above, the environments compared through `envs` (each pair once).
  [[nodiscard]] bool equal_contents(const ConstraintCollection& other, EnvMatchCache& envs) const;

  /// `ConstraintCollection { data: {"c0": Constraint { .. }} }`.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  Map data_;
};

}  // namespace zelkmodel::core
