// The methods and properties of PyExpression: queries, equalities, evaluation, substitution.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/numpy_bridge.hpp"
#include "binding/py_ref.hpp"
#include "binding/sequence.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "sol/sample/view.hpp"
#include "sol/solution.hpp"
#include "sol/utils.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/core/direct_sample.hpp"

namespace zelkmodel::python {
namespace {

using ExprHold = SharedHold<PyExprContent>;

// ---- results -----------------------------------------------------------------------------

PyObject* variable_in(const core::ArcEnv& env, core::VarId id) {
  // The listings below carry bare ids out of the content's lock. An id only names a variable
  // together with its environment, so each listing copies the environment in the same read and
  // pairs the two here.
  return new_variable(core::VarRef(env, id));
}

// ---- arguments ---------------------------------------------------------------------------

// A PyVariable argument, or nullptr with "argument '{param}': ..." set.
// Elements of sequence arguments; `sequence_arg` names the parameter.
std::optional<core::VarRef> var_item(PyObject* o) {
  // The VarRef is copied out of the Python object, so the collected vector does not depend on the
  // sequence or its elements staying alive.
  if (const core::VarRef* v = variable_ref(o)) return *v;
  cast_error(o, "PyVariable");
  return std::nullopt;
}

// Like `var_item`, but keeps the id alone, which is all the coefficient lookup in
// `get_higher_order` takes.
std::optional<core::VarId> var_id_item(PyObject* o) {
  if (const core::VarRef* v = variable_ref(o)) return v->id();
  cast_error(o, "PyVariable");
  return std::nullopt;
}

// A further handle to the content of a PyExpression, taken under a short shared hold.
using ExprArg = HeldArg<PyExprContent, expression_type, "PyExpression", copy_value<PyExprContent>>;

// ---- sample dicts ------------------------------------------------------------------------

// The argument of `evaluate_sample`: one row of a solution (a PySampleView, sharing the
// solution), tried first, else a dict, whose variable keys are named only when the body runs.
using SampleIn = std::variant<RowRef, SampleDict>;

// The values by name, later entries naming the same variable replacing earlier ones; fails
// with VariableNotExisting for a variable key that was removed from its environment.
Result<core::DirectSample> by_name(const SampleDict& values) {
  core::DirectSample sample;
  for (const SampleDict::Entry& e : values.entries()) {
    // Keys become names here, when the body runs, and not during argument conversion. The first
    // key that has no name ends the call with its error, and the partly filled sample is dropped.
    Result<std::string> name = key_name(e.key);
    if (!name) return std::unexpected(std::move(name.error()));
    sample.insert(std::move(*name), e.value);
  }
  return sample;
}

// The variants in order, `Sample` then `Dict`; when none converts, the report names
// `SampleIn` and why each failed. The reasons are built only then: the dict's is the pending
// exception, so it is taken first.
std::optional<SampleIn> sample_in(PyObject* o) {
  if (const RowRef* row = sample_view_ref(o)) return SampleIn(*row);
  // A failed conversion leaves its exception pending. It must be taken before `cast_error` sets
  // the next one, or the dict's reason would be lost.
  std::optional<SampleDict> dict = SampleDict::from_python(o);
  if (dict) return SampleIn(std::move(*dict));
  std::optional<Reason> dict_reason = take_field_error("SampleIn::Dict");
  cast_error(o, "PySampleView");
  std::optional<Reason> sample_reason = take_field_error("SampleIn::Sample");
  // The reasons are listed in the order of the variant names, Sample then Dict, although they were
  // collected the other way round. Swapping either list alone would attach each reason to the
  // wrong variant.
  raise_union_error("SampleIn", {"Sample", "Dict"}, {&sample_reason, &dict_reason});
  return std::nullopt;
}

// ---- replacement -------------------------------------------------------------------------

// The replacement of `substitute`: a variable, else an expression content (shared, copied
// only when the body runs).
using Replacement = std::variant<core::VarRef, PyExprContent>;

// Tries the variable first and then the expression. Neither success path sets an exception; the
// reasons are built only once both variants have failed.
std::optional<Replacement> replacement_arg(PyObject* o) {
  if (const core::VarRef* v = variable_ref(o)) return Replacement(*v);
  if (is_expression(o)) {
    // The hold lasts only for this block: the content handle is copied into the result, and the
    // hold ends before the body of `substitute` runs. If an in-place operator holds the object
    // exclusively, the hold is false and control falls through to the union error, where
    // `expression_refusal` gives that cause.
    const ExprHold hold(o);
    if (hold) return Replacement(*hold);
  }
  cast_error(o, "PyVariable");
  std::optional<Reason> var_reason = take_field_error("Replacement::Var");
  std::optional<Reason> expr_reason = expression_refusal(o, "Replacement::Expr");
  raise_union_error("Replacement", {"Var", "Expr"}, {&var_reason, &expr_reason});
  return std::nullopt;
}

// The replacement as an expression; an expression is copied under its own read lock, which
// is released before the receiver's is taken, so an expression may replace inside itself.
Result<core::Expression> replacement_expression(const Replacement& r) {
  // A variable is wrapped as a new expression, so `substitute` has a single kind of replacement to
  // work with.
  if (const core::VarRef* v = std::get_if<core::VarRef>(&r)) return core::Expression::from_var(*v);
  return std::get<PyExprContent>(r).copy();
}

// ---- offset, coefficients, structure -----------------------------------------------------

constexpr auto kGetOffset = method<ExprHold>("get_offset").returns("float");
// The lambda returns a plain double, so the Python float is created after the read has ended. The
// other scalar getters follow the same pattern: compute under the lock, convert outside it.
PyObject* expression_get_offset(const PyExprContent& c) {
  return PyFloat_FromDouble(c.read([](const core::Expression& e) { return e.offset(); }));
}

constexpr auto kGetLinear = method<ExprHold>("get_linear", arg<VarArg>("var")).returns("float");
PyObject* expression_get_linear(const PyExprContent& c, const core::VarRef* var) {
  const core::VarId id = var->id();
  return PyFloat_FromDouble(c.read([id](const core::Expression& e) { return e.linear(id); }));
}

constexpr auto kGetQuadratic =
    method<ExprHold>("get_quadratic", arg<VarArg>("u"), arg<VarArg>("v")).returns("float");
PyObject* expression_get_quadratic(const PyExprContent& c, const core::VarRef* u,
                                   const core::VarRef* v) {
  // The ids are taken out before the read, so the lambda captures two small values and touches no
  // argument object under the lock. They are passed on in the caller's order.
  const core::VarId i = u->id();
  const core::VarId j = v->id();
  return PyFloat_FromDouble(
      c.read([i, j](const core::Expression& e) { return e.quadratic(i, j); }));
}

constexpr auto kGetHigherOrder =
    method<ExprHold>("get_higher_order", arg<SequenceOf<var_id_item, "PyVariable">>("vars"))
        .returns("float");
// The ids go to the core exactly as given: nothing here sorts them, drops duplicates or checks how
// many there are, so an empty list reaches `higher_order` too.
PyObject* expression_get_higher_order(const PyExprContent& c, const std::vector<core::VarId>& ids) {
  return PyFloat_FromDouble(c.read([&](const core::Expression& e) { return e.higher_order(ids); }));
}

constexpr auto kDegree = method<ExprHold>("degree").returns("int");
PyObject* expression_degree(const PyExprContent& c) {
  return PyLong_FromSize_t(c.read([](const core::Expression& e) { return e.degree(); }));
}

constexpr auto kIsConstant = method<ExprHold>("is_constant").returns("bool");
constexpr auto kHasQuadratic = method<ExprHold>("has_quadratic").returns("bool");
constexpr auto kHasHigherOrder = method<ExprHold>("has_higher_order").returns("bool");
// One body serves the three yes/no queries. The core predicate is a template argument, so each
// entry in the method table gets its own function with nothing to look up at run time.
template <bool (core::Expression::*Test)() const>
PyObject* expression_test(const PyExprContent& c) {
  return PyBool_FromLong(c.read([](const core::Expression& e) { return (e.*Test)(); }));
}

// ---- variables and term listings ---------------------------------------------------------

// The listings read under the content's lock and build their Python results after it.

constexpr auto kVariables = method<ExprHold>("variables").returns("list[PyVariable]");
PyObject* expression_variables(const PyExprContent& c) {
  // The VarRefs are copied into a vector that outlives the read; iterating over `e.vars()` after
  // the lock is released could meet a changed expression.
  const std::vector<core::VarRef> vars = c.read([](const core::Expression& e) {
    std::vector<core::VarRef> out;
    for (const core::VarRef& v : e.vars()) out.push_back(v);
    return out;
  });
  return list_of(vars, [](const core::VarRef& v) { return new_variable(v); });
}

constexpr auto kLinearItems =
    method<ExprHold>("linear_items").returns("list[tuple[PyVariable, float]]");
PyObject* expression_linear_items(const PyExprContent& c) {
  auto [env, terms] = c.read([](const core::Expression& e) {
    // This span points into the expression's own storage and is valid only under the lock, so the
    // terms are copied into a vector before the lambda returns. `std::pair` deduces value types,
    // which means the environment leaves as a copy as well and not as a reference.
    const std::span<const core::OneVarTerm> stored = e.linear_part().biases().terms();
    return std::pair(e.env(), std::vector<core::OneVarTerm>(stored.begin(), stored.end()));
  });
  return list_of(terms, [&env](const core::OneVarTerm& t) {
    return tuple_of({variable_in(env, t.idx), PyFloat_FromDouble(t.bias)});
  });
}

// One quadratic term flattened out of the adjacency structure, so that it can be used once the
// lock is gone.
struct QuadEntry {
  core::VarId row;
  core::VarId col;
  double bias;
};

constexpr auto kQuadraticItems =
    method<ExprHold>("quadratic_items").returns("list[tuple[PyVariable, PyVariable, float]]");
PyObject* expression_quadratic_items(const PyExprContent& c) {
  auto [env, entries] = c.read([](const core::Expression& e) {
    std::vector<QuadEntry> out;
    // An expression may have no quadratic part at all; `out` then stays empty and the caller gets
    // an empty list.
    if (const auto& q = e.quadratic_part()) {
      out.reserve(q->num_terms());
      // Each row holds one variable and its neighbours, and every neighbour becomes one entry with
      // the row's variable first. A row for id 0 with neighbours (1, 2.5) and (3, -1.0) gives (0,
      // 1, 2.5) and (0, 3, -1.0).
      for (const core::TwoVarTerm& row : q->adj()) {
        for (const core::OneVarTerm& t : row.neighborhood) {
          out.push_back({row.idx, t.idx, t.bias});
        }
      }
    }
    return std::pair(e.env(), std::move(out));
  });
  return list_of(entries, [&env](const QuadEntry& q) {
    return tuple_of({variable_in(env, q.row), variable_in(env, q.col), PyFloat_FromDouble(q.bias)});
  });
}

// Owns its ids, because the entries of the core walk are read only while the lock is held.
struct HigherEntry {
  std::vector<core::VarId> ids;
  double bias;
};

constexpr auto kHigherOrderItems =
    method<ExprHold>("higher_order_items").returns("list[tuple[list[PyVariable], float]]");
PyObject* expression_higher_order_items(const PyExprContent& c) {
  auto [env, entries] = c.read([](const core::Expression& e) {
    std::vector<HigherEntry> out;
    // As with the quadratic part, an absent higher-order part yields an empty list and no error.
    if (const auto& h = e.higher_order_part()) {
      out.reserve(h->size());
      for (const core::HigherOrder::Entry entry : h->iter_contrib()) {
        out.push_back({{entry.ids.begin(), entry.ids.end()}, entry.bias});
      }
    }
    return std::pair(e.env(), std::move(out));
  });
  return list_of(entries, [&env](const HigherEntry& h) {
    PyObject* vars = list_of(h.ids, [&env](core::VarId id) { return variable_in(env, id); });
    return tuple_of({vars, PyFloat_FromDouble(h.bias)});
  });
}

// ---- copies, equalities ------------------------------------------------------------------

constexpr auto kDeepCloneMany =
    static_method("deep_clone_many", arg<SequenceOf<ExprArg::item, "PyExpression">>("exprs"))
        .returns("list[PyExpression]");
// Works in three steps: copy every content, clone all the copies in one core call, then wrap the
// clones in a list. An expression given twice is copied twice and fills two places in the result.
PyObject* expression_deep_clone_many(const std::vector<PyExprContent>& contents) {
  // One content at a time: each copy under its own read lock.
  std::vector<core::Expression> copies;
  copies.reserve(contents.size());
  for (const PyExprContent& c : contents) copies.push_back(c.copy());
  std::vector<const core::Expression*> refs;
  refs.reserve(copies.size());
  // Pointers are taken only once `copies` is complete. Adding to the vector afterwards could move
  // its elements and leave these pointers dangling.
  for (const core::Expression& e : copies) refs.push_back(&e);
  Result<std::vector<core::Expression>> clones = core::Expression::deep_clone_many(refs);
  if (!clones) return error_to_exception(clones.error());
  std::vector<core::Expression>& out = *clones;
  // The list starts with null slots. If a later `new_expression` fails, the PyRef releases the
  // partly filled list along with the items already in it, which CPython allows for null slots.
  PyRef list = PyRef::steal(PyList_New(std::ssize(out)));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < out.size(); ++i) {
    PyObject* o = new_expression(std::move(out[i]));
    if (o == nullptr) return nullptr;
    // PyList_SET_ITEM takes over the reference to `o`, so it must not be released here as well.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), o);
  }
  return list.release();
}

// `is_equal` and `equal_contents`: `other` is held shared for the whole call.
using HeldExprArg = HeldArg<PyExprContent, expression_type, "PyExpression">;
constexpr auto kIsEqual = method<ExprHold>("is_equal", arg<HeldExprArg>("other")).returns("bool");
constexpr auto kEqualContents =
    method<ExprHold>("equal_contents", arg<HeldExprArg>("other")).returns("bool");
// Shared by `is_equal` and `equal_contents`; the member function given as the template argument
// decides which comparison runs. `other` is compared in place, without copying its content.
template <bool (PyExprContent::*Equal)(const PyExprContent&) const>
PyObject* expression_equality(const PyExprContent& c, const ExprHold& other) {
  return PyBool_FromLong((c.*Equal)(*other));
}

// ---- evaluation, substitution, separation ------------------------------------------------

constexpr auto kEvaluateSample =
    method<ExprHold>("evaluate_sample",
                     arg<Rewrapped<sample_in, "PySampleView | _Sample">>("sample"))
        .returns("float");
PyObject* expression_evaluate_sample(const PyExprContent& c, const SampleIn& sample) {
  if (const RowRef* row = std::get_if<RowRef>(&sample)) {
    // The solution's lock first, then the content's.
    const auto solution = row->solution.read();
    // The view is built over the locked solution, so `solution` has to stay in scope until the
    // evaluation is done.
    const core::SampleView view(*solution, row->row);
    const Result<double> value =
        c.read([&](const core::Expression& e) { return e.evaluate_sample(view); });
    return value ? PyFloat_FromDouble(*value) : error_to_exception(value.error());
  }
  // The dict is turned into named values before the content is read, so a failing key is reported
  // without taking the content's lock.
  const Result<core::DirectSample> named = by_name(std::get<SampleDict>(sample));
  if (!named) return error_to_exception(named.error());
  const Result<double> value =
      c.read([&](const core::Expression& e) { return e.evaluate_sample(*named); });
  if (!value) return error_to_exception(value.error());
  return PyFloat_FromDouble(*value);
}

// The values on every row of the solution, as a new float64 array.
constexpr auto kEvaluate = method<ExprHold>("evaluate", arg<SolutionArg>("sol"))
                               .returns("numpy.typing.NDArray[numpy.float64]");
PyObject* expression_evaluate(const PyExprContent& c, const SolutionCell& solution) {
  // The content's lock first, then the solution's.
  const Result<std::vector<double>> values = c.read([&](const core::Expression& e) {
    const auto locked = solution.read();
    return e.evaluate_samples(locked->samples());
  });
  // The values are already in a vector of their own here, so the NumPy array is allocated after
  // the reads.
  if (!values) return error_to_exception(values.error());
  return numpy::new_array(std::span<const double>(*values));
}

constexpr auto kSubstitute =
    method<ExprHold>("substitute", arg<VarArg>("target"),
                     arg<Rewrapped<replacement_arg, "PyVariable | PyExpression">>("replacement"))
        .returns("PyExpression");
PyObject* expression_substitute(const PyExprContent& c, const core::VarRef* target,
                                const Replacement& replacement) {
  // The replacement is a finished copy before the receiver is touched. Replacing a variable of `e`
  // by `e` itself therefore uses the value `e` had at this point.
  const Result<core::Expression> with = replacement_expression(replacement);
  if (!with) return error_to_exception(with.error());
  return new_expression(c.substitute(*target, *with));
}

// Elements are converted with `var_item` and not `var_id_item`, since the core's `separate` takes
// full VarRefs.
constexpr auto kSeparate =
    method<ExprHold>("separate", arg<SequenceOf<var_item, "PyVariable">>("variables"))
        .returns("tuple[PyExpression, PyExpression]");
PyObject* expression_separate(const PyExprContent& c, const std::vector<core::VarRef>& vars) {
  Result<std::pair<core::Expression, core::Expression>> parts =
      c.read([&](const core::Expression& e) { return e.separate(vars); });
  if (!parts) return error_to_exception(parts.error());
  // The tuple keeps the order of the core's pair, and each part is moved into a standalone content
  // of its own.
  return tuple_of(
      {new_expression(std::move(parts->first)), new_expression(std::move(parts->second))});
}

// ---- properties --------------------------------------------------------------------------

constexpr auto kEnvironment = property<ExprHold>("environment").returns("PyEnvironment");
// Asks the content directly for its environment, without a lambda passed to `read` as
// `num_variables` does.
PyObject* expression_environment(const PyExprContent& c) { return new_environment(c.env()); }

constexpr auto kNumVariables = property<ExprHold>("num_variables").returns("int");
PyObject* expression_num_variables(const PyExprContent& c) {
  return PyLong_FromSize_t(c.read([](const core::Expression& e) { return e.num_vars(); }));
}

// ---- the block ---------------------------------------------------------------------------

PyMethodDef methods[] = {
    def<kDeepCloneMany, expression_deep_clone_many>(),
    def<kGetOffset, expression_get_offset>(),
    def<kGetLinear, expression_get_linear>(),
    def<kGetQuadratic, expression_get_quadratic>(),
    def<kGetHigherOrder, expression_get_higher_order>(),
    def<kVariables, expression_variables>(),
    def<kDegree, expression_degree>(),
    def<kLinearItems, expression_linear_items>(),
    def<kQuadraticItems, expression_quadratic_items>(),
    def<kHigherOrderItems, expression_higher_order_items>(),
    def<kIsConstant, expression_test<&core::Expression::is_constant>>(),
    def<kHasQuadratic, expression_test<&core::Expression::has_quadratic>>(),
    def<kHasHigherOrder, expression_test<&core::Expression::has_higher_order>>(),
    def<kIsEqual, expression_equality<&PyExprContent::eq>>(),
    def<kEqualContents, expression_equality<&PyExprContent::equal_contents>>(),
    def<kEvaluate, expression_evaluate>(),
    def<kEvaluateSample, expression_evaluate_sample>(),
    def<kSubstitute, expression_substitute>(),
    def<kSeparate, expression_separate>(),
    {nullptr, nullptr, 0, nullptr},
};

// The interpreter walks this table until it meets an entry with a null name, so new properties go
// above the last row. The method table ends in the same way.
PyGetSetDef getset[] = {
    prop<kEnvironment, expression_environment>(),
    prop<kNumVariables, expression_num_variables>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Both tables have static storage. This matters because the descriptors CPython creates from them
// keep pointing at the entries for as long as the type exists.
MethodBlock expression_query_block() { return {methods, getset}; }

}  // namespace zelkmodel::python
