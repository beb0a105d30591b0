// constraint.hpp: an expression compared with a number by "==", "<=" or ">=", under a name.
//
//   Constraint c = Constraint::create(x_plus_3, Comparator::Le, 10.0).value();
//   // c.lhs is x (offset 0), c.rhs is 7, c.name is "c{n}" and c.auto_name is true
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/types/comparator.hpp"

namespace zelkmodel::core {

using types::Comparator;

/// A constraint `lhs comparator rhs`. A plain value: copies share the environment of `lhs`
/// and copy everything else. Creation moves the offset of `lhs` into `rhs`; a later
/// substitution may bring an offset back into `lhs`, where it stays.
///
/// Name rule (`check_name`): a name is not empty, starts with a character of the Unicode
/// Alphabetic property, and does not start with "inf" or "nan" in any case (after full
/// Unicode lower-casing), so "Infeasible" and "nancy" are refused; later characters are
/// free. The fields are open; `set_name` and `create` are the checked ways to name.
class Constraint {
 public:
  Expression lhs;
  double rhs;
  Comparator comparator;
  std::string name;
  /// True when `name` was made automatically at creation.
  bool auto_name;

  /// The constraint `lhs comparator rhs`. A given name is checked first
  /// (`ConstraintNameInvalid`, even when `lhs` is an error); then an error of `lhs` is
  /// returned unchanged. With o the offset of `lhs`, the stored offset becomes o - o (NaN
  /// when o is not finite) and the stored `rhs` becomes rhs - o. Without a name the
  /// constraint is named "c{k}", k taken from the process-wide counter of automatic names,
  /// which advances only here, when such a constraint is really made; `auto_name` tells.
  [[nodiscard]] static Result<Constraint> create(Result<Expression> lhs, Comparator comparator,
                                                 double rhs,
                                                 std::optional<std::string> name = std::nullopt);

  /// Succeeds for an absent name and for a name that obeys the name rule; otherwise
  /// `ConstraintNameInvalid` with "constraint names cannot be empty strings",
  /// "constraint names must start with an alphabetical character, is {first character}" or
  /// "constraint names cannot start with one of 'inf, nan', is {name}", tested in this
  /// order. A first byte that is no valid UTF-8 counts as U+FFFD.
  [[nodiscard]] static Status check_name(std::optional<std::string_view> name);

  /// Renames after the name rule and clears `auto_name`; unchanged on failure.
  [[nodiscard]] Status set_name(std::string name);

  /// A copy whose `lhs` is re-bound to `env` with its ids unchanged; `env` must name the same
  /// variables under the same ids (normally the deep copy of this constraint's environment).
  [[nodiscard]] Constraint deep_clone(ArcEnv env) const;

  /// Replaces `lhs` by `lhs.substitute(target, replacement)`; `rhs` stays, and an offset the
  /// substitution produces stays in `lhs`. Unchanged on failure (the errors of
  /// `Expression::substitute`).
  [[nodiscard]] Status substitute(const VarRef& target, const Expression& replacement);

  /// Whether the value `value` of `lhs` satisfies the comparison with `rhs`, exactly, as IEEE
  /// numbers: NaN satisfies nothing.
  [[nodiscard]] bool holds(double value) const noexcept;
  /// Whether the constraint holds on `sample` (the value of variable id i at position i):
  /// `holds` of `lhs.evaluate_sample_quick(sample)`, whose error is returned.
  [[nodiscard]] Result<bool> evaluate_sample_quick(std::span<const double> sample) const;

  /// Structural equality: `lhs` equal structurally, `rhs` equal as IEEE numbers (NaN never
  /// is), same comparator and name; `auto_name` is not compared.
  friend bool operator==(const Constraint& a, const Constraint& b);
  /// Content equality: `lhs` equal by content (variables matched by name across
  /// environments), `rhs` equal as IEEE numbers, same comparator; names are not compared.
  [[nodiscard]] bool equal_contents(const Constraint& other) const;
  /// As above, the environments compared through `envs`.
  [[nodiscard]] bool equal_contents(const Constraint& other, EnvMatchCache& envs) const;

  /// `Constraint { lhs: Expression { .. }, rhs: 7, comparator: Le, name: "c0",
  /// auto_name: true }`; `multiline` gives the indented form.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  Constraint(Expression lhs, double rhs, Comparator comparator, std::string name, bool auto_name);
};

}  // namespace zelkmodel::core
