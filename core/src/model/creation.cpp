/*
 * Builds models, swaps their objective, and compares, copies and prints them. A model holds its
 * objective and constraints next to one environment, which owns the variables that the expressions
 * refer to by id. Adding or looking up a variable is therefore handed to that environment, and an
 * expression from another environment must first be shown to mean the same variables by its ids.
 */
#include "constraint/quoted_text.hpp"
#include "expression/debug_text.hpp"
#include "zelkmodel/core/env_match_cache.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/core/stored_ids.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {

Model::Model(std::string name_, Expression objective_, ConstraintCollection constraints_,
             ArcEnv env, Sense sense_)
    : name(std::move(name_)),
      objective(std::move(objective_)),
      constraints(std::move(constraints_)),
      sense(sense_),
      env_(std::move(env)) {}

Model Model::create(std::optional<std::string> name, Sense sense) {
  return with_env(std::move(name), sense, ArcEnv());
}

// The objective takes its handle on the environment before `env` is moved into the model, so both
// refer to the same one. Only an absent name becomes "unnamed"; an empty string is kept.
Model Model::with_env(std::optional<std::string> name, Sense sense, ArcEnv env) {
  Expression objective(env);
  return Model(name ? std::move(*name) : std::string("unnamed"), std::move(objective),
               ConstraintCollection(), std::move(env), sense);
}

// Without `new_sense` the model keeps the sense it had.
void Model::set_objective(Expression new_objective, std::optional<Sense> new_sense) {
  if (new_sense) sense = *new_sense;
  objective = std::move(new_objective);
}

// An expression of the model's own environment passes at once. For a foreign one, each stored id
// must exist in both environments under the same name: if id 3 is "x" here and "y" there, the
// result is DifferentEnvironments. Types and bounds are not compared.
Status Model::check_variables(const Expression& e) const {
  if (e.env_id() == env_.id()) return {};
  const ArcEnv::ReadGuard mine = env_.read();
  const ArcEnv::ReadGuard theirs = e.env().read();
  const bool same = for_each_stored_id(e, [&](VarId id) {
    const Variable* ours = mine->find(id);
    const Variable* given = theirs->find(id);
    return ours != nullptr && given != nullptr && ours->name.view() == given->name.view();
  });
  if (!same) return fail(ErrorKind::DifferentEnvironments);
  return {};
}

Status Model::check_variables(const ConstraintCollection& given) const {
  for (const auto& [key, c] : given) {
    if (Status st = check_variables(c.lhs); !st) return st;
  }
  return {};
}

Result<VarRef> Model::add_var(std::string_view var_name, Vtype vtype,
                              const std::optional<LazyBounds>& bounds) {
  return env_.insert(var_name, vtype, bounds);
}

Result<VarRef> Model::add_var_with_fallback(std::string_view var_name, Vtype vtype,
                                            const std::optional<LazyBounds>& bounds,
                                            std::optional<std::span<const std::uint64_t>> numbers) {
  return env_.insert_with_fallback(var_name, vtype, bounds, numbers);
}

Result<VarRef> Model::var(std::string_view var_name) const { return env_.lookup(var_name); }

// The environment is cloned once and that one copy goes to the objective, the constraints and the
// new model. Cloning it separately for each would leave the parts in different environments.
Model Model::deep_clone() const {
  ArcEnv copy = env_.deep_clone();
  return Model(name, objective.deep_clone(copy), constraints.deep_clone(copy), copy, sense);
}

bool operator==(const Model& a, const Model& b) {
  return a.name == b.name && a.env_.same(b.env_) && a.objective == b.objective &&
         a.constraints == b.constraints;
}

bool Model::equal_contents(const Model& other) const {
  // One cache serves all three comparisons, so what is learnt about a pair of environments can
  // carry over.
  EnvMatchCache envs;
  return name == other.name && envs.equal_contents(env_, other.env_) &&
         objective.equal_contents(other.objective, envs) &&
         constraints.equal_contents(other.constraints, envs) && sense == other.sense;
}

std::string Model::debug(bool multiline) const {
  std::string env_id;
  types::append_integer(env_id, env_.read()->id());
  return internal::debug_record("Model",
                                {{"name", internal::quoted_text(name)},
                                 {"objective", objective.debug(multiline)},
                                 {"constraints", constraints.debug(multiline)},
                                 {"environment_id", std::move(env_id)}},
                                multiline);
}

}  // namespace zelkmodel::core
