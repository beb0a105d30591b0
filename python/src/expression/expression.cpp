// The class PyExpression: construction, the operator protocol and the text.
#include "expression/expression.hpp"

#include <array>
#include <string>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_to_py.hpp"
#include "constraint/constr/constraint.hpp"
#include "environment/environment.hpp"
#include "utilities/operands.hpp"

namespace zelkmodel::python {
namespace {

using ExprHold = SharedHold<PyExprContent>;
using ExprHoldX = ExclusiveHold<PyExprContent>;

PyObject* raise_status(const Status& s) { return error_to_exception(s.error()); }

// ---- construction ------------------------------------------------------------------------

// An empty expression in `env`, or in the active environment when `env` is absent or None.
PyObject* empty_in(std::optional<const core::ArcEnv*> env, double offset) {
  std::optional<core::ArcEnv> handle = env_or_active(env ? *env : nullptr);
  if (!handle) return nullptr;
  core::Expression e(std::move(*handle));
  e.add_assign(offset);  // 0.0 + val: -0.0 becomes 0.0
  return new_expression(std::move(e));
}

constexpr auto kNew = constructor("PyExpression", opt<OrNone<EnvArg>>("env", "None"));
PyObject* expression_new(PyTypeObject*, std::optional<const core::ArcEnv*> env) {
  return empty_in(env, 0.0);
}

constexpr auto kConst = static_method("const", arg<F64>("val"), opt<OrNone<EnvArg>>("env", "None"))
                            .returns("PyExpression");
PyObject* expression_const(double val, std::optional<const core::ArcEnv*> env) {
  return empty_in(env, val);
}

// ---- arithmetic --------------------------------------------------------------------------

// One step of a two-operand slot with `recv` as the receiver: NotImplemented when `recv` is
// no expression, its hold is refused or `operand` does not convert (hence no slot entry,
// whose refusal raises).
template <class Body>
PyObject* arith_step(PyObject* recv, PyObject* operand, Body&& body) {
  if (!is_expression(recv)) return not_implemented();
  return guarded([&]() -> PyObject* {
    ExprHold hold(recv);
    if (!hold) return not_implemented();
    const std::optional<OpsOther> rhs = try_ops_other(operand);
    if (!rhs) return not_implemented();
    return body(*hold, *rhs);
  });
}

template <class Forward, class Reflected>
PyObject* binary_slot(PyObject* a, PyObject* b, Forward&& forward, Reflected&& reflected) {
  return forward_then_reflected(
      a, b, [&](PyObject* r, PyObject* o) { return arith_step(r, o, forward); },
      [&](PyObject* r, PyObject* o) { return arith_step(r, o, reflected); });
}

template <Arith Op>
PyObject* plain_body(const PyExprContent& e, const OpsOther& rhs) {
  return new_expression(e.apply(Op, rhs.value));
}

PyObject* expression_add(PyObject* a, PyObject* b) {
  return binary_slot(a, b, plain_body<Arith::Add>, plain_body<Arith::Add>);
}

// y - x as -x + y.
PyObject* rsub_body(const PyExprContent& e, const OpsOther& lhs) {
  core::Expression negated = e.neg();
  if (Status s = apply_to(negated, Arith::Add, lhs.value); !s) return raise_status(s);
  return new_expression(std::move(negated));
}

PyObject* expression_subtract(PyObject* a, PyObject* b) {
  return binary_slot(a, b, plain_body<Arith::Sub>, rsub_body);
}

PyObject* expression_multiply(PyObject* a, PyObject* b) {
  return binary_slot(a, b, plain_body<Arith::Mul>, plain_body<Arith::Mul>);
}

// `x op= y`: the receiver held exclusively, so `x += x` finds its operand unreadable and
// answers NotImplemented; the interpreter then evaluates `x + x`.
template <Arith Op>
PyObject* inplace_slot(PyObject* recv, PyObject* operand) {
  if (!is_expression(recv)) return not_implemented();
  return guarded([&]() -> PyObject* {
    ExprHoldX hold(recv);
    if (!hold) return not_implemented();
    const std::optional<OpsOther> rhs = try_ops_other(operand);
    if (!rhs) return not_implemented();
    if (Status s = hold->apply_assign(Op, rhs->value); !s) return raise_status(s);
    return Py_NewRef(recv);
  });
}

// ---- power -------------------------------------------------------------------------------

// Both power slots: the receiver held exclusively, the exponent and a modulo other than None
// as 64-bit integers (anything else: NotImplemented), then the modulo and sign checks.
template <class Body>
PyObject* power_slot(PyObject* recv, PyObject* exponent, PyObject* modulo, Body&& body) {
  if (!is_expression(recv)) return not_implemented();
  return guarded([&]() -> PyObject* {
    ExprHoldX hold(recv);
    if (!hold) return not_implemented();
    const std::optional<std::int64_t> n = try_i64(exponent);
    if (!n) return not_implemented();
    const bool has_modulo = modulo != nullptr && modulo != Py_None;
    if (has_modulo && !try_i64(modulo)) return not_implemented();
    if (has_modulo) return raise(Exc::ZelkModel, "the 'modulo' parameter is not supported.");
    if (*n < 0) {
      return raise(PyExc_ValueError, "Expected a non-negative number, received: " +
                                         std::to_string(static_cast<long long>(*n)));
    }
    return body(*hold, static_cast<std::uint64_t>(*n));
  });
}

PyObject* expression_power(PyObject* recv, PyObject* exponent, PyObject* modulo) {
  return power_slot(recv, exponent, modulo, [](const PyExprContent& e, std::uint64_t n) {
    return new_expression(e.pow(n));
  });
}

PyObject* expression_inplace_power(PyObject* recv, PyObject* exponent, PyObject* modulo) {
  return power_slot(recv, exponent, modulo,
                    [recv](const PyExprContent& e, std::uint64_t n) -> PyObject* {
                      if (Status s = e.pow_assign(n); !s) return raise_status(s);
                      return Py_NewRef(recv);
                    });
}

PyObject* expression_negative(const PyExprContent& e) { return new_expression(e.neg()); }

// ---- comparisons -------------------------------------------------------------------------

PyObject* expression_richcompare(PyObject* recv, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(recv, other);
  const std::optional<core::Comparator> cmp = comparator_of(op);
  if (!cmp || !is_expression(recv)) return not_implemented();
  return guarded([&]() -> PyObject* {
    ExprHold hold(recv);
    if (!hold) return not_implemented();
    const std::optional<OtherOrTuple> rhs = try_other_or_tuple(other);
    if (!rhs) return not_implemented();
    return make_constraint(OpsOther{&*hold, recv}, rhs->value, *cmp, rhs->name);
  });
}

// ---- text --------------------------------------------------------------------------------

PyObject* expression_str(const PyExprContent& e) { return result_to_py(e.str(), py_text); }

// ---- allocation --------------------------------------------------------------------------

// Released objects kept for reuse: building a model makes and drops expressions by the
// million, and a reused block skips the allocator and the clearing of a fresh one. Only code
// holding the interpreter lock allocates and frees them.
constexpr std::size_t kMaxFree = 256;
std::array<void*, kMaxFree> free_objects;
std::size_t num_free = 0;

PyObject* expression_alloc(PyTypeObject* type, Py_ssize_t) {
  if (num_free == 0) return PyType_GenericAlloc(type, 0);
  PyObject* o = static_cast<PyObject*>(free_objects[--num_free]);
  return PyObject_Init(o, type);
}

void expression_free(void* o) {
  if (num_free < kMaxFree) {
    free_objects[num_free++] = o;
  } else {
    PyObject_Free(o);
  }
}

// ---- the class ---------------------------------------------------------------------------

PyMethodDef expression_methods[] = {
    def<kConst, expression_const>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot expression_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, expression_new>(),
    slot(Py_tp_dealloc, held_dealloc<PyExprContent>),
    slot(Py_tp_alloc, expression_alloc),
    slot(Py_tp_free, expression_free),
    slot(Py_tp_str, slot_entry<ExprHold, expression_str>),
    // Equality builds constraints, so expressions are unhashable.
    slot(Py_tp_hash, PyObject_HashNotImplemented),
    slot(Py_tp_richcompare, expression_richcompare),
    slot(Py_nb_add, expression_add),
    slot(Py_nb_subtract, expression_subtract),
    slot(Py_nb_multiply, expression_multiply),
    slot(Py_nb_power, expression_power),
    slot(Py_nb_negative, slot_entry<ExprHold, expression_negative>),
    slot(Py_nb_inplace_add, inplace_slot<Arith::Add>),
    slot(Py_nb_inplace_subtract, inplace_slot<Arith::Sub>),
    slot(Py_nb_inplace_multiply, inplace_slot<Arith::Mul>),
    slot(Py_nb_inplace_power, expression_inplace_power),
    {Py_tp_methods, expression_methods},
    {0, nullptr},
};

PyType_Spec expression_spec = {
    .name = "builtins.PyExpression",
    .basicsize = sizeof(Held<PyExprContent>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = expression_slots,
};

constexpr std::array<BlockFn, 3> kBlocks = {expression_query_block, expression_items_block,
                                            expression_encoding_block};
TypeCell expression_cell{&expression_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* expression_type() { return expression_cell.get(); }

bool is_expression(PyObject* o) {
  PyTypeObject* type = expression_type();
  return type != nullptr && Py_TYPE(o) == type;
}

std::optional<Reason> expression_refusal(PyObject* o, const char* field) {
  if (is_expression(o)) {
    raise(PyExc_RuntimeError, kHeldExclusively);
  } else {
    cast_error(o, "PyExpression");
  }
  return take_field_error(field);
}

PyObject* new_expression(PyExprContent content) {
  return new_held<PyExprContent>(expression_type(), std::move(content));
}

namespace {

// The expression is moved once, into its new cell: a temporary from an operator is made by
// the million.
PyObject* new_standalone(core::Expression&& e) {
  return new_expression(PyExprContent(ExprCell::make(std::move(e))));
}

}  // namespace

PyObject* new_expression(core::Expression e) { return new_standalone(std::move(e)); }

PyObject* new_expression(Result<core::Expression> e) {
  if (!e) return error_to_exception(e.error());
  return new_standalone(std::move(*e));
}

}  // namespace zelkmodel::python
