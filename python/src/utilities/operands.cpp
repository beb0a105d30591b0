#include "utilities/operands.hpp"

#include <string>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "expression/expression.hpp"
#include "variable/variable.hpp"

namespace zelkmodel::python {
namespace {

const PyExprContent* expr_variant(PyObject* o) {
  if (!is_expression(o)) return nullptr;
  // A short shared hold: refused while an in-place operator changes the object.
  const HeldValue<PyExprContent>* h = as_held<PyExprContent>(o);
  return h->hold.held_exclusively() ? nullptr : &h->value;
}

// The float conversion; exact floats and ints skip the generic protocol.
std::optional<double> num_variant(PyObject* o) {
  double v;
  if (PyFloat_CheckExact(o)) {
    v = PyFloat_AS_DOUBLE(o);
  } else if (PyLong_CheckExact(o)) {
    v = PyLong_AsDouble(o);
  } else {
    v = double_of(o);
  }
  if (v == -1.0 && PyErr_Occurred()) return std::nullopt;
  return v;
}

// The variants in order; nullopt with the number's failure pending.
std::optional<OpsOther> read_variants(PyObject* o) {
  if (const PyExprContent* e = expr_variant(o)) return OpsOther{e, o};
  if (const core::VarRef* v = variable_ref(o)) return OpsOther{v, o};
  if (std::optional<double> n = num_variant(o)) return OpsOther{*n, o};
  return std::nullopt;
}

std::optional<OtherOrTuple> tuple_variant(PyObject* o) {
  if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != 2) return std::nullopt;
  std::optional<OpsOther> value = try_ops_other(PyTuple_GET_ITEM(o, 0));
  PyObject* name = PyTuple_GET_ITEM(o, 1);
  if (!value || !PyUnicode_Check(name)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return OtherOrTuple{*value, std::string_view(data, static_cast<std::size_t>(size))};
}

// The integer conversion (`index_of`), then the sign check. Beyond the signed 64-bit range
// the value is read as unsigned when `whole_word`; otherwise, and for every value below that
// range, the interpreter's OverflowError stands.
std::optional<std::uint64_t> non_negative(PyObject* o, bool whole_word) {
  PyRef index = PyRef::steal(index_of(o));
  if (!index) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  if (overflow > 0 && whole_word) {
    const unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::uint64_t>(u);
  }
  if (overflow != 0) {
    (void)PyLong_AsLongLong(index.get());  // sets the conversion's OverflowError
    return std::nullopt;
  }
  if (v < 0) {
    raise(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(v));
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<OpsOther> try_ops_other(PyObject* o) {
  std::optional<OpsOther> r = read_variants(o);
  if (!r) clear_unless_fatal();
  return r;
}

std::optional<OpsOther> ops_other(PyObject* o) {
  if (std::optional<OpsOther> r = read_variants(o)) return r;
  // The number's failure, pending, is its variant's reason: a hook of the caller's that raised
  // it runs once.
  std::optional<Reason> num_reason = take_field_error("OpsOther::Num");
  if (!num_reason) return std::nullopt;
  std::optional<Reason> expr_reason = expression_refusal(o, "OpsOther::Expr");
  cast_error(o, "PyVariable");
  std::optional<Reason> var_reason = take_field_error("OpsOther::Var");
  raise_union_error("OpsOther", {"Expr", "Var", "Num"}, {&expr_reason, &var_reason, &num_reason});
  return std::nullopt;
}

std::optional<OtherOrTuple> try_other_or_tuple(PyObject* o) {
  if (std::optional<OpsOther> v = try_ops_other(o)) return OtherOrTuple{*v, std::nullopt};
  return tuple_variant(o);
}

std::optional<core::Comparator> comparator_of(int op) {
  switch (op) {
    case Py_EQ:
      return core::Comparator::Eq;
    case Py_LE:
      return core::Comparator::Le;
    case Py_GE:
      return core::Comparator::Ge;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint64_t> py_usize(PyObject* o) { return non_negative(o, false); }

std::optional<std::uint64_t> py_usize_word(PyObject* o) { return non_negative(o, true); }

std::optional<std::int64_t> try_i64(PyObject* o) {
  PyRef index = PyRef::steal(index_of(o));
  if (index) {
    const long long v = PyLong_AsLongLong(index.get());
    if (!(v == -1 && PyErr_Occurred())) return v;
  }
  clear_unless_fatal();
  return std::nullopt;
}

}  // namespace zelkmodel::python
