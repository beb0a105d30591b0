#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/translate/lp_reader.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::lp::reader {
namespace {

using core::ArcEnv;
using core::Bound;
using core::LazyBounds;
using core::Vtype;

constexpr double kEpsilon = 2.220446049250313e-16;

using Sides = std::pair<LpBoundSide, LpBoundSide>;

ZelkModelError bound_error(std::string_view before, const std::string& name, double value,
                           std::string_view after) {
  std::string text(before);
  text += name;
  text += "'. Is ";
  types::append_number(text, value);
  text += after;
  return ZelkModelError(ErrorKind::Translation, std::move(text));
}

Status check_binary(const std::string& name, const Sides& sides) {
  if (sides.first && sides.first->is_bounded() && !(sides.first->value() == 0.0)) {
    return std::unexpected(bound_error("Invalid lower bound for binary variable '", name,
                                       sides.first->value(), ", expected 0"));
  }
  if (sides.second && sides.second->is_bounded() && !(sides.second->value() == 1.0)) {
    return std::unexpected(bound_error("Invalid upper bound for binary variable '", name,
                                       sides.second->value(), ", expected 1"));
  }
  return {};
}

Status check_integer(const std::string& name, const Sides& sides) {
  for (const LpBoundSide& side : {sides.first, sides.second}) {
    if (side && side->is_bounded() &&
        std::abs(side->value() - std::trunc(side->value())) >= kEpsilon) {
      return std::unexpected(
          bound_error("Invalid bound for variable '", name, side->value(), ", expected integer"));
    }
  }
  return {};
}

LazyBounds lazy_bounds(const Sides& sides) {
  return {sides.first.value_or(Bound::bounded(0.0)), sides.second.value_or(Bound::unbounded())};
}

// A name declared binary becomes Binary even when it is declared general too.
Result<core::VarId> insert_variable(core::Environment& env, const std::string& name,
                                    const ParsedLp& parsed, const Sides& sides) {
  if (parsed.binaries.contains(name)) {
    if (Status ok = check_binary(name, sides); !ok) return std::unexpected(std::move(ok.error()));
    return env.insert(name, Vtype::Binary, std::nullopt);
  }
  if (parsed.generals.contains(name)) {
    if (Status ok = check_integer(name, sides); !ok) return std::unexpected(std::move(ok.error()));
    return env.insert(name, Vtype::Integer, lazy_bounds(sides));
  }
  return env.insert(name, Vtype::Real, lazy_bounds(sides));
}

// In byte order of the names, so the ids follow that order.
Status create_variables(const ParsedLp& parsed, const ArcEnv& env) {
  std::vector<const std::string*> names;
  names.reserve(parsed.variables.size());
  for (const std::string& name : parsed.variables) names.push_back(&name);
  std::ranges::sort(names, [](const std::string* a, const std::string* b) { return *a < *b; });

  const ArcEnv::WriteGuard guard(env);
  const Sides none;
  for (const std::string* name : names) {
    const auto found = parsed.bounds.find(*name);
    const Sides& sides = found == parsed.bounds.end() ? none : found->second;
    Result<core::VarId> inserted = insert_variable(*guard, *name, parsed, sides);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  return {};
}

}  // namespace

Result<core::Model> build_model(ParsedLp parsed) {
  ArcEnv env;
  if (Status ok = create_variables(parsed, env); !ok) return std::unexpected(std::move(ok.error()));

  Result<core::Expression> objective = build_expression(std::move(parsed.objective), env);
  if (!objective) return std::unexpected(std::move(objective.error()));

  core::ConstraintCollection constraints;
  for (ParsedLpConstraint& record : parsed.constraints) {
    Result<core::Constraint> c =
        core::Constraint::create(build_expression(std::move(record.tokens), env), record.comparator,
                                 record.rhs, record.name);
    if (!c) return std::unexpected(std::move(c.error()));
    if (Status ok = constraints.add_constraint(std::move(*c), std::move(record.name)); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }

  core::Model model = core::Model::with_env(std::move(parsed.problem_name), parsed.sense, env);
  model.objective = std::move(*objective);
  model.constraints = std::move(constraints);
  return model;
}

}  // namespace zelkmodel::translate::lp::reader
