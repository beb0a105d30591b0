// model.hpp: an optimisation problem: a name, an objective, a sense and named constraints
// over the variables of one environment.
//
//   Model m = Model::create("knapsack", Sense::Maximize);
//   VarRef x = m.add_var("x", Vtype::Binary, std::nullopt).value();
//   m.set_objective(Expression::from_var(x).value());
//   Solution evaluated = m.evaluate_solution(sampled).value();
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/try_index.hpp"
#include "zelkmodel/types/sense.hpp"
#include "zelkmodel/types/specs.hpp"

namespace zelkmodel::core {

using types::Sense;
using types::Specs;

/// A model. It owns its name, objective and constraints and shares its environment with
/// every expression, variable and solution that refers to it. The objective and the
/// constraints are meant to live in `env()`; the core installs them unchecked, and callers
/// that take them from users check them first with `check_variables`.
///
/// Removed variables: an expression of the model that still holds a variable removed from
/// the environment (another model over the same environment may have substituted it away)
/// makes the variable listings, the specs and the evaluations fail with
/// `VariableNotExisting`.
class Model {
 public:
  /// Subject to no name rule.
  std::string name;
  Expression objective;
  ConstraintCollection constraints;
  Sense sense;

  /// A model over a new, empty environment; see `with_env`.
  [[nodiscard]] static Model create(std::optional<std::string> name = std::nullopt,
                                    Sense sense = Sense::Minimize);
  /// A model over `env` named `name` ("unnamed" when absent; an empty name stays empty),
  /// with an empty objective over `env` (offset 0, no quadratic or higher-order part) and no
  /// constraints.
  [[nodiscard]] static Model with_env(std::optional<std::string> name, Sense sense, ArcEnv env);

  /// The environment.
  [[nodiscard]] const ArcEnv& env() const noexcept { return env_; }

  /// Replaces the objective unchecked, and the sense when one is given.
  void set_objective(Expression objective, std::optional<Sense> sense = std::nullopt);

  /// Whether `e` may join this model: `DifferentEnvironments` unless every id stored in `e`
  /// (zero entries included) names a variable that both `e`'s environment and `env()` hold,
  /// under the same name. Free when `e` lives in `env()`; otherwise O(stored ids), so a deep
  /// copy of the model's expressions or one decoded over a copy of its environment passes.
  [[nodiscard]] Status check_variables(const Expression& e) const;
  /// `check_variables` of every left-hand side, in collection order.
  [[nodiscard]] Status check_variables(const ConstraintCollection& constraints) const;

  /// `ArcEnv::insert` on the model's environment.
  [[nodiscard]] Result<VarRef> add_var(std::string_view name, Vtype vtype,
                                       const std::optional<LazyBounds>& bounds);
  /// `ArcEnv::insert_with_fallback` on the model's environment.
  [[nodiscard]] Result<VarRef> add_var_with_fallback(
      std::string_view name, Vtype vtype, const std::optional<LazyBounds>& bounds,
      std::optional<std::span<const std::uint64_t>> numbers);
  /// `ArcEnv::lookup` on the model's environment: `VariableNotExisting` for an unknown name.
  [[nodiscard]] Result<VarRef> var(std::string_view name) const;

  /// The distinct variables used by the objective, then by each constraint's left-hand side
  /// in collection order, each at its first appearance, inverted twins left out (so not the
  /// whole environment).
  [[nodiscard]] Result<std::vector<VarRef>> vars() const;
  /// The distinct types of `vars()` in order of first appearance.
  [[nodiscard]] Result<std::vector<Vtype>> vtypes() const;
  /// The number of `vars()`.
  [[nodiscard]] Result<std::size_t> num_variables() const;

  /// Every field present: the sense; the types of `vtypes()`; the constraint types (Eq
  /// gives Equality, Le LessEqual, Ge GreaterEqual; empty without constraints); the degree
  /// of the objective alone; the largest degree of a left-hand side (0 without
  /// constraints); `num_variables()`.
  [[nodiscard]] Result<Specs> specs() const;
  /// Whether `specs()` satisfies `required` (`Specs::satisfies`).
  [[nodiscard]] Result<bool> satisfies(const Specs& required) const;

