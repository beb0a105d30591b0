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

// Turns a core status into a method's return value: on failure the Python exception is set and the
// error result passed on, otherwise a new reference to None is returned.
PyObject* none_or_error(const Status& s) {
  if (!s) return error_to_exception(s.error());
  Py_RETURN_NONE;
}

// Runs while the arguments are converted, so a body receives an expression that no lock guards.
// That matters when the argument is the model's own objective view: it shares the model's cell,
// and reading it under the model's write lock would wait on itself.
core::Expression expression_copy(const PyExprContent& c) { return c.copy(); }

// A PyExpression argument copied under its content's read lock (released again).
using ExpressionCopyArg = HeldArg<PyExprContent, expression_type, "PyExpression", expression_copy>;

// A PySampleView argument.
using SampleArg = Found<sample_view_ref, "PySampleView">;

// ---- variables ---------------------------------------------------------------------------

struct NewVariable {
  // Borrowed text, valid only while the call's arguments live; it must not be kept past the call.
  std::string_view name;
  core::Vtype vtype = core::Vtype::Binary;
  // Empty when neither side was given, which leaves both bounds to the type's defaults.
  std::optional<core::LazyBounds> bounds;
};

NewVariable new_variable_args(std::string_view name, std::optional<core::Vtype> vtype,
                              std::optional<core::Bound> lower, std::optional<core::Bound> upper) {
  NewVariable out;
  out.name = name;
  out.vtype = vtype.value_or(core::Vtype::Binary);
  // One given side is enough to make bounds, and the other stays nullopt. A lower bound of 0 with
  // no upper gives {0, nullopt}, while leaving out both gives no bounds at all.
  if (lower || upper) out.bounds = core::LazyBounds{lower, upper};
  return out;
}

// The core would store an inverted binary variable without the twin link that every
// evaluation needs; refused as the variable constructor refuses it.
bool refuse_inverted(core::Vtype vtype) {
  // True means creation may go on. False means the exception is already set, so the caller has to
  // return nullptr without further Python calls.
  if (vtype != core::Vtype::InvertedBinary) return true;
  error_to_exception(ZelkModelError(
      ErrorKind::UnsupportedOperation,
      "cannot create an inverted binary variable directly. Use the '.inv` method or the '~' "
      "operator."));
  return false;
}

// The sides, described for the stubs.
constexpr auto kLower =
    opt<BoundArg>("lower", "...")
        .about("the lower bound; None or left out: the type's default; PyUnbounded: none");
constexpr auto kUpper =
    opt<BoundArg>("upper", "...")
        .about("the upper bound; None or left out: the type's default; PyUnbounded: none");
constexpr auto kAddVariable =
    method<ModelHoldX>("add_variable", arg<Str>("name"), opt<OrNone<VtypeArg>>("vtype", "None"),
                       kLower, kUpper)
        .returns("PyVariable");
constexpr auto kAddVariableWithFallback =
    method<ModelHoldX>("add_variable_with_fallback", arg<Str>("name"),
                       opt<OrNone<VtypeArg>>("vtype", "None"), kLower, kUpper)
        .returns("PyVariable");
// One body serves both Python methods; the flag picks the core call at compile time, so defaults,
// bounds and the refusal of inverted variables cannot drift apart.
template <bool Fallback>
PyObject* model_add_variable(const PyModelContent& c, std::string_view name,
                             std::optional<core::Vtype> vtype, std::optional<core::Bound> lower,
                             std::optional<core::Bound> upper) {
  const NewVariable v = new_variable_args(name, vtype, lower, upper);
  // Decided before the write lock is taken, so a refused call leaves the model untouched.
  if (!refuse_inverted(v.vtype)) return nullptr;
  // The lambda bounds the life of the write lock: it is released on return, before the Python
  // variable or exception is made, so nothing set off by Python allocation runs under the model's
  // lock.
  Result<core::VarRef> var = [&] {
    auto model = c.model.write();
    if constexpr (Fallback) {
      return model->add_var_with_fallback(v.name, v.vtype, v.bounds, std::nullopt);
    } else {
      return model->add_var(v.name, v.vtype, v.bounds);
    }
  }();
  return var ? new_variable(std::move(*var)) : error_to_exception(var.error());
}

constexpr auto kGetVariable =
    method<ModelHold>("get_variable", arg<Str>("name")).returns("PyVariable");
PyObject* model_get_variable(const PyModelContent& c, std::string_view name) {
  // The read guard is a temporary that ends with this statement; the variable reference is already
  // held in the result when the Python object is made.
  Result<core::VarRef> var = c.model.read()->var(name);
  return var ? new_variable(std::move(*var)) : error_to_exception(var.error());
}

constexpr auto kVariables = method<ModelHold>("variables").returns("list[PyVariable]");
PyObject* model_variables(const PyModelContent& c) {
  // The whole vector is taken under one read lock, so the list shows a single state of the model;
  // variables added later do not appear in it.
  const Result<std::vector<core::VarRef>> vars = c.model.read()->vars();
  if (!vars) return error_to_exception(vars.error());
  return list_of(*vars, [](const core::VarRef& v) { return new_variable(v); });
}

