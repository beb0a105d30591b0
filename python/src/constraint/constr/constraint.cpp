#include "constraint/constr/constraint.hpp"

#include <string>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "expression/expression.hpp"
#include "types/enums.hpp"
#include "zelkmodel/core/ops/expr.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/io/constraint_text.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::python {
namespace {

const ConstraintCell& cell_of(PyObject* self) { return unbox<ConstraintCell>(self); }

// 1·v in v's environment (v must exist).
Result<core::Expression> one_times(const core::VarRef& v) {
  return core::ops::expr::add(core::Expression(v.env()), v);
}

// The left side of `lhs - rhs` for two operands that are not both numbers.
Result<core::Expression> difference(const OpsOther& lhs, const OpsOther& rhs) {
  if (const PyExprContent* a = lhs.expr()) {
    core::Expression left = a->copy();
    if (Status s = apply_to(left, Arith::Sub, rhs.value); !s) {
      return std::unexpected(std::move(s.error()));
    }
    return left;
  }
  const core::VarRef& u = *lhs.var();
  if (const PyExprContent* b = rhs.expr()) return sub(u, *b);
  return core::ops::vref::sub(u, *rhs.var());
}

}  // namespace

PyObject* make_constraint(const OpsOther& lhs, const OpsOther& rhs, core::Comparator cmp,
                          std::optional<std::string_view> name) {
  const double* a = std::get_if<double>(&lhs.value);
  const double* b = std::get_if<double>(&rhs.value);
  Result<core::Expression> left = std::unexpected(ZelkModelError(ErrorKind::Internal, ""));
  double right = 0.0;
  if (a != nullptr && b != nullptr) {
    return raise(Exc::ZelkModel, "cannot create a constraint from two numerical values.");
  }
  if (b != nullptr) {  // expression or variable against a number
    left = lhs.expr() != nullptr ? Result<core::Expression>(lhs.expr()->copy())
                                 : one_times(*lhs.var());
    right = *b;
  } else if (a != nullptr) {  // a number against an expression or variable: both negated
    left = rhs.expr() != nullptr ? Result<core::Expression>(rhs.expr()->neg())
                                 : one_times(*rhs.var());
    if (left && rhs.var() != nullptr) left->negate();
    right = -*a;
  } else {
    left = difference(lhs, rhs);
  }
  if (!left) return error_to_exception(left.error());
  std::optional<std::string> owned_name;
  if (name) owned_name.emplace(*name);
  Result<core::Constraint> c =
      core::Constraint::create(std::move(left), cmp, right, std::move(owned_name));
  if (!c) return error_to_exception(c.error());
  return new_constraint(std::move(*c));
}

namespace {

// An operand argument of the constructor: the OpsOther report under the argument's name.
std::optional<OpsOther> operand_arg(const char* param, PyObject* value) {
  std::optional<OpsOther> r = ops_other(value);
  if (!r) rewrap_type_error(param);
  return r;
}

constexpr auto kNew = params<3>("PyConstraint", "lhs", "rhs", "cmp", "name");

PyObject* constraint_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[4];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    const std::optional<OpsOther> lhs = operand_arg("lhs", arg[0]);
    if (!lhs) return nullptr;
    const std::optional<OpsOther> rhs = operand_arg("rhs", arg[1]);
    if (!rhs) return nullptr;
    const std::optional<std::uint8_t> cmp = arg_enum(EnumId::Comparator, "cmp", arg[2]);
    if (!cmp) return nullptr;
    std::optional<std::string_view> name;
    if (arg[3] != nullptr && arg[3] != Py_None) {
      name = arg_str("name", arg[3]);
      if (!name) return nullptr;
    }
    return catch_panic([&] {
      return make_constraint(*lhs, *rhs, static_cast<core::Comparator>(*cmp), name);
    });
  });
}

PyObject* constraint_lhs(PyObject* self, void*) {
  return guarded([&] { return new_expression(cell_of(self).read()->lhs); });
}

PyObject* constraint_rhs(PyObject* self, void*) {
  return guarded([&] { return PyFloat_FromDouble(cell_of(self).read()->rhs); });
}

PyObject* constraint_name(PyObject* self, void*) {
  return guarded([&] {
    const std::string name = cell_of(self).read()->name;
    return py_text(name);
  });
}

