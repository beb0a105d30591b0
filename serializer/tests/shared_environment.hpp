// shared_environment.hpp: a model that still uses a variable another model over the same
// environment substituted away, the everyday way to hold an id the environment lost.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/core/model.hpp"

namespace zelkmodel::serializer::testing {

/// Where the model uses binary x (id 0): ~x is id 2, y id 1.
enum class XUse { ObjectiveLinear, ConstraintLinear, ObjectiveQuadratic, ConstraintTwin };

/// A use of x, the id its refusal names and the place the refusal of a model names.
struct XUseCase {
  const char* label;
  XUse use;
  core::VarId id;
  std::string place;  // "the objective" or "constraint '{name}'"
};

inline std::vector<XUseCase> x_use_cases() {
  return {{"x in the objective", XUse::ObjectiveLinear, 0, "the objective"},
          {"x in a constraint", XUse::ConstraintLinear, 0, "constraint 'cap 1'"},
          {"x in a quadratic term", XUse::ObjectiveQuadratic, 0, "the objective"},
          {"~x in a constraint", XUse::ConstraintTwin, 2, "constraint 'c-2'"}};
}

/// "user": min 3 + y (+ x or + x y as `use` says) subject to "c-2": y (+ ~x) <= 1 and
/// "cap 1": y (+ x) <= 1, over binaries x, y and ~x. When `removed`, a second model over the
/// same environment has substituted x by 0 first, which removed x and ~x from it.
inline core::Model model_using_x(XUse use, bool removed) {
  core::Model m = core::Model::create("user");
  const core::VarRef x = m.add_var("x", core::Vtype::Binary, std::nullopt).value();
  const core::VarId y = m.add_var("y", core::Vtype::Binary, std::nullopt).value().id();
  const core::VarId twin = m.env().insert_inverted(x).value().id();
  core::Expression objective(m.env(), 3.0);
  objective.linear_part().add(y, 1.0);
  if (use == XUse::ObjectiveLinear) objective.linear_part().add(x.id(), 1.0);
  if (use == XUse::ObjectiveQuadratic) {
    core::Quadratic q;
    q.add(x.id(), y, 1.0);
    objective.quadratic_part() = std::move(q);
  }
  m.set_objective(std::move(objective));
  const std::pair<const char*, bool> constraints[] = {{"c-2", use == XUse::ConstraintTwin},
                                                      {"cap 1", use == XUse::ConstraintLinear}};
  for (const auto& [name, with_x] : constraints) {
    core::Expression lhs(m.env());
    lhs.linear_part().add(y, 1.0);
    if (with_x) lhs.linear_part().add(use == XUse::ConstraintTwin ? twin : x.id(), 1.0);
    EXPECT_TRUE(
        m.constraints
            .add_constraint(
                core::Constraint::create(std::move(lhs), types::Comparator::Le, 1.0, name).value())
            .has_value());
  }
  if (removed) {
    core::Model other = core::Model::with_env("other", types::Sense::Minimize, m.env());
    EXPECT_TRUE(other.substitute(x, core::Expression(m.env(), 0.0)).has_value());
  }
  return m;
}

/// The expression of `m` that uses x.
inline const core::Expression& x_user(const core::Model& m, XUse use) {
  if (use == XUse::ConstraintLinear) return m.constraints["cap 1"].lhs;
  if (use == XUse::ConstraintTwin) return m.constraints["c-2"].lhs;
  return m.objective;
}

/// The display text of the refusal of an expression storing `id` at `place`.
inline std::string refusal(const std::string& place, core::VarId id) {
  return "variable does not exist: " + place + " uses id " + std::to_string(id) +
         ", which its environment no longer holds";
}

}  // namespace zelkmodel::serializer::testing