constexpr auto kVtypes = method<ModelHold>("vtypes").returns("list[PyVtype]");
PyObject* model_vtypes(const PyModelContent& c) {
  const Result<std::vector<core::Vtype>> vtypes = c.model.read()->vtypes();
  if (!vtypes) return error_to_exception(vtypes.error());
  // Built from the copied vector after the lock is gone; each entry becomes a PyVtype through its
  // numeric enum value.
  return list_of(
      *vtypes, [](core::Vtype t) { return new_enum(EnumId::Vtype, static_cast<std::uint8_t>(t)); });
}

// ---- constraints and objective -----------------------------------------------------------

constexpr auto kAddConstraint =
    method<ModelHoldX>("add_constraint", arg<ConstraintArg>("constraint"),
                       opt<OrNone<Str>>("name", "None"))
        .returns("None");
PyObject* model_add_constraint(const PyModelContent& c, const ConstraintCell* constraint,
                               std::optional<std::string_view> name) {
  // Held to the end of the body, so no other thread can change the model between the check of the
  // variables and the insertion.
  auto model = c.model.write();
  // The constraint's own read lock lasts for this copy only; the model stores the copy, not the
  // caller's object.
  core::Constraint copy = *constraint->read();
  // Comes before the insertion so that a constraint with refused variables leaves the collection
  // as it was.
  if (Status st = model->check_variables(copy.lhs); !st) return none_or_error(st);
  // The name is copied into a string because the view only borrows the argument's text. The
  // insertion can fail too, and its status becomes the exception.
  return none_or_error(model->constraints.add_constraint(
      std::move(copy), name ? std::optional<std::string>(*name) : std::nullopt));
}

constexpr auto kSetObjective =
    method<ModelHoldX>("set_objective", arg<ExpressionCopyArg>("expression"),
                       opt<OrNone<SenseArg>>("sense", "None"))
        .returns("None");
PyObject* model_set_objective(const PyModelContent& c, core::Expression objective,
                              std::optional<core::Sense> sense) {
  auto model = c.model.write();
  // A failed check returns before anything is stored, so the old objective and the old sense both
  // stay.
  if (Status st = model->check_variables(objective); !st) return none_or_error(st);
  // A sense left out reaches the core as nullopt; no default is chosen here.
  model->set_objective(std::move(objective), sense);
  Py_RETURN_NONE;
}

constexpr auto kAddObjective =
    method<ModelHoldX>("add_objective", arg<ExpressionCopyArg>("expression")).returns("None");
PyObject* model_add_objective(const PyModelContent& c, core::Expression addend) {
  // The addend was copied during argument conversion, so adding a model's objective to itself
  // works: with objective 3x the addend is a separate 3x and the sum is 6x.
  return none_or_error(c.model.write()->objective.add_assign(std::move(addend)));
}

// ---- specs -------------------------------------------------------------------------------

constexpr auto kGetSpecs = method<ModelHold>("get_specs").returns("PyModelSpecs");
PyObject* model_get_specs(const PyModelContent& c) {
  const Result<core::Specs> specs = c.model.read()->specs();
  return specs ? new_model_specs(*specs) : error_to_exception(specs.error());
}

constexpr auto kSatisfies = method<ModelHold>("satisfies", arg<SpecsArg>("specs")).returns("bool");
PyObject* model_satisfies(const PyModelContent& c, const types::Specs* specs) {
  const Result<bool> ok = c.model.read()->satisfies(*specs);
  // Specs that are not met give False; an exception is raised only when the check itself fails.
  return ok ? PyBool_FromLong(*ok) : error_to_exception(ok.error());
}

// ---- evaluation ----------------------------------------------------------------------------

constexpr auto kEvaluate =
    method<ModelHold>("evaluate", arg<SolutionArg>("solution")).returns("PySolution");
PyObject* model_evaluate(const PyModelContent& c, const SolutionCell& solution) {
  // The model's lock first, then the solution's.
  Result<core::Solution> evaluated = [&] {
    const auto model = c.model.read();
    // The solution's guard lives until the call has returned, and both locks are released before
    // the new PySolution is made. The result is a solution of its own, stored in no existing cell.
    return model->evaluate_solution(*solution.read());
  }();
  if (!evaluated) return error_to_exception(evaluated.error());
  return new_solution(std::move(*evaluated));
}

constexpr auto kEvaluateSample =
    method<ModelHold>("evaluate_sample", arg<SampleArg>("sample")).returns("PyResultView");
PyObject* model_evaluate_sample(const PyModelContent& c, const RowRef* row) {
  // The row is copied out under the solution's lock, released before the model's.
  const core::Solution one = row->solution.read()->extract(row->row);
  Result<core::Solution> evaluated = c.model.read()->evaluate_solution(one);
  if (!evaluated) return error_to_exception(evaluated.error());
  // The extracted solution holds just the one sample, so its result is at row 0 whatever the
  // original row was: a view of row 3 is extracted, evaluated and returned as row 0. The new cell
  // keeps the result independent of the source solution.
  return new_result_view(SolutionCell::make(std::move(*evaluated)), 0);
}