int constraint_set_name(PyObject* self, PyObject* value, void*) {
  return catch_outside([&]() -> int {
    if (value == nullptr) {
      PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    const std::optional<std::string_view> name = arg_str("name", value);
    if (!name) return -1;
    return catch_panic([&]() -> int {
      const Status s = cell_of(self).write()->set_name(std::string(*name));
      if (!s) return error_to_exception(s.error()), -1;
      return 0;
    });
  });
}

PyObject* constraint_comparator(PyObject* self, void*) {
  return guarded([&] {
    const core::Comparator cmp = cell_of(self).read()->comparator;
    return new_enum(EnumId::Comparator, static_cast<std::uint8_t>(cmp));
  });
}

// Both constraints under their read locks, the receiver's first; one cell twice is fine.
template <class F>
bool compare(PyObject* self, const ConstraintCell& other, F&& f) {
  auto a = cell_of(self).read();
  auto b = other.read();
  return f(*a, *b);
}

constexpr auto kEqualContents = params<1>("equal_contents", "other");

PyObject* constraint_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kEqualContents.view(), args, nargs, kwnames, arg)) return nullptr;
    const ConstraintCell* other = constraint_cell(arg[0]);
    if (other == nullptr) return wrong_arg("other", arg[0], "PyConstraint"), nullptr;
    return catch_panic([&] {
      return PyBool_FromLong(compare(self, *other, [](const auto& a, const auto& b) {
        return a.equal_contents(b);
      }));
    });
  });
}

PyObject* constraint_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(self, other);
  const ConstraintCell* rhs = constraint_cell(other);
  if (op != Py_EQ || rhs == nullptr) return not_implemented();
  return guarded([&] {
    return PyBool_FromLong(compare(self, *rhs, [](const auto& a, const auto& b) {
      return a == b;
    }));
  });
}

PyObject* constraint_str(PyObject* self) {
  return guarded([&] { return py_text(io::str(*cell_of(self).read())); });
}

PyObject* constraint_repr(PyObject* self) {
  return guarded([&] { return py_text(io::repr(*cell_of(self).read())); });
}

constexpr CapsuleKind<ConstraintCell> kConstraintCapsule{"builtins.capsule.PyConstraint"};

PyObject* constraint_to_capsule(PyObject* self, PyObject*) {
  return guarded([&] { return to_capsule(kConstraintCapsule, cell_of(self)); });
}

PyObject* constraint_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<ConstraintCell> cell = from_capsule(kConstraintCapsule, capsule);
      return cell ? new_constraint(std::move(*cell)) : nullptr;
    });
  });
}

PyMethodDef constraint_methods[] = {
    {"_to_capsule", as_cfunction(constraint_to_capsule), METH_NOARGS,
     "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(constraint_from_capsule),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_from_capsule(capsule)\n--\n\n"},
    {"equal_contents", as_cfunction(constraint_equal_contents), METH_FASTCALL | METH_KEYWORDS,
     "equal_contents($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef constraint_getset[] = {
    {"lhs", constraint_lhs, nullptr, nullptr, nullptr},
    {"rhs", constraint_rhs, nullptr, nullptr, nullptr},
    {"name", constraint_name, constraint_set_name, nullptr, nullptr},
    {"comparator", constraint_comparator, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot constraint_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyConstraint(lhs, rhs, cmp, name=None)\n--\n\n")},
    slot(Py_tp_new, constraint_new),
    slot(Py_tp_dealloc, boxed_dealloc<ConstraintCell>),
    slot(Py_tp_str, constraint_str),
    slot(Py_tp_repr, constraint_repr),
    slot(Py_tp_richcompare, constraint_richcompare),
    slot(Py_tp_hash, PyObject_HashNotImplemented),
    {Py_tp_methods, constraint_methods},
    {Py_tp_getset, constraint_getset},
    {0, nullptr},
};

PyType_Spec constraint_spec = {
    .name = "builtins.PyConstraint",
    .basicsize = sizeof(Boxed<ConstraintCell>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = constraint_slots,
};

TypeCell constraint_cell_type{&constraint_spec};

}  // namespace

PyTypeObject* constraint_type() { return constraint_cell_type.get(); }

PyObject* new_constraint(ConstraintCell cell) {
  return box<ConstraintCell>(constraint_type(), std::move(cell));
}

PyObject* new_constraint(core::Constraint c) {
  return new_constraint(ConstraintCell::make(std::move(c)));
}

const ConstraintCell* constraint_cell(PyObject* o) {
  return unbox_if<ConstraintCell>(o, constraint_type());
}

}  // namespace zelkmodel::python
