// The operations of PyModel: variables, constraints, objective, specs,
// substitution, copies and comparison.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "bounds/bounds.hpp"
#include "constraint/coll/collection.hpp"
#include "constraint/constr/constraint.hpp"
#include "expression/expression.hpp"
#include "model/model.hpp"
#include "model/specs.hpp"
#include "sol/result/view.hpp"
#include "sol/sample/view.hpp"
#include "sol/solution.hpp"
#include "types/enums.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/core/ops/vref.hpp"

namespace zelkmodel::python {
namespace {

using ModelHold = SharedHold<PyModelContent>;
using ModelHoldX = ExclusiveHold<PyModelContent>;

// A method: the arguments sorted by `Sig`, the receiver held (exclusively for `Exclusive`),
// then `f(content, args)`, which converts its arguments and runs its body under
// `catch_panic`.
template <const auto& Sig, bool Exclusive, class F>
PyObject* method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 F&& f) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[Sig.names.size() + 1];
    if (!parse_args(Sig.view(), args, nargs, kwnames, arg)) return nullptr;
    HoldGuard<PyModelContent, Exclusive> hold(self);
    if (!hold) return decltype(hold)::refused();
    return f(*hold, arg);
  });
}

// A method without parameters, the receiver held shared.
template <class F>
PyObject* query(PyObject* self, F&& f) {
  return catch_outside([&]() -> PyObject* {
    ModelHold hold(self);
    if (!hold) return ModelHold::refused();
    return catch_panic([&] { return f(*hold); });
  });
}

PyObject* none_or_error(const Status& s) {
  if (!s) return error_to_exception(s.error());
  Py_RETURN_NONE;
}

// A PyExpression argument copied under its content's read lock (released again), or
// nullopt with "argument '{param}': ..." set.
std::optional<core::Expression> expression_copy_arg(const char* param, PyObject* o) {
  if (!is_expression(o)) return wrong_arg(param, o, "PyExpression"), std::nullopt;
  const SharedHold<PyExprContent> hold(o);
  if (!hold) return SharedHold<PyExprContent>::refused(), std::nullopt;
  return hold->copy();
}

// ---- variables ---------------------------------------------------------------------------

struct NewVariable {
  std::string_view name;
  core::Vtype vtype = core::Vtype::Binary;
  std::optional<core::LazyBounds> bounds;
};

// name, vtype=None, lower=..., upper=...
std::optional<NewVariable> new_variable_args(PyObject** arg) {
  NewVariable out;
  const std::optional<std::string_view> name = arg_str("name", arg[0]);
  if (!name) return std::nullopt;
  out.name = *name;
  if (arg[1] != nullptr && arg[1] != Py_None) {
    const std::optional<std::uint8_t> vtype = arg_enum(EnumId::Vtype, "vtype", arg[1]);
    if (!vtype) return std::nullopt;
    out.vtype = static_cast<core::Vtype>(*vtype);
  }
  core::LazyBounds lazy;
  if (arg[2] != nullptr && !bound_value(arg[2], lazy.lower)) return std::nullopt;
  if (arg[3] != nullptr && !bound_value(arg[3], lazy.upper)) return std::nullopt;
  if (lazy.lower || lazy.upper) out.bounds = lazy;
  return out;
}

// The core would store an inverted binary variable without the twin link that every
// evaluation needs; refused as the variable constructor refuses it.
bool refuse_inverted(core::Vtype vtype) {
  if (vtype != core::Vtype::InvertedBinary) return true;
  error_to_exception(ZelkModelError(
      ErrorKind::UnsupportedOperation,
      "cannot create an inverted binary variable directly. Use the '.inv` method or the '~' "
      "operator."));
  return false;
}

template <bool Fallback>
PyObject* add_variable_body(const PyModelContent& c, PyObject** arg) {
  const std::optional<NewVariable> v = new_variable_args(arg);
  if (!v) return nullptr;
  return catch_panic([&]() -> PyObject* {
    if (!refuse_inverted(v->vtype)) return nullptr;
    Result<core::VarRef> var = [&] {
      auto model = c.model.write();
      if constexpr (Fallback) {
        return model->add_var_with_fallback(v->name, v->vtype, v->bounds, std::nullopt);
      } else {
        return model->add_var(v->name, v->vtype, v->bounds);
      }
    }();
    return var ? new_variable(std::move(*var)) : error_to_exception(var.error());
  });
}