constexpr auto kViolatedConstraints =
    method<ModelHold>("violated_constraints", arg<SampleArg>("sample"))
        .returns("PyConstraintCollection");
PyObject* model_violated_constraints(const PyModelContent& c, const RowRef* row) {
  // The solution's lock first, then the model's, both held.
  Result<core::ConstraintCollection> violated = [&] {
    // Must be declared before the view, which refers into the locked solution: locals are
    // destroyed in reverse order, so the guard outlasts the view.
    const auto solution = row->solution.read();
    const core::SampleView view(*solution, row->row);
    return c.model.read()->violated_constraints(view);
  }();
  if (!violated) return error_to_exception(violated.error());
  // Wraps the computed collection itself, unlike the `constraints` property, whose view shares the
  // model's cell.
  return new_collection(PyConstraintCollectionContent(std::move(*violated)));
}

// ---- substitution, copies, comparison ----------------------------------------------------

// `replacement`: an expression (tried first) or a variable.
using Replacement = std::variant<PyExprContent, core::VarRef>;

// Returns nullopt with an exception set when neither alternative fits; the error then reports the
// reason for each.
std::optional<Replacement> replacement_arg(PyObject* o) {
  if (is_expression(o)) {
    const SharedHold<PyExprContent> hold(o);
    // A failed hold does not return here: control falls through to the variable test and then to
    // the combined error. On success the content is taken out and the hold ends, while the
    // expression itself is copied later, in `model_substitute`.
    if (hold) return Replacement(*hold);
  }
  if (const core::VarRef* v = variable_ref(o)) return Replacement(*v);
  std::optional<Reason> expr_reason = expression_refusal(o, "Replacement::Expr");
  // Sets the error that the next call takes as the reason for the variable alternative, so the two
  // calls have to stay together and in this order.
  cast_error(o, "PyVariable");
  std::optional<Reason> var_reason = take_field_error("Replacement::Var");
  raise_union_error("Replacement", {"Expr", "Var"}, {&expr_reason, &var_reason});
  return std::nullopt;
}

constexpr auto kSubstitute =
    method<ModelHoldX>("substitute", arg<VarArg>("target"),
                       arg<Rewrapped<replacement_arg, "PyVariable | PyExpression">>("replacement"))
        .returns("None");
PyObject* model_substitute(const PyModelContent& c, const core::VarRef* target,
                           const Replacement& replacement) {
  // The replacement is copied, and its lock released, before the model's is taken.
  Result<core::Expression> with =
      std::holds_alternative<PyExprContent>(replacement)
          ? Result<core::Expression>(std::get<PyExprContent>(replacement).copy())
          : core::ops::vref::mul(std::get<core::VarRef>(replacement), 1.0);
  if (!with) return error_to_exception(with.error());
  return none_or_error(c.model.write()->substitute(*target, *with));
}

constexpr auto kDeepClone = method<ModelHold>("deep_clone").returns("PyModel");
PyObject* model_deep_clone(const PyModelContent& c) {
  // The clone is finished under the read lock and wrapped after it. Going through the
  // `core::Model` overload of `new_model` gives it a new cell and empty metadata, so stored Python
  // values are not carried over.
  core::Model copy = c.model.read()->deep_clone();
  return new_model(std::move(copy));
}

constexpr auto kEqualContents =
    method<ModelHold>("equal_contents", arg<ModelArg>("other")).returns("bool");
PyObject* model_equal_contents(const PyModelContent& c, const ModelHold& other) {
  // Both read locks are held during the comparison, so neither model can change halfway. Only the
  // core models are compared; the metadata stores play no part.
  auto a = c.model.read();
  auto b = other->model.read();
  return PyBool_FromLong(a->equal_contents(*b));
}

// Needs static storage, since Python keeps pointers to the entries for as long as the methods
// exist; the null entry ends the table.
PyMethodDef methods[] = {
    def<kAddVariable, model_add_variable<false>>(),
    def<kAddVariableWithFallback, model_add_variable<true>>(),
    def<kAddConstraint, model_add_constraint>(),
    def<kSetObjective, model_set_objective>(),
    def<kAddObjective, model_add_objective>(),
    def<kGetVariable, model_get_variable>(),
    def<kVariables, model_variables>(),
    def<kVtypes, model_vtypes>(),
    def<kGetSpecs, model_get_specs>(),
    def<kSatisfies, model_satisfies>(),
    def<kEvaluate, model_evaluate>(),
    def<kEvaluateSample, model_evaluate_sample>(),
    def<kViolatedConstraints, model_violated_constraints>(),
    def<kSubstitute, model_substitute>(),
    def<kDeepClone, model_deep_clone>(),
    def<kEqualContents, model_equal_contents>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Called through `kBlocks` in model.cpp, which adds these methods to those listed in the type's
// own slots.
MethodBlock model_operations_block() { return {methods, nullptr}; }

}  // namespace zelkmodel::python