  /// The constraints that `sample` (a solution row's `SampleView`, or a `DirectSample`)
  /// violates, in the model's order under the model's keys (each copy named by its key,
  /// `auto_name` false). The sample must give a value for every variable of the environment
  /// except the inverted twins (which take 1 minus their binary variable); its first missing
  /// name fails with its error (`VariableNotExisting`). A NaN value violates every
  /// constraint. Without constraints the sample is not read. The sample is read once, not
  /// once per constraint.
  [[nodiscard]] Result<ConstraintCollection> violated_constraints(const TryIndex& sample) const;

  /// Replaces `target` by `replacement` in the objective, then in each constraint in
  /// order, and removes `target` from the environment unless `replacement` contains it.
  /// A removed Binary target takes its inverted twin along: the twin is substituted by
  /// 1 - `replacement` the same way and removed (`twin_substitution`). When `replacement`
  /// holds a term over that twin, target and twin both stay, as for a replacement that
  /// contains the target.
  /// Errors are those of `Expression::substitute`; the first one stops the work: an error in
  /// the objective leaves the model unchanged; an error in a constraint leaves the objective
  /// and the constraints before it substituted, the rest unchanged and the target in the
  /// environment. `Interrupted` (the cancellation check stopped the work, in either step)
  /// leaves the model and the environment unchanged; both steps are built aside meanwhile.
  /// WARNING: other expressions over the same environment may still hold the removed target;
  /// see the class comment.
  [[nodiscard]] Status substitute(const VarRef& target, const Expression& replacement);

  /// A copy over a deep copy of the environment (new id, same variables and ids); the
  /// objective and every constraint re-bound to it, keys and order kept.
  [[nodiscard]] Model deep_clone() const;

  /// Same name, same environment (id), objectives structurally equal, constraints equal by
  /// the one-way collection equality. The sense is not compared.
  friend bool operator==(const Model& a, const Model& b);
  /// Same name, environments equal by content (one-way, `ArcEnv::equal_contents`),
  /// objectives and constraints equal by content, same sense.
  [[nodiscard]] bool equal_contents(const Model& other) const;

  /// Evaluates every row of `solution`: the result holds a copy of its columns, counts, raw
  /// energies, timing and sense, and, recomputed, the objective value of each row, one flag
  /// per row for each constraint key (the constraint holds exactly, no tolerance) and for
  /// each column (its value lies within the bounds of the environment's variable of that
  /// name), and the feasibility of each row (all constraints and all columns pass).
  /// Errors, the first found in this order:
  /// - a model variable without a column: `Evaluation` "variable '{}' is not contained in
  ///   sample" (also without rows);
  /// then, only when there are rows, row by row:
  /// - the errors of reading the row by name (`ops::utils::fill_dense_sample`): an
  ///   environment variable (not a twin) without a column, `VariableNotExisting` with its
  ///   name; a column too short for the row, `IndexOutOfBounds`; a twin without its variable;
  /// - the evaluation errors of the objective, then of each constraint;
  /// - a column naming no variable of the environment: `VariableNotExisting` with its name.
  /// The model's variables are read first: a removed one fails with `VariableNotExisting`.
  /// `Interrupted` when the cancellation check stops the work. The solution is not changed.
  /// O(rows x (terms + variables + columns)); names are resolved once, not per row.
  [[nodiscard]] Result<Solution> evaluate_solution(const Solution& solution) const;

  /// `Model { name: "..", objective: Expression { .. }, constraints: ConstraintCollection
  /// { .. }, environment_id: 3 }`; the sense is not part of it.
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  Model(std::string name, Expression objective, ConstraintCollection constraints, ArcEnv env,
        Sense sense);

  ArcEnv env_;
};

}  // namespace zelkmodel::core