constexpr auto kAddVariable = params<1>("add_variable", "name", "vtype", "lower", "upper");
constexpr auto kAddVariableWithFallback =
    params<1>("add_variable_with_fallback", "name", "vtype", "lower", "upper");

PyObject* model_add_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return method<kAddVariable, true>(self, args, nargs, kwnames, add_variable_body<false>);
}

PyObject* model_add_variable_with_fallback(PyObject* self, PyObject* const* args,
                                           Py_ssize_t nargs, PyObject* kwnames) {
  return method<kAddVariableWithFallback, true>(self, args, nargs, kwnames,
                                                add_variable_body<true>);
}

constexpr auto kGetVariable = params<1>("get_variable", "name");

PyObject* model_get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return method<kGetVariable, false>(self, args, nargs, kwnames,
                                     [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const std::optional<std::string_view> name = arg_str("name", arg[0]);
    if (!name) return nullptr;
    return catch_panic([&]() -> PyObject* {
      Result<core::VarRef> var = c.model.read()->var(*name);
      return var ? new_variable(std::move(*var)) : error_to_exception(var.error());
    });
  });
}

PyObject* model_variables(PyObject* self, PyObject*) {
  return query(self, [](const PyModelContent& c) -> PyObject* {
    const Result<std::vector<core::VarRef>> vars = c.model.read()->vars();
    if (!vars) return error_to_exception(vars.error());
    return list_of(*vars, [](const core::VarRef& v) { return new_variable(v); });
  });
}

PyObject* model_vtypes(PyObject* self, PyObject*) {
  return query(self, [](const PyModelContent& c) -> PyObject* {
    const Result<std::vector<core::Vtype>> vtypes = c.model.read()->vtypes();
    if (!vtypes) return error_to_exception(vtypes.error());
    return list_of(*vtypes, [](core::Vtype t) {
      return new_enum(EnumId::Vtype, static_cast<std::uint8_t>(t));
    });
  });
}

// ---- constraints and objective -----------------------------------------------------------

constexpr auto kAddConstraint = params<1>("add_constraint", "constraint", "name");

PyObject* model_add_constraint(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return method<kAddConstraint, true>(self, args, nargs, kwnames,
                                      [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const ConstraintCell* constraint = constraint_cell(arg[0]);
    if (constraint == nullptr) {
      return wrong_arg("constraint", arg[0], "PyConstraint"), nullptr;
    }
    std::optional<std::string> name;
    if (arg[1] != nullptr && arg[1] != Py_None) {
      const std::optional<std::string_view> s = arg_str("name", arg[1]);
      if (!s) return nullptr;
      name.emplace(*s);
    }
    return catch_panic([&]() -> PyObject* {
      auto model = c.model.write();
      core::Constraint copy = *constraint->read();
      if (Status st = model->check_variables(copy.lhs); !st) return none_or_error(st);
      return none_or_error(model->constraints.add_constraint(std::move(copy), std::move(name)));
    });
  });
}

constexpr auto kSetObjective = params<1>("set_objective", "expression", "sense");

PyObject* model_set_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return method<kSetObjective, true>(self, args, nargs, kwnames,
                                     [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    std::optional<core::Expression> objective = expression_copy_arg("expression", arg[0]);
    if (!objective) return nullptr;
    std::optional<core::Sense> sense;
    if (arg[1] != nullptr && arg[1] != Py_None) {
      const std::optional<std::uint8_t> s = arg_enum(EnumId::Sense, "sense", arg[1]);
      if (!s) return nullptr;
      sense = static_cast<core::Sense>(*s);
    }
    return catch_panic([&]() -> PyObject* {
      auto model = c.model.write();
      if (Status st = model->check_variables(*objective); !st) return none_or_error(st);
      model->set_objective(std::move(*objective), sense);
      Py_RETURN_NONE;
    });
  });
}

constexpr auto kAddObjective = params<1>("add_objective", "expression");

PyObject* model_add_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return method<kAddObjective, true>(self, args, nargs, kwnames,
                                     [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    std::optional<core::Expression> addend = expression_copy_arg("expression", arg[0]);
    if (!addend) return nullptr;
    return catch_panic([&]() -> PyObject* {
      return none_or_error(c.model.write()->objective.add_assign(std::move(*addend)));
    });
  });
}

// ---- specs -------------------------------------------------------------------------------

PyObject* model_get_specs(PyObject* self, PyObject*) {
  return query(self, [](const PyModelContent& c) -> PyObject* {
    const Result<core::Specs> specs = c.model.read()->specs();
    return specs ? new_model_specs(*specs) : error_to_exception(specs.error());
  });
}

constexpr auto kSatisfies = params<1>("satisfies", "specs");

PyObject* model_satisfies(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return method<kSatisfies, false>(self, args, nargs, kwnames,
                                   [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const types::Specs* specs = model_specs(arg[0]);
    if (specs == nullptr) return wrong_arg("specs", arg[0], "PyModelSpecs"), nullptr;
    return catch_panic([&]() -> PyObject* {
      const Result<bool> ok = c.model.read()->satisfies(*specs);
      return ok ? PyBool_FromLong(*ok) : error_to_exception(ok.error());
    });
  });
}

// ---- evaluation ----------------------------------------------------------------------------

constexpr auto kEvaluate = params<1>("evaluate", "solution");

PyObject* model_evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return method<kEvaluate, false>(self, args, nargs, kwnames,
                                  [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const std::optional<SolutionCell> solution = solution_arg("solution", arg[0]);
    if (!solution) return nullptr;
    return catch_panic([&]() -> PyObject* {
      // The model's lock first, then the solution's.
      Result<core::Solution> evaluated = [&] {
        const auto model = c.model.read();
        return model->evaluate_solution(*solution->read());
      }();
      if (!evaluated) return error_to_exception(evaluated.error());
      return new_solution(std::move(*evaluated));
    });
  });
}

// A PySampleView argument (its solution shared), or nullopt with "argument '{param}': ...".
std::optional<RowRef> sample_arg(const char* param, PyObject* o) {
  if (const RowRef* row = sample_view_ref(o)) return *row;
  return wrong_arg(param, o, "PySampleView"), std::nullopt;
}

constexpr auto kEvaluateSample = params<1>("evaluate_sample", "sample");

PyObject* model_evaluate_sample(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return method<kEvaluateSample, false>(self, args, nargs, kwnames,
                                        [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const std::optional<RowRef> row = sample_arg("sample", arg[0]);
    if (!row) return nullptr;
    return catch_panic([&]() -> PyObject* {
      // The row is copied out under the solution's lock, released before the model's.
      const core::Solution one = row->solution.read()->extract(row->row);
      Result<core::Solution> evaluated = c.model.read()->evaluate_solution(one);
      if (!evaluated) return error_to_exception(evaluated.error());
      return new_result_view(SolutionCell::make(std::move(*evaluated)), 0);
    });
  });
}

constexpr auto kViolatedConstraints = params<1>("violated_constraints", "sample");

PyObject* model_violated_constraints(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return method<kViolatedConstraints, false>(
      self, args, nargs, kwnames, [](const PyModelContent& c, PyObject** arg) -> PyObject* {
        const std::optional<RowRef> row = sample_arg("sample", arg[0]);
        if (!row) return nullptr;
        return catch_panic([&]() -> PyObject* {
          // The solution's lock first, then the model's, both held.
          Result<core::ConstraintCollection> violated = [&] {
            const auto solution = row->solution.read();
            const core::SampleView view(*solution, row->row);
            return c.model.read()->violated_constraints(view);
          }();
          if (!violated) return error_to_exception(violated.error());
          return new_collection(PyConstraintCollectionContent(std::move(*violated)));
        });
      });
}

// ---- substitution, copies, comparison ----------------------------------------------------

// `replacement`: an expression (tried first) or a variable.
using Replacement = std::variant<PyExprContent, core::VarRef>;

std::optional<Replacement> replacement_arg(PyObject* o) {
  if (is_expression(o)) {
    const SharedHold<PyExprContent> hold(o);
    if (hold) return Replacement(*hold);
  }
  if (const core::VarRef* v = variable_ref(o)) return Replacement(*v);
  if (is_expression(o)) {
    PyErr_SetString(PyExc_RuntimeError, kHeldExclusively);
  } else {
    cast_error(o, "PyExpression");
  }
  PyObject* expr_reason = take_field_error("Replacement::Expr");
  cast_error(o, "PyVariable");
  PyObject* var_reason = take_field_error("Replacement::Var");
  raise_union_error("Replacement", {"Expr", "Var"}, {expr_reason, var_reason});
  return std::nullopt;
}

constexpr auto kSubstitute = params<2>("substitute", "target", "replacement");

PyObject* model_substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return method<kSubstitute, true>(self, args, nargs, kwnames,
                                   [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const core::VarRef* target = variable_ref(arg[0]);
    if (target == nullptr) return wrong_arg("target", arg[0], "PyVariable"), nullptr;
    const std::optional<Replacement> replacement = replacement_arg(arg[1]);
    if (!replacement) return rewrap_type_error("replacement"), nullptr;
    return catch_panic([&]() -> PyObject* {
      // The replacement is copied, and its lock released, before the model's is taken.
      Result<core::Expression> with =
          std::holds_alternative<PyExprContent>(*replacement)
              ? Result<core::Expression>(std::get<PyExprContent>(*replacement).copy())
              : core::ops::vref::mul(std::get<core::VarRef>(*replacement), 1.0);
      if (!with) return error_to_exception(with.error());
      return none_or_error(c.model.write()->substitute(*target, *with));
    });
  });
}

PyObject* model_deep_clone(PyObject* self, PyObject*) {
  return query(self, [](const PyModelContent& c) {
    core::Model copy = c.model.read()->deep_clone();
    return new_model(std::move(copy));
  });
}

constexpr auto kEqualContents = params<1>("equal_contents", "other");

PyObject* model_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return method<kEqualContents, false>(self, args, nargs, kwnames,
                                       [](const PyModelContent& c, PyObject** arg) -> PyObject* {
    const PyModelContent* other = model_content(arg[0]);
    if (other == nullptr) return wrong_arg("other", arg[0], "PyModel"), nullptr;
    const SharedHold<PyModelContent> other_hold(arg[0]);
    if (!other_hold) return SharedHold<PyModelContent>::refused();
    return catch_panic([&] {
      auto a = c.model.read();
      auto b = other->model.read();
      return PyBool_FromLong(a->equal_contents(*b));
    });
  });
}

constexpr int kArgs = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"add_variable", as_cfunction(model_add_variable), kArgs,
     "add_variable($self, name, vtype=None, lower=..., upper=...)\n--\n\n"},
    {"add_variable_with_fallback", as_cfunction(model_add_variable_with_fallback), kArgs,
     "add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)\n--\n\n"},
    {"add_constraint", as_cfunction(model_add_constraint), kArgs,
     "add_constraint($self, constraint, name=None)\n--\n\n"},
    {"set_objective", as_cfunction(model_set_objective), kArgs,
     "set_objective($self, expression, sense=None)\n--\n\n"},
    {"add_objective", as_cfunction(model_add_objective), kArgs,
     "add_objective($self, expression)\n--\n\n"},
    {"get_variable", as_cfunction(model_get_variable), kArgs, "get_variable($self, name)\n--\n\n"},
    {"variables", as_cfunction(model_variables), METH_NOARGS, "variables($self)\n--\n\n"},
    {"vtypes", as_cfunction(model_vtypes), METH_NOARGS, "vtypes($self)\n--\n\n"},
    {"get_specs", as_cfunction(model_get_specs), METH_NOARGS, "get_specs($self)\n--\n\n"},
    {"satisfies", as_cfunction(model_satisfies), kArgs, "satisfies($self, specs)\n--\n\n"},
    {"evaluate", as_cfunction(model_evaluate), kArgs, "evaluate($self, solution)\n--\n\n"},
    {"evaluate_sample", as_cfunction(model_evaluate_sample), kArgs,
     "evaluate_sample($self, sample)\n--\n\n"},
    {"violated_constraints", as_cfunction(model_violated_constraints), kArgs,
     "violated_constraints($self, sample)\n--\n\n"},
    {"substitute", as_cfunction(model_substitute), kArgs,
     "substitute($self, target, replacement)\n--\n\n"},
    {"deep_clone", as_cfunction(model_deep_clone), METH_NOARGS, "deep_clone($self)\n--\n\n"},
    {"equal_contents", as_cfunction(model_equal_contents), kArgs,
     "equal_contents($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock model_operations_block() { return {methods, nullptr}; }

}  // namespace zelkmodel::python
